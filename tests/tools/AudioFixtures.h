// Input files for the render tool's tests, written with libsndfile: whole, as a writer leaves
// them when it is stopped before it closes the file, or cut and patched afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TempFolder.h"

namespace tarvik::test {

// Writes `frames` frames of a ramp in `format` at 48 kHz with libsndfile's own defaults (a
// float WAV gets its fact and peak chunks before the samples). With `unfinished`, the file is
// left as it was before libsndfile closed it (the header as written when it was opened),
// which is what a recorder that was killed leaves behind.
inline void WriteWithLibsndfile(const std::string& path, int format, int channels, int frames,
                                bool unfinished = false) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = 48000;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<short> samples(static_cast<size_t>(frames * channels));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(i * 37);
  ASSERT_EQ(sf_writef_short(f, samples.data(), frames), frames);
  const std::optional<std::string> before = ReadBytes(path);
  ASSERT_EQ(sf_close(f), 0);
  if (unfinished) WriteBytes(path, before.value_or(""));
}

// Byte surgery on test files: the first bytes, and a number put in at a place.
inline std::string CutBytes(const std::string& bytes, size_t count) {
  return bytes.substr(0, bytes.size() - count);
}

inline std::string CutToShare(const std::string& bytes, double share) {
  return bytes.substr(0, static_cast<size_t>(static_cast<double>(bytes.size()) * share));
}

// Puts `value` into `size` bytes at the offset `after` bytes past the first `id` in `bytes`.
inline std::string Patch(std::string bytes, std::string_view id, size_t after, uint64_t value,
                         int size, bool bigEndian) {
  const size_t at = bytes.find(id);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << id;
    return bytes;
  }
  for (int i = 0; i < size; ++i) {
    bytes[at + after + i] = static_cast<char>(value >> (8 * (bigEndian ? size - 1 - i : i)));
  }
  return bytes;
}

}  // namespace tarvik::test
