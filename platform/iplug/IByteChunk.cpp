/*
 * Appends and reads raw bytes and little-endian 32-bit integers. The integer calls are built on
 * PutBytes and GetBytes, which hold all the size and bounds checks.
 */
#include "platform/iplug/IByteChunk.h"

#include <cstring>
#include <limits>

namespace iplug {

int IByteChunk::PutBytes(const void* data, int size) {
  if (size <= 0 || data == nullptr) return Size();
  // An append that would take the chunk past INT_MAX bytes leaves it unchanged, since sizes are
  // returned as int.
  if (int64_t(Size()) + size > std::numeric_limits<int>::max()) return Size();
  const auto* bytes = static_cast<const uint8_t*>(data);
  mBytes.insert(mBytes.end(), bytes, bytes + size);
  return Size();
}

int IByteChunk::PutInt32(int32_t value) {
  const uint32_t u = uint32_t(value);
  // For example, 0x01020304 is stored as the bytes 04 03 02 01.
  const uint8_t bytes[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  return PutBytes(bytes, 4);
}

int IByteChunk::GetBytes(void* dest, int size, int startPos) const {
  // For example, with Size 6, reading 4 bytes at position 4 ends at 8, which is past 6, so the
  // call returns -1.
  if (startPos < 0 || size < 0 || int64_t(startPos) + int64_t(size) > int64_t(Size())) return -1;
  if (size > 0) std::memcpy(dest, mBytes.data() + startPos, size_t(size));
  return startPos + size;
}

int IByteChunk::GetInt32(int32_t& value, int startPos) const {
  uint8_t b[4];
  const int pos = GetBytes(b, 4, startPos);
  if (pos < 0) return -1;
  value = int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
                  (uint32_t(b[3]) << 24));
  return pos;
}

}  // namespace iplug
