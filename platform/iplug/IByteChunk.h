#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: a growable byte buffer for state chunks. Integers are written
// little-endian whatever the machine; every read is bounds-checked with 64-bit arithmetic and
// returns the position after what it read, or -1 when that does not lie inside the chunk.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace iplug {

class IByteChunk {
 public:
  // Appends size bytes; returns the new size (unchanged for a negative size or null data).
  int PutBytes(const void* data, int size);
  int PutInt32(int32_t value);
  int PutChunk(const IByteChunk& other) { return PutBytes(other.GetData(), other.Size()); }

  int GetBytes(void* dest, int size, int startPos) const;
  int GetInt32(int32_t& value, int startPos) const;

  int Size() const { return int(mBytes.size()); }
  const uint8_t* GetData() const { return mBytes.data(); }
  uint8_t* GetData() { return mBytes.data(); }
  void Clear() { mBytes.clear(); }
  // New bytes are zero. A negative size empties the chunk.
  void Resize(int size) { mBytes.resize(size > 0 ? size_t(size) : 0); }
  bool IsEqual(const IByteChunk& other) const { return mBytes == other.mBytes; }

 private:
  std::vector<uint8_t> mBytes;
};

}  // namespace iplug
