#pragma once

// The project's own minimal implementation of the AAX wrapper's chunk calls: the plug-in's state
// block travels as the one chunk whose identifier is the plug-in's unique ID.

#include <cstdint>
#include <vector>

#include "platform/iplug/MakePlug.h"

namespace iplug::aax {

// Result codes of this layer.
using Result = int32_t;
inline constexpr Result kSuccess = 0;
inline constexpr Result kErrorNullArgument = -1;
inline constexpr Result kErrorInvalidChunkID = -2;
// The block was read back only in part (or not at all); the plug-in has handled it.
inline constexpr Result kErrorInvalidChunk = -3;
// The plug-in threw.
inline constexpr Result kErrorInternal = -4;

// The size of the chunk GetChunk writes.
Result GetChunkSize(Plugin& plug, uint32_t chunkID, uint32_t& size);
// The plug-in's block (SerializeState).
Result GetChunk(Plugin& plug, uint32_t chunkID, std::vector<uint8_t>& bytes);
// Copies the bytes into a chunk and calls UnserializeState(chunk, 0), tells the host every
// parameter's normalised value, then calls OnRestoreState; kErrorInvalidChunk when
// UnserializeState reported a block it could not read.
Result SetChunk(Plugin& plug, uint32_t chunkID, const void* data, uint32_t size);

}  // namespace iplug::aax
