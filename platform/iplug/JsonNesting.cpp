#include "platform/iplug/JsonNesting.h"

#include <cstdio>

namespace iplug {

bool JsonNestingWithinLimit(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote among them, does not end the string
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxJsonNesting) return false;
        break;
      case ']':
      case '}':
        // A closing bracket with nothing open is malformed: the parser refuses it, and the
        // count never goes below zero so that brackets opened after it are still counted.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

bool CheckJsonNesting(std::string_view text, const char* what) {
  if (JsonNestingWithinLimit(text)) return true;
  std::fprintf(stderr, "%s nested deeper than %d levels\n", what, kMaxJsonNesting);
  return false;
}

}  // namespace iplug
