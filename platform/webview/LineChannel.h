#pragma once

// JSON messages over one file descriptor in both directions, one compact JSON text per line: the
// pipe between a host process and the browser driver (platform/webview/driver.mjs). The
// descriptor is never standard output, which carries the editor's diagnostic lines.
//
// One thread sends and receives (the host's main thread).

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class LineChannel {
 public:
  // fd stays open after the channel is destroyed (it belongs to the process).
  explicit LineChannel(int fd) : mFd(fd) {}
  LineChannel(const LineChannel&) = delete;
  LineChannel& operator=(const LineChannel&) = delete;

  // Writes one message and its line break; false when the peer is gone or the message cannot be
  // written (text that is not UTF-8 is written with U+FFFD in its place).
  bool Send(const nlohmann::json& message);
  // Waits up to timeout for input, then appends every complete message that arrived. Lines that
  // are not a JSON object are dropped. False once the peer has closed its end.
  bool Receive(std::chrono::milliseconds timeout, std::vector<nlohmann::json>& messages);
  bool IsOpen() const { return mOpen; }

 private:
  int mFd;
  bool mOpen = true;
  std::string mPending;  // bytes of an incomplete last line
};
