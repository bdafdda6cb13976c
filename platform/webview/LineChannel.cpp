#include "platform/webview/LineChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/iplug/JsonNesting.h"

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
  char buffer[65536];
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
  mPending.append(buffer, size_t(n));
  size_t start = 0;
  for (size_t end; (end = mPending.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string_view line(mPending.data() + start, end - start);
    if (!iplug::CheckJsonNesting(line, "LineChannel: dropped a line")) continue;
    nlohmann::json message;
    try {
      message = nlohmann::json::parse(mPending.begin() + std::ptrdiff_t(start),
                                      mPending.begin() + std::ptrdiff_t(end), nullptr, false);
    } catch (const nlohmann::json::exception&) {
      message = nlohmann::json::value_t::discarded;
    }
    if (message.is_object()) {
      messages.push_back(std::move(message));
    } else {
      std::fprintf(stderr, "LineChannel: dropped a line that is not a JSON object\n");
    }
  }
  mPending.erase(0, start);
  return true;
}
