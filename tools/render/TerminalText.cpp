#include "tools/render/TerminalText.h"

#include "plugin/JsonFile.h"

namespace tarvik::render {
namespace {

void AppendHexEscape(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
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
    } else {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return out;
}

}  // namespace tarvik::render
