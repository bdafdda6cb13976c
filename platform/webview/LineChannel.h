#pragma once

// JSON messages over one file descriptor in both directions, one compact JSON text per line: the
// pipe between a host process and the browser driver (platform/webview/driver.mjs). The
// descriptor is never standard output, which carries the editor's diagnostic lines.
//
// One thread sends and receives (the host's main thread).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

class LineChannel {
 public:
  // The longest line accepted, in bytes without its line break. A longer line is dropped with
  // one line on standard error, and the rest of it is skipped as it arrives, unstored.
  static constexpr size_t kMaxLineBytes = size_t(64) << 20;

  // fd stays open after the channel is destroyed (it belongs to the process).
  explicit LineChannel(int fd, size_t maxLineBytes = kMaxLineBytes)
      : mFd(fd), mMaxLineBytes(maxLineBytes) {}
  LineChannel(const LineChannel&) = delete;
  LineChannel& operator=(const LineChannel&) = delete;

  // Writes one message and its line break; false when the peer is gone or the message cannot be
  // written (text that is not UTF-8 is written with U+FFFD in its place).
  bool Send(const nlohmann::json& message);
  // Waits up to timeout for input, then appends every complete message that arrived. Lines that
  // are not a JSON object, and lines longer than the limit, are dropped. False once the peer has
  // closed its end.
  bool Receive(std::chrono::milliseconds timeout, std::vector<nlohmann::json>& messages);
  bool IsOpen() const { return mOpen; }

  // For tests and diagnostics: the capacity of the buffer holding an incomplete line, in bytes,
  // and how many received bytes have been searched for a line break so far (each byte once).
  size_t PendingCapacity() const { return mPending.capacity(); }
  std::uint64_t BytesScanned() const { return mBytesScanned; }

 private:
  // Splits newly read bytes into lines, joining the first with the stored incomplete line.
  void Take(std::string_view bytes, std::vector<nlohmann::json>& messages);
  // Empties the incomplete-line buffer, giving back memory a long line made it take.
  void ClearPending();

  int mFd;
  size_t mMaxLineBytes;
  bool mOpen = true;
  std::string mPending;    // bytes of an incomplete last line, already searched
  bool mSkipping = false;  // inside an overlong line: its bytes are skipped up to its break
  std::uint64_t mBytesScanned = 0;
};
