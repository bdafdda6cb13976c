/*
 * Turns packed numbers back into text: four-character codes and major.minor.patch versions.
 */
#include "platform/iplug/IPlugConstants.h"

namespace iplug {

std::string FourCCText(uint32_t code) {
  std::string text(4, ' ');
  // The first shift is 24, so the most significant byte becomes the first character, as FourCC
  // packs it.
  for (int i = 0; i < 4; ++i) text[i] = char((code >> (24 - 8 * i)) & 0xFF);
  return text;
}

std::string VersionText(int version) {
  const unsigned v = unsigned(version);
  return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." +
         std::to_string(v & 0xFF);
}

}  // namespace iplug
