#include "tools/render/TerminalText.h"

#include "plugin/JsonFile.h"

namespace tarvik::render {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHexEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xF];
}

// The code point of one well-formed UTF-8 sequence.
char32_t Decode(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead;
  char32_t c = lead & (0x7F >> sequence.size());
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    c = c << 6 | (static_cast<unsigned char>(sequence[i]) & 0x3F);
  }
  return c;
}

// Characters that change the order in which a terminal shows the text around them (the
// bidirectional marks, embeddings, overrides and isolates) or that some terminals show as a
// line break (the line and paragraph separators).
bool ReordersOrBreaksTheLine(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void AppendUnicodeEscape(std::string& out, char32_t c) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(c >> shift) & 0xF];
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.front());
    const std::size_t n = tarvik::Utf8SequenceLength(text);
    if (n == 0) {
      AppendHexEscape(out, c);
      text.remove_prefix(1);
      continue;
    }
    if (n == 1 && c < 0x20) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else {
        AppendHexEscape(out, c);
      }
    } else if (n == 1 && c == 0x7F) {
      AppendHexEscape(out, c);
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
      // U+0080 to U+009F: C1 controls (0x9B starts a control sequence on some terminals).
      AppendHexEscape(out, c);
      AppendHexEscape(out, static_cast<unsigned char>(text[1]));
    } else if (const char32_t point = Decode(text.substr(0, n)); ReordersOrBreaksTheLine(point)) {
      AppendUnicodeEscape(out, point);
    } else {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return out;
}

}  // namespace tarvik::render
