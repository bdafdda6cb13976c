/*
 * Implements the in-memory stream and the two state calls that use it. GetState serialises the
 * plug-in into a chunk and writes it, followed by a four-byte bypass flag. SetState reads
 * everything after the stream's position, lets the plug-in consume its block, then seeks just past
 * that block to read the flag. Both calls catch every exception and return kInternalError.
 */
#include "platform/formats/Vst3State.h"

#include <algorithm>
#include <cstring>

namespace iplug::vst3 {

int32_t MemoryStream::write(const void* data, int32_t n) {
  if (data == nullptr || n <= 0) return 0;
  // Writing past the end grows the vector first; writing after a seek back overwrites bytes in
  // place.
  const size_t end = size_t(mPos) + size_t(n);
  if (mBytes.size() < end) mBytes.resize(end);
  std::memcpy(mBytes.data() + mPos, data, size_t(n));
  mPos = int64_t(end);
  return n;
}

int32_t MemoryStream::read(void* data, int32_t n) {
  if (data == nullptr || n <= 0) return 0;
  const int64_t available = int64_t(mBytes.size()) - mPos;
  // available is clamped at 0, so a read at or past the end returns 0 and leaves the position
  // unchanged.
  const int32_t count = int32_t(std::min<int64_t>(n, std::max<int64_t>(available, 0)));
  if (count > 0) std::memcpy(data, mBytes.data() + mPos, size_t(count));
  mPos += count;
  return count;
}

bool MemoryStream::seek(int64_t pos) {
  if (pos < 0 || pos > int64_t(mBytes.size())) return false;
  mPos = pos;
  return true;
}

tresult GetState(Plugin& plug, bool bypassed, MemoryStream& stream) {
  try {
    IByteChunk chunk;
    if (!plug.SerializeState(chunk)) return kResultFalse;
    IByteChunk flag;
    flag.PutInt32(bypassed ? 1 : 0);
    stream.write(chunk.GetData(), chunk.Size());
    stream.write(flag.GetData(), flag.Size());
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

tresult SetState(Plugin& plug, MemoryStream& stream, bool& bypassed) {
  try {
    const int64_t start = stream.tell();
    IByteChunk chunk;
    uint8_t buffer[4096];
    for (int32_t n; (n = stream.read(buffer, int32_t(sizeof(buffer)))) > 0;) {
      chunk.PutBytes(buffer, n);
    }
    const int pos = plug.UnserializeState(chunk, 0);
    // pos counts from the chunk's start, which is where the stream stood: a 6-byte block read from
    // position 0 puts the flag at bytes 6 to 9.
    if (pos < 0 || !stream.seek(start + pos)) return kResultFalse;
    uint8_t bytes[4];
    if (stream.read(bytes, 4) != 4) return kResultFalse;
    IByteChunk flagChunk;
    flagChunk.PutBytes(bytes, 4);
    int32_t flag = 0;
    flagChunk.GetInt32(flag, 0);
    bypassed = flag != 0;
    plug.OnRestoreState();
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

}  // namespace iplug::vst3
