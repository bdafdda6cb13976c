// The lock that orders every writer of the settings folder: all instances of
// the plug-in and tarvik-render, in one process or many. It is an advisory
// lock (flock) on the file ".tarvik.lock" in the settings folder, so two
// stores in one process exclude each other as two processes do, and the
// system releases it when a holder dies.
//
// Held around the read-modify-write of the preferences file, around the
// preset store's check-and-write and delete, and once around the whole
// factory installation; never around plain reads (files are replaced
// atomically, so a reader always sees one whole file).
//
// Writers in one process (instances in one host) take turns in the order
// they asked before they lock the file, so a writer that writes again and
// again can never keep another one waiting until its wait runs out.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace tarvik {

// How long a writer waits for another holder before it gives up. Holders only
// read and write a small file, so only a stopped process holds it this long.
inline constexpr std::chrono::milliseconds kSettingsLockWait{2000};

class SettingsLock {
 public:
  enum class State {
    kLocked,      // this writer holds the lock
    kNoLockFile,  // no lock file exists and none can be created (a missing or read-only folder)
    kBusy,        // another holder kept the lock for the whole wait
    kUnusable,    // a lock file exists but cannot be opened or locked (a link to nothing, a loop)
  };

  // Takes the lock of `settingsFolder` (the folder that holds preferences.json
  // and Presets), creating its lock file when missing. A lock file that is a
  // symbolic link to an existing file locks that file, as every writer
  // following the link does. Blocks for at most `wait`.
  explicit SettingsLock(const std::string& settingsFolder,
                        std::chrono::milliseconds wait = kSettingsLockWait);
  ~SettingsLock();  // releases the lock
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

  // True when the caller may write: it holds the lock, or there is no lock
  // file and none can be created, where no other writer can hold one either
  // and the caller's own write reports whether the folder can be written.
  bool Acquired() const { return mState == State::kLocked || mState == State::kNoLockFile; }
  State GetState() const { return mState; }
  // Why the caller must not write, naming the lock file ("the settings lock
  // file '<path>' is held by another instance or process"); empty when Acquired().
  const std::string& Problem() const { return mProblem; }

 private:
  // Opens or creates the lock file; false (with the state set) when there is none to lock.
  bool Open();
  // Waits for the lock for at most `wait`.
  void Lock(std::chrono::milliseconds wait);
  void Fail(State state, const std::string& why);
  // Unlocks the file and leaves this process's queue for it.
  void Release();

  int mFd = -1;
  // This writer's place in the process's queue for the lock file (0: none), and the file's
  // device and inode that key the queue.
  unsigned long long mTicket = 0;
  unsigned long long mDevice = 0;
  unsigned long long mInode = 0;
  State mState = State::kNoLockFile;
  std::string mPath;
  std::string mProblem;
};

// How many writers of this process hold or wait for the lock of `settingsFolder`.
std::size_t SettingsLockWriters(const std::string& settingsFolder);

// "<settingsFolder>/.tarvik.lock" (".tarvik.lock" for an empty folder name).
std::string SettingsLockPath(const std::string& settingsFolder);

}  // namespace tarvik
