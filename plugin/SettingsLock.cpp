#include "SettingsLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace tarvik {

std::string SettingsLockPath(const std::string& settingsFolder) {
  if (settingsFolder.empty()) return ".tarvik.lock";
  const char last = settingsFolder.back();
  return settingsFolder + (last == '/' || last == '\\' ? "" : "/") + ".tarvik.lock";
}

SettingsLock::SettingsLock(const std::string& settingsFolder, std::chrono::milliseconds wait) {
  const std::string path = SettingsLockPath(settingsFolder);
  if (path.find('\0') != std::string::npos) return;
  mFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
  // A lock file someone else created and we may only read still locks.
  if (mFd < 0) mFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (mFd < 0) return;

  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (::flock(mFd, LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      // A file system without flock: go on unlocked, as without a lock file.
      ::close(mFd);
      mFd = -1;
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(mFd);
      mFd = -1;
      mBusy = true;
      return;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
}

SettingsLock::~SettingsLock() {
  // Closing the only descriptor of the open file releases the lock.
  if (mFd >= 0) ::close(mFd);
}

}  // namespace tarvik
