#include <gtest/gtest.h>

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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Printable(c.text), c.printed) << c.printed;
  }
}

}  // namespace
}  // namespace tarvik::render
