#include "SettingsLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace tarvik {

namespace {

// Opens an existing lock file, following a symbolic link: for writing where allowed, else for
// reading (a lock file someone else created, or a folder standing in its place, still locks).
// Never blocks on a FIFO. -1 with errno set when it cannot be opened.
int OpenExisting(const std::string& path) {
  constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const int fd = ::open(path.c_str(), O_RDWR | kFlags);
  if (fd >= 0 || (errno != EACCES && errno != EISDIR && errno != EROFS)) return fd;
  return ::open(path.c_str(), O_RDONLY | kFlags);
}

}  // namespace

std::string SettingsLockPath(const std::string& settingsFolder) {
  if (settingsFolder.empty()) return ".tarvik.lock";
  const char last = settingsFolder.back();
  return settingsFolder + (last == '/' || last == '\\' ? "" : "/") + ".tarvik.lock";
}

void SettingsLock::Fail(State state, const std::string& why) {
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
  mState = state;
  mProblem = "the settings lock file '" + mPath + "' " + why;
}

SettingsLock::SettingsLock(const std::string& settingsFolder, std::chrono::milliseconds wait)
    : mPath(SettingsLockPath(settingsFolder)) {
  if (mPath.find('\0') != std::string::npos) return;
  if (Open()) Lock(wait);
}

bool SettingsLock::Open() {
  // A few rounds, in case another writer creates the file between our two opens.
  for (int round = 0; round < 3; ++round) {
    mFd = OpenExisting(mPath);
    if (mFd >= 0) return true;
    // ENOTDIR: a folder on the way is a file, so no lock file is there either.
    if (errno != ENOENT && errno != ENOTDIR) {
      Fail(State::kUnusable, "cannot be opened (" + std::string(std::strerror(errno)) + ")");
      return false;
    }
    // Nothing there, or a symbolic link to nothing: creating the link's target would put a file
    // wherever the link points. Anything else found now was made by another writer since the
    // open above: open that.
    struct stat st {};
    if (::lstat(mPath.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) continue;
      Fail(State::kUnusable, "is a link to nothing");
      return false;
    }
    mFd =
        ::open(mPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (mFd >= 0) return true;
    if (errno != EEXIST) return false;  // no lock file can be made here: kNoLockFile
  }
  Fail(State::kUnusable, "keeps changing");
  return false;
}

void SettingsLock::Lock(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (::flock(mFd, LOCK_EX | LOCK_NB) == 0) {
      mState = State::kLocked;
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      // A file system without flock: no writer can lock there, so going on unlocked is all any
      // writer can do.
      ::close(mFd);
      mFd = -1;
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      Fail(State::kBusy, "is held by another instance or process");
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
