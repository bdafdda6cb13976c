/*
 * Tests ParseRenderOptions against a table of command lines, each of which must either parse or
 * fail with a message containing a given fragment. Further tests check that parsed values land in
 * the right fields of RenderOptions, and that the defaults hold when only an output file is given.
 * The layout names must round-trip through ParseLayout and LayoutName, with the expected channel
 * counts. HelpText must mention every option spelling.
 */
#include <gtest/gtest.h>

#include "tools/render/RenderOptions.h"

namespace tarvik::render {
namespace {

// One row of the table: when ok is false, errorPart only has to appear somewhere in the error, so
// the message can grow around it without breaking the test.
struct ParseCase {
  const char* what;
  std::vector<std::string> args;
  bool ok;
  const char* errorPart;  // a part of the message when !ok
};

// The rows pin down edges the parser must keep. A block of 7 is accepted, but 0, -4, 6.5 and
// 1000000 are not. A tail of 0 is accepted and -1 is not. The help and list flags need no output
// file. After "--", a name that starts with '-' is taken as a file.
TEST(RenderOptions, TableOfCommandLines) {
  const ParseCase cases[] = {
      {"output only", {"out.wav"}, true, ""},
      {"input and output", {"in.wav", "out.wav"}, true, ""},
      {"all options",
       {"--preset", "Hall: Castle", "--set", "Room Width=12.5", "--layout", "1-2", "--block", "64",
        "--tail", "2.5", "in.wav", "out.wav"},
       true,
       ""},
      {"inline values", {"--preset=Hall: Castle", "--block=7", "--tail=0", "out.wav"}, true, ""},
      {"help alone", {"--help"}, true, ""},
      {"short help", {"-h"}, true, ""},
      {"list presets alone", {"--list-presets"}, true, ""},
      {"list params alone", {"--list-params"}, true, ""},
      {"double dash then dash-file", {"--", "-odd.wav"}, true, ""},
      {"nothing", {}, false, "no output file"},
      {"three files", {"a.wav", "b.wav", "c.wav"}, false, "too many arguments"},
      {"unknown option", {"--colour", "out.wav"}, false, "unknown option --colour"},
      {"missing value", {"out.wav", "--preset"}, false, "--preset needs a value"},
      {"empty preset", {"--preset=", "out.wav"}, false, "needs a preset name"},
      {"set without =", {"--set", "Dry/Wet", "out.wav"}, false, "NAME=VALUE"},
      {"set without name", {"--set", "=5", "out.wav"}, false, "NAME=VALUE"},
      {"set not a number", {"--set", "Dry/Wet=abc", "out.wav"}, false, "bad value for Dry/Wet"},
      {"set trailing garbage", {"--set", "Dry/Wet=5x", "out.wav"}, false, "bad value"},
      {"set empty value", {"--set", "Dry/Wet=", "out.wav"}, false, "bad value"},
      {"set nan", {"--set", "Dry/Wet=nan", "out.wav"}, false, "bad value"},
      {"set inf", {"--set", "Dry/Wet=inf", "out.wav"}, false, "bad value"},
      {"set huge", {"--set", "Dry/Wet=1e400", "out.wav"}, false, "bad value"},
      {"bad layout", {"--layout", "2-1", "out.wav"}, false, "bad layout"},
      {"block zero", {"--block", "0", "out.wav"}, false, "bad block size"},
      {"block negative", {"--block", "-4", "out.wav"}, false, "bad block size"},
      {"block too large", {"--block", "1000000", "out.wav"}, false, "bad block size"},
      {"block fraction", {"--block", "6.5", "out.wav"}, false, "bad block size"},
      {"tail negative", {"--tail", "-1", "out.wav"}, false, "bad tail length"},
      {"tail words", {"--tail", "long", "out.wav"}, false, "bad tail length"},
      {"flag with value", {"--help=yes"}, false, "takes no value"},
  };
  // SCOPED_TRACE prefixes each failure with the row's description, so a failing row can be told
  // apart from the others.
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ParseResult result = ParseRenderOptions(c.args);
    // The error is printed on mismatch, so a row that should parse but was refused shows why.
    EXPECT_EQ(result.options.has_value(), c.ok) << result.error;
    if (!c.ok) {
      EXPECT_NE(result.error.find(c.errorPart), std::string::npos) << result.error;
      // Every error message must fit on one line, so no newline may appear anywhere in it.
      EXPECT_EQ(result.error.find('\n'), std::string::npos) << "one line: " << result.error;
    }
  }
}

// The settings are interleaved with other options and must keep their command-line order. "+30"
// parses as 30 and "1e-2" as 0.01.
TEST(RenderOptions, ValuesArriveWhereTheyBelong) {
  const ParseResult result = ParseRenderOptions(
      {"--set", "roomWidth=12.5", "--preset", "Hall: Castle", "--set", "Dry/Wet=+30", "--set",
       "a=b=1e-2", "--layout=1-1", "--block", "4096", "--tail", "1.5", "in.flac", "out.wav"});
  ASSERT_TRUE(result.options) << result.error;
  const RenderOptions& o = *result.options;
  ASSERT_TRUE(o.input);
  EXPECT_EQ(*o.input, "in.flac");
  EXPECT_EQ(o.output, "out.wav");
  ASSERT_TRUE(o.preset);
  EXPECT_EQ(*o.preset, "Hall: Castle");
  ASSERT_EQ(o.settings.size(), 3u);
  EXPECT_EQ(o.settings[0].name, "roomWidth");
  EXPECT_DOUBLE_EQ(o.settings[0].value, 12.5);
  EXPECT_EQ(o.settings[1].name, "Dry/Wet");
  EXPECT_DOUBLE_EQ(o.settings[1].value, 30.0);
  // The last '=' splits, so a name may hold one.
  EXPECT_EQ(o.settings[2].name, "a=b");
  EXPECT_DOUBLE_EQ(o.settings[2].value, 0.01);
  // The inline form "--layout=1-1" selects mono in, mono out.
  EXPECT_EQ(o.layout, Layout::kMonoToMono);
  EXPECT_EQ(o.blockSize, 4096);
  ASSERT_TRUE(o.tailSeconds);
  EXPECT_DOUBLE_EQ(*o.tailSeconds, 1.5);
}

// With a single file argument, that file is the output and the input stays unset. The layout, tail
// and preset also stay unset, so callers can tell "not given" from a chosen value, while the block
// size falls back to 512.
TEST(RenderOptions, DefaultsAndSingleOutput) {
  const ParseResult result = ParseRenderOptions({"demo-out.wav"});
  ASSERT_TRUE(result.options);
  EXPECT_FALSE(result.options->input);
  EXPECT_EQ(result.options->output, "demo-out.wav");
  EXPECT_FALSE(result.options->layout);
  EXPECT_FALSE(result.options->tailSeconds);
  EXPECT_FALSE(result.options->preset);
  EXPECT_EQ(result.options->blockSize, 512);
}

// ParseLayout must invert LayoutName for all three layouts. The channel counts cover each side of
// the mono and stereo layouts.
TEST(RenderOptions, LayoutsRoundTrip) {
  for (Layout l : {Layout::kMonoToMono, Layout::kMonoToStereo, Layout::kStereoToStereo}) {
    EXPECT_EQ(ParseLayout(LayoutName(l)), l);
  }
  EXPECT_EQ(InputChannels(Layout::kMonoToStereo), 1);
  EXPECT_EQ(OutputChannels(Layout::kMonoToStereo), 2);
  EXPECT_EQ(OutputChannels(Layout::kMonoToMono), 1);
  EXPECT_EQ(InputChannels(Layout::kStereoToStereo), 2);
}

// Each option must appear with its placeholder word, so the help cannot lose or rename an option.
TEST(RenderOptions, HelpNamesEveryOption) {
  const std::string help = HelpText();
  for (const char* option : {"--preset NAME", "--set NAME=VALUE", "--layout", "--block N",
                             "--tail SECONDS", "--list-presets", "--list-params", "--help"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace tarvik::render
