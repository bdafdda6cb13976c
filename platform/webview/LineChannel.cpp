#include "platform/webview/LineChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/iplug/JsonNesting.h"

namespace {

// Bytes taken from the descriptor by one read.
constexpr size_t kReadBytes = 65536;

void Deliver(std::string_view line, std::vector<nlohmann::json>& messages) {
  if (!iplug::CheckJsonNesting(line, "LineChannel: dropped a line")) return;
  nlohmann::json message;
  try {
    message = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
  } catch (const nlohmann::json::exception&) {
    message = nlohmann::json::value_t::discarded;
  }
  if (message.is_object()) {
    messages.push_back(std::move(message));
  } else {
    std::fprintf(stderr, "LineChannel: dropped a line that is not a JSON object\n");
  }
}

}  // namespace

bool LineChannel::Send(const nlohmann::json& message) {
  if (!mOpen) return false;
  std::string line;
  try {
    line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  line += '\n';
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    // A peer that has gone away is a failed write, not a signal.
    ssize_t n = ::send(mFd, p, left, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(mFd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      mOpen = false;
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  return true;
}

bool LineChannel::Receive(std::chrono::milliseconds timeout,
                          std::vector<nlohmann::json>& messages) {
  if (!mOpen) return false;
  pollfd pfd{mFd, POLLIN, 0};
  const int ready = ::poll(&pfd, 1, int(std::max<long long>(0, timeout.count())));
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char buffer[kReadBytes];
  const ssize_t n = ::read(mFd, buffer, sizeof(buffer));
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return true;
    mOpen = false;
    return false;
  }
  if (n == 0) {
    mOpen = false;
    return false;
  }
  Take(std::string_view(buffer, size_t(n)), messages);
  return true;
}

void LineChannel::Take(std::string_view bytes, std::vector<nlohmann::json>& messages) {
  while (!bytes.empty()) {
    // Only bytes not searched before: the stored part of the line is known to hold no break.
    const size_t end = bytes.find('\n');
    const bool complete = end != std::string_view::npos;
    const std::string_view piece = bytes.substr(0, end);
    mBytesScanned += complete ? end + 1 : bytes.size();
    if (mSkipping) {
      // The rest of an overlong line, already reported.
    } else if (piece.size() > mMaxLineBytes - mPending.size()) {  // stored part <= limit
      std::fprintf(stderr, "LineChannel: dropped a line longer than %zu bytes\n", mMaxLineBytes);
      ClearPending();
      mSkipping = true;
    } else if (!complete) {
      mPending.append(piece);
    } else if (mPending.empty()) {
      Deliver(piece, messages);
    } else {
      mPending.append(piece);
      Deliver(mPending, messages);
      ClearPending();
    }
    if (!complete) return;
    mSkipping = false;
    bytes.remove_prefix(end + 1);
  }
}

void LineChannel::ClearPending() {
  // A buffer no bigger than one read is kept for the next line split across reads.
  if (mPending.capacity() > kReadBytes) {
    std::string().swap(mPending);
  } else {
    mPending.clear();
  }
}
