// The lock that orders every writer of the settings folder: all instances of
// the plug-in and tarvik-render, in one process or many. It is an advisory
// lock (flock) on the file ".tarvik.lock" in the settings folder, so two
// stores in one process exclude each other as two processes do, and the
// system releases it when a holder dies.
//
// Held around the read-modify-write of the preferences file and around the
// preset store's check-and-write and delete, never around plain reads (files
// are replaced atomically, so a reader always sees one whole file).
#pragma once

#include <chrono>
#include <string>

namespace tarvik {

// How long a writer waits for another holder before it gives up. Holders only
// read and write a small file, so only a stopped process holds it this long.
inline constexpr std::chrono::milliseconds kSettingsLockWait{2000};

class SettingsLock {
 public:
  // Takes the lock of `settingsFolder` (the folder that holds preferences.json
  // and Presets), creating its lock file when missing. Blocks for at most
  // `wait`.
  explicit SettingsLock(const std::string& settingsFolder,
                        std::chrono::milliseconds wait = kSettingsLockWait);
  ~SettingsLock();  // releases the lock
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

  // False when another holder kept the lock for the whole wait: the caller
  // must not write. A lock file that cannot be opened at all (a read-only or
  // missing folder) does not count as busy: the writer goes on, and its own
  // write reports whether the folder can be written.
  bool Acquired() const { return !mBusy; }

 private:
  int mFd = -1;
  bool mBusy = false;
};

// "<settingsFolder>/.tarvik.lock" (".tarvik.lock" for an empty folder name).
std::string SettingsLockPath(const std::string& settingsFolder);

}  // namespace tarvik
