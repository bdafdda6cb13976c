#include "JsonFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "platform/iplug/JsonNesting.h"

namespace tarvik {

std::optional<nlohmann::json> ParseJson(std::string_view text) {
  if (!iplug::CheckJsonNesting(text, "Refused a JSON text")) return std::nullopt;
  try {
    return nlohmann::json::parse(text.begin(), text.end(), /*cb=*/nullptr,
                                 /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> DumpJson(const nlohmann::json& value, int indent) {
  try {
    return value.dump(indent, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = Utf8SequenceLength(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

std::size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  std::size_t trail = 0;
  // Allowed range of the first trail byte; the others are 0x80..0xBF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    trail = 1;
  } else if (c == 0xE0) {
    trail = 2, lo = 0xA0;  // no overlong three-byte forms
  } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
    trail = 2;
  } else if (c == 0xED) {
    trail = 2, hi = 0x9F;  // no surrogates
  } else if (c == 0xF0) {
    trail = 3, lo = 0x90;  // no overlong four-byte forms
  } else if (c >= 0xF1 && c <= 0xF3) {
    trail = 3;
  } else if (c == 0xF4) {
    trail = 3, hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() <= trail) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (std::size_t i = 2; i <= trail; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return trail + 1;
}

namespace {

// Closes `fd` on every path out of a scope.
class FdCloser {
 public:
  explicit FdCloser(int fd) : mFd(fd) {}
  ~FdCloser() {
    if (mFd >= 0) ::close(mFd);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  // Closes now and reports whether the close succeeded.
  bool Close() {
    const int fd = mFd;
    mFd = -1;
    return ::close(fd) == 0;
  }

 private:
  int mFd;
};

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;  // nothing written and no error: the device takes no more
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  FdCloser closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) return std::nullopt;

  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    // The file may have grown since fstat: the limit holds for what is read.
    if (text.size() + static_cast<std::size_t>(n) > maxBytes) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

namespace {

// The temporary files being written, for RemoveTemporaryFilesOnSignal. A signal handler may
// run on any thread at any moment, so the table is fixed in size and made of lock-free atomics
// only: a slot is claimed (kWriting), its path stored, then published (kLive); the handler
// copies a live path and uses it only when the slot's sequence number did not move meanwhile
// (no half-rewritten path is ever removed).
constexpr int kTemporarySlots = 16;
constexpr std::size_t kTemporaryPathBytes = 4096;
enum SlotState : int { kFree, kWriting, kLive };

struct TemporarySlot {
  std::atomic<int> state{kFree};
  std::atomic<unsigned> sequence{0};
  std::atomic<char> path[kTemporaryPathBytes];
};

TemporarySlot gTemporarySlots[kTemporarySlots];

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free &&
              std::atomic<char>::is_always_lock_free);

// A slot holding `path`, or -1 when the path is too long or every slot is taken (the file is
// then only not removed on a signal).
int RegisterTemporaryFile(const std::string& path) {
  if (path.size() >= kTemporaryPathBytes) return -1;
  for (int i = 0; i < kTemporarySlots; ++i) {
    TemporarySlot& slot = gTemporarySlots[i];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) {
      continue;
    }
    slot.sequence.fetch_add(1, std::memory_order_relaxed);
    // Release stores: a reader that sees any of these characters also sees the odd sequence
    // number before them, and drops what it copied.
    for (std::size_t k = 0; k <= path.size(); ++k) {
      slot.path[k].store(k < path.size() ? path[k] : '\0', std::memory_order_release);
    }
    slot.sequence.fetch_add(1, std::memory_order_release);
    slot.state.store(kLive, std::memory_order_release);
    return i;
  }
  return -1;
}

void UnregisterTemporaryFile(int slot) {
  if (slot >= 0) gTemporarySlots[slot].state.store(kFree, std::memory_order_release);
}

}  // namespace

void RemoveTemporaryFilesOnSignal() {
  for (TemporarySlot& slot : gTemporarySlots) {
    if (slot.state.load(std::memory_order_acquire) != kLive) continue;
    const unsigned before = slot.sequence.load(std::memory_order_acquire);
    char path[kTemporaryPathBytes];
    // Acquire loads: when any character comes from a rewrite begun after `before`, the
    // sequence number read below differs from it.
    for (std::size_t k = 0; k < kTemporaryPathBytes; ++k) {
      path[k] = slot.path[k].load(std::memory_order_acquire);
      if (path[k] == '\0') break;
    }
    path[kTemporaryPathBytes - 1] = '\0';
    if (slot.sequence.load(std::memory_order_relaxed) != before || (before & 1u) != 0) continue;
    if (slot.state.load(std::memory_order_relaxed) != kLive) continue;
    ::unlink(path);
  }
}

namespace {

constexpr std::string_view kTemporaryPrefix = ".tarvik-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// The process id in a temporary file's name ".tarvik-<pid>-<n>.tmp", or 0 when the name has
// another form.
long TemporaryFileOwner(std::string_view name) {
  if (name.size() <= kTemporaryPrefix.size() + kTemporarySuffix.size() ||
      name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix ||
      name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) {
    return 0;
  }
  name = name.substr(kTemporaryPrefix.size(),
                     name.size() - kTemporaryPrefix.size() - kTemporarySuffix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return 0;
  const auto digitsOnly = [](std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string_view pid = name.substr(0, dash);
  if (!digitsOnly(pid) || !digitsOnly(name.substr(dash + 1))) return 0;
  long value = 0;
  const auto [end, ec] = std::from_chars(pid.data(), pid.data() + pid.size(), value);
  if (ec != std::errc() || end != pid.data() + pid.size() || value <= 0) return 0;
  return value;
}

}  // namespace

void RemoveStaleTemporaryFiles(const std::string& folder) {
  if (folder.find('\0') != std::string::npos) return;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  const long self = static_cast<long>(::getpid());
  while (const dirent* entry = ::readdir(dir)) {
    const long owner = TemporaryFileOwner(entry->d_name);
    if (owner == 0 || owner == self) continue;
    // Alive (or another user's, EPERM): never touched. Only a process that is gone leaves a
    // file nobody will finish or remove.
    if (::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

TemporaryFile::~TemporaryFile() {
  Remove();
}

bool TemporaryFile::Create(const std::string& targetPath) {
  Remove();
  if (targetPath.empty() || targetPath.find('\0') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  const std::size_t slash = targetPath.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : targetPath.substr(0, slash + 1);
  // Leftovers of writers that were killed before they could rename or remove theirs.
  RemoveStaleTemporaryFiles(folder);

  // Unique within the process (counter) and across processes (pid), so two writers of one
  // target never share a temporary file.
  static std::atomic<unsigned long> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = folder + std::string(kTemporaryPrefix) +
                            std::to_string(static_cast<long>(::getpid())) + "-" +
                            std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) +
                            std::string(kTemporarySuffix);
    // Registered before it exists, so a signal can never leave it behind; a file of that
    // name already there can only be a leftover of an earlier process with this pid.
    mSlot = RegisterTemporaryFile(candidate);
    mFd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (mFd >= 0) {
      mPath = std::move(candidate);
      return true;
    }
    const int error = errno;
    UnregisterTemporaryFile(mSlot);
    mSlot = -1;
    errno = error;
    if (error != EEXIST) return false;
  }
  return false;
}

bool TemporaryFile::CloseAndRenameTo(const std::string& targetPath) {
  if (mFd < 0) {
    errno = EBADF;
    return false;
  }
  const int fd = mFd;
  mFd = -1;
  if (::close(fd) != 0 || std::rename(mPath.c_str(), targetPath.c_str()) != 0) {
    const int error = errno;
    Remove();
    errno = error;
    return false;
  }
  UnregisterTemporaryFile(mSlot);
  mSlot = -1;
  mPath.clear();
  return true;
}

void TemporaryFile::Remove() {
  if (mFd >= 0) {
    ::close(mFd);
    mFd = -1;
  }
  if (!mPath.empty()) {
    ::unlink(mPath.c_str());
    mPath.clear();
  }
  UnregisterTemporaryFile(mSlot);
  mSlot = -1;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  TemporaryFile file;
  if (file.Create(path) && WriteAll(file.Fd(), bytes) && file.CloseAndRenameTo(path)) return true;
  // The error of the step that failed, not of removing the temporary file.
  const int error = errno;
  file.Remove();
  errno = error;
  return false;
}

void CreateDirectoryIfMissing(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) ::mkdir(path.c_str(), 0777);
}

}  // namespace tarvik
