#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: the standard base64 form (alphabet A-Z a-z 0-9 + /, "="
// padding to a multiple of four characters, no line breaks) that carries message payloads
// between the plug-in and its editor page.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace iplug {

std::string Base64Encode(const void* data, std::size_t size);

// The bytes the text encodes, up to its first character outside the alphabet ("=" or any other):
// every character gives 6 bits and every full 8 bits one byte, so 4 characters give 3 bytes and
// each padding character one byte less.
std::vector<uint8_t> Base64Decode(std::string_view text);

}  // namespace iplug
