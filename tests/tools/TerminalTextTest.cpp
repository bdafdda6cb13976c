#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/render/TerminalText.h"

namespace tarvik::render {
namespace {

TEST(TerminalText, EscapesControlsAndBrokenUtf8AndKeepsText) {
  struct Case {
    std::string text;
    std::string printed;
  };
  const Case cases[] = {
      {"Hall: Castle", "Hall: Castle"},
      {"Room: Hell's Kitchen \"A\" \\ b", "Room: Hell's Kitchen \"A\" \\ b"},
      {"line1\nline2\r\t", "line1\\nline2\\r\\t"},
      // A terminal title sequence: ESC ] 0 ; x BEL.
      {"a\x1b]0;x\x07", "a\\x1b]0;x\\x07"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      // UTF-8 text stays; the C1 control U+009B (a control sequence introducer) does not.
      {"Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xB5", "Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xB5"},
      {"c1\xC2\x9B[2J", "c1\\xc2\\x9b[2J"},
      {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},
      // Not UTF-8: Latin-1, a lone continuation byte, a cut sequence, an overlong form.
      {"caf\xE9", "caf\\xe9"},
      {"\x9b[2J", "\\x9b[2J"},
      {"cut\xE2\x80", "cut\\xe2\\x80"},
      {"\xC0\xAF", "\\xc0\\xaf"},
      {"", ""},
      // A right-to-left override makes the name read "invoiceexe.pdf" on a terminal.
      {"invoice\xE2\x80\xAE"
       "fdp.exe",
       "invoice\\u202efdp.exe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Printable(c.text), c.printed) << c.printed;
  }
}

// "a", the UTF-8 form of `c`, "b".
std::string Between(char32_t c) {
  std::string text = "a";
  if (c < 0x800) {
    text += static_cast<char>(0xC0 | c >> 6);
  } else {
    text += static_cast<char>(0xE0 | c >> 12);
    text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
  }
  text += static_cast<char>(0x80 | (c & 0x3F));
  text += 'b';
  return text;
}

// The bidirectional controls and the line and paragraph separators are escaped; their
// neighbours, right-to-left letters and the joiners emoji need are kept.
TEST(TerminalText, EscapesCharactersThatReorderOrBreakALine) {
  const char32_t escaped[] = {0x061C, 0x200E, 0x200F, 0x2028, 0x2029, 0x202A, 0x202B,
                              0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
  for (char32_t c : escaped) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "a\\u%04xb", static_cast<unsigned>(c));
    EXPECT_EQ(Printable(Between(c)), expected) << expected;
  }
  const char32_t kept[] = {0x05D0, 0x0627, 0x061B, 0x061D, 0x200C, 0x200D,
                           0x2010, 0x2027, 0x202F, 0x2065, 0x206A, 0xFEFF};
  for (char32_t c : kept) {
    EXPECT_EQ(Printable(Between(c)), Between(c)) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace tarvik::render
