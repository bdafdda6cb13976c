/*
 * Checks a few small platform helpers: four-character codes and version text, the per-user data
 * folder chosen from XDG_DATA_HOME or HOME, and the parsing of a channel I/O string into
 * input/output pairs.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ScopedEnv.h"
#include "platform/iplug/INIPath.h"
#include "platform/iplug/IPlugConstants.h"
#include "platform/iplug/IPlugProcessor.h"

namespace {

TEST(FourCC, FirstCharacterInTheMostSignificantByte) {
  // The first character lands in the top byte: 'r' is 0x72, so "rAV2" reads as 0x72415632 from
  // left to right.
  static_assert(iplug::FourCC("rAV2") == 0x72415632);
  static_assert(iplug::FourCC("TvRq") == 0x54765271);
  EXPECT_EQ(iplug::FourCCText(0x72415632), "rAV2");
  // The top 16 bits give the major number and the next two bytes give minor and patch, so 0x10203
  // splits into 1, 2 and 3.
  EXPECT_EQ(iplug::VersionText(0x20000), "2.0.0");
  EXPECT_EQ(iplug::VersionText(0x10203), "1.2.3");
}

using tarvik::test::ScopedEnv;

TEST(INIPath, DataHomeThenHomeThenNothing) {
  char pattern[] = "/tmp/inipath-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const std::string xdgDir = root + "/xdg", homeDir = root + "/home";
  struct Case {
    const char* xdg;
    const char* home;
    std::string expected;
  } cases[] = {
      {xdgDir.c_str(), homeDir.c_str(), xdgDir + "/Plug"},
      {"", homeDir.c_str(), homeDir + "/.local/share/Plug"},
      {"relative/dir", homeDir.c_str(), homeDir + "/.local/share/Plug"},  // not absolute: ignored
      {nullptr, homeDir.c_str(), homeDir + "/.local/share/Plug"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    // Starting from "stale" shows that INIPath overwrites the string, and empties it when neither
    // variable can be used.
    std::string path = "stale";
    iplug::INIPath(path, "Plug");
    EXPECT_EQ(path, c.expected);
    if (path.empty()) continue;
    // The per-user data folder exists afterwards, even on an account that never had one; the
    // plug-in's own folder is left to the plug-in.
    const std::filesystem::path folder(path);
    EXPECT_TRUE(std::filesystem::is_directory(folder.parent_path())) << path;
    EXPECT_FALSE(std::filesystem::exists(folder)) << path;
  }
  std::filesystem::remove_all(root);
}

TEST(ChannelIO, ParsesConfigurationsAndSkipsMalformedOnes) {
  // The entries x-1, 3-, -2 and 12345-1 are skipped. That leaves 1-1, 1-2, 2-2 and 2-0 in order,
  // so index 1 is 1-2 and index 3 is 2-0.
  const auto configs = iplug::ParseChannelIO("1-1 1-2  2-2 x-1 3- -2 12345-1 2-0");
  ASSERT_EQ(configs.size(), 4u);
  EXPECT_EQ(configs[1].nIn, 1);
  EXPECT_EQ(configs[1].nOut, 2);
  EXPECT_EQ(configs[3].nOut, 0);
  EXPECT_TRUE(iplug::ParseChannelIO(nullptr).empty());
}

}  // namespace
