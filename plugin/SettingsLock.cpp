#include "SettingsLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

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

// The queue of this process's writers for each lock file, keyed by the file itself (device and
// inode), so writers reaching it through a link queue with those that name it directly. The
// writer at the front may lock the file; the others wait on `changed`.
using FileKey = std::pair<unsigned long long, unsigned long long>;

struct WriterQueues {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<FileKey, std::deque<unsigned long long>> queues;
  unsigned long long lastTicket = 0;
  // The process the queues belong to: a child made by fork starts with none of its parent's.
  pid_t owner = 0;
};

WriterQueues& Queues() {
  // Never destroyed: a lock may still be released while the process's statics are torn down.
  static WriterQueues* const queues = new WriterQueues;
  return *queues;
}

// Removes `ticket` from the queue of `key` and wakes the writers waiting behind it.
void LeaveQueue(WriterQueues& q, const FileKey& key, unsigned long long ticket) {
  const auto it = q.queues.find(key);
  if (it == q.queues.end()) return;
  std::deque<unsigned long long>& queue = it->second;
  queue.erase(std::remove(queue.begin(), queue.end(), ticket), queue.end());
  if (queue.empty()) q.queues.erase(it);
  q.changed.notify_all();
}

// Joins the queue of the file `key` and waits to reach its front until `deadline`: the ticket,
// or 0 (and out of the queue again) when the wait ran out first.
unsigned long long TakeTurn(const FileKey& key, std::chrono::steady_clock::time_point deadline) {
  WriterQueues& q = Queues();
  std::unique_lock<std::mutex> hold(q.mutex);
  if (q.owner != ::getpid()) {
    q.queues.clear();
    q.owner = ::getpid();
  }
  const unsigned long long ticket = ++q.lastTicket;
  q.queues[key].push_back(ticket);
  const bool front = q.changed.wait_until(hold, deadline, [&] {
    // Looked up each time: the map may have been changed by other queues meanwhile.
    return q.queues[key].front() == ticket;
  });
  if (front) return ticket;
  LeaveQueue(q, key, ticket);
  return 0;
}

void EndTurn(const FileKey& key, unsigned long long ticket) {
  WriterQueues& q = Queues();
  const std::lock_guard<std::mutex> hold(q.mutex);
  LeaveQueue(q, key, ticket);
}

}  // namespace

std::size_t SettingsLockWriters(const std::string& settingsFolder) {
  const std::string path = SettingsLockPath(settingsFolder);
  struct stat st {};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return 0;
  WriterQueues& q = Queues();
  const std::lock_guard<std::mutex> hold(q.mutex);
  if (q.owner != ::getpid()) return 0;
  const auto it = q.queues.find(
      {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)});
  return it == q.queues.end() ? 0 : it->second.size();
}

std::string SettingsLockPath(const std::string& settingsFolder) {
  if (settingsFolder.empty()) return ".tarvik.lock";
  const char last = settingsFolder.back();
  return settingsFolder + (last == '/' || last == '\\' ? "" : "/") + ".tarvik.lock";
}

void SettingsLock::Fail(State state, const std::string& why) {
  Release();
  mState = state;
  mProblem = "the settings lock file '" + mPath + "' " + why;
}

void SettingsLock::Release() {
  // Closing the only descriptor of the open file releases the lock; the next writer of this
  // process is let in only then, so it finds the file unlocked.
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
  if (mTicket != 0) EndTurn({mDevice, mInode}, mTicket);
  mTicket = 0;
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
  struct stat st {};
  if (::fstat(mFd, &st) == 0) {
    mDevice = static_cast<unsigned long long>(st.st_dev);
    mInode = static_cast<unsigned long long>(st.st_ino);
  }
  mTicket = TakeTurn({mDevice, mInode}, deadline);
  if (mTicket == 0) {
    Fail(State::kBusy, "is held by another instance or process");
    return;
  }
  // This process's turn: only another process can still hold the file.
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (::flock(mFd, LOCK_EX | LOCK_NB) == 0) {
      mState = State::kLocked;
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      // A file system without flock: no writer can lock there, so going on unlocked is all any
      // writer can do. This process's turn still orders its own writers.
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
  Release();
}

}  // namespace tarvik
