// JSON texts nested to a chosen depth, for the readers that refuse deep nesting.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik::test {

// `depth` arrays one inside the other around `inner`: NestedArrays(2, "1") is "[[1]]".
inline std::string NestedArrays(int depth, std::string_view inner = {}) {
  const auto n = static_cast<std::size_t>(depth);
  std::string text(n, '[');
  text += inner;
  text.append(n, ']');
  return text;
}

// The number of lines in `text` (each ends with a line break).
inline std::size_t LineCount(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

}  // namespace tarvik::test
