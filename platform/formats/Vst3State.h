#pragma once

// The project's own minimal implementation of the VST3-style component's state calls: the
// plug-in's state block followed by the component's bypass flag, in one stream the host keeps.

#include <cstdint>
#include <vector>

#include "platform/formats/Vst3Factory.h"
#include "platform/iplug/MakePlug.h"

namespace iplug::vst3 {

// A seekable byte stream, as a host hands one to the state calls.
class MemoryStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}

  // Writes n bytes at the position (growing the stream); the number written.
  int32_t write(const void* data, int32_t n);
  // Reads up to n bytes from the position; the number read.
  int32_t read(void* data, int32_t n);
  // Moves to an absolute position; false (and no move) outside 0 .. size.
  bool seek(int64_t pos);
  int64_t tell() const { return mPos; }
  const std::vector<uint8_t>& Bytes() const { return mBytes; }

 private:
  std::vector<uint8_t> mBytes;
  int64_t mPos = 0;
};

// getState: writes the plug-in's block (SerializeState), then the bypass flag as a 32-bit
// little-endian integer. kResultFalse, with nothing written, when SerializeState returned false.
tresult GetState(Plugin& plug, bool bypassed, MemoryStream& stream);

// setState: reads the stream from its position to the end into a chunk, calls
// UnserializeState(chunk, 0), moves the stream to the returned position (counted from where the
// block began) and reads the 32-bit bypass flag there. Only when that read succeeds does it set
// bypassed and call OnRestoreState (kResultOk); otherwise kResultFalse. Nothing is thrown.
tresult SetState(Plugin& plug, MemoryStream& stream, bool& bypassed);

}  // namespace iplug::vst3
