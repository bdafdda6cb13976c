/*
 * Moves the plug-in's serialized state to and from the host as a single chunk keyed by the
 * plug-in's unique ID. GetChunkSize serializes the whole state just to measure it, and each call
 * turns exceptions into result codes.
 */
#include "platform/formats/AAXChunk.h"

#include <limits>

namespace iplug::aax {

Result GetChunkSize(Plugin& plug, uint32_t chunkID, uint32_t& size) {
  std::vector<uint8_t> bytes;
  const Result result = GetChunk(plug, chunkID, bytes);
  // The out value is written on every path, as zero when GetChunk failed.
  size = result == kSuccess ? uint32_t(bytes.size()) : 0;
  return result;
}

Result GetChunk(Plugin& plug, uint32_t chunkID, std::vector<uint8_t>& bytes) {
  if (chunkID != plug.GetUniqueID()) return kErrorInvalidChunkID;
  try {
    IByteChunk chunk;
    plug.SerializeState(chunk);
    bytes.assign(chunk.GetData(), chunk.GetData() + chunk.Size());
    return kSuccess;
  } catch (...) {
    return kErrorInternal;
  }
}

Result SetChunk(Plugin& plug, uint32_t chunkID, const void* data, uint32_t size) {
  if (chunkID != plug.GetUniqueID()) return kErrorInvalidChunkID;
  if (data == nullptr && size > 0) return kErrorNullArgument;
  // The size is later cast to int, so anything beyond the int range is refused first.
  if (size > uint32_t(std::numeric_limits<int>::max())) return kErrorInvalidChunk;
  try {
    IByteChunk chunk;
    chunk.PutBytes(data, int(size));
    const int pos = plug.UnserializeState(chunk, 0);
    // Host notification and OnRestoreState run even when pos is negative, so a partial read is
    // still reported.
    for (int i = 0; i < plug.NParams(); ++i) {
      plug.InformHostOfParamChange(i, plug.GetParam(i)->GetNormalized());
    }
    plug.OnRestoreState();
    return pos < 0 ? kErrorInvalidChunk : kSuccess;
  } catch (...) {
    return kErrorInternal;
  }
}

}  // namespace iplug::aax
