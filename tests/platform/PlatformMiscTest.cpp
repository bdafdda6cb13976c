#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ScopedEnv.h"
#include "platform/iplug/INIPath.h"
#include "platform/iplug/IPlugConstants.h"
#include "platform/iplug/IPlugProcessor.h"
#include "platform/iplug/WebViewEditorDelegate.h"
#include "tests/platform/TestPlug.h"

namespace {

TEST(FourCC, FirstCharacterInTheMostSignificantByte) {
  static_assert(iplug::FourCC("rAV2") == 0x72415632);
  static_assert(iplug::FourCC("TvRq") == 0x54765271);
  EXPECT_EQ(iplug::FourCCText(0x72415632), "rAV2");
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
  const auto configs = iplug::ParseChannelIO("1-1 1-2  2-2 x-1 3- -2 12345-1 2-0");
  ASSERT_EQ(configs.size(), 4u);
  EXPECT_EQ(configs[1].nIn, 1);
  EXPECT_EQ(configs[1].nOut, 2);
  EXPECT_EQ(configs[3].nOut, 0);
  EXPECT_TRUE(iplug::ParseChannelIO(nullptr).empty());
}

class RecordingView : public iplug::IWebViewImpl {
 public:
  void LoadHTML(const char* html) override { html_ = html; }
  void EvaluateJavaScript(const char* script) override { scripts.push_back(script); }
  void EnableScroll(bool enable) override { scroll = enable; }
  std::string html_;
  std::vector<std::string> scripts;
  bool scroll = true;
};

TEST(WebViewEditorDelegate, RecordsUntilAViewIsAttachedThenForwards) {
  const iplug::IPluginBase plugin(TestPlug::MakeConfig());
  iplug::WebViewEditorDelegate delegate(plugin);
  int inits = 0;
  delegate.SetEditorInitFunc([&] {
    ++inits;
    delegate.LoadHTML("<p>page</p>");
  });
  delegate.EnableScroll(false);
  delegate.EvaluateJavaScript("a()");
  delegate.EvaluateJavaScript("b()");
  delegate.LoadHTML("<p>early</p>");
  EXPECT_EQ(delegate.GetRecordedHTML(), "<p>early</p>");
  EXPECT_EQ(delegate.TakeRecordedScripts(), (std::vector<std::string>{"a()", "b()"}));
  EXPECT_TRUE(delegate.TakeRecordedScripts().empty());

  RecordingView view;
  delegate.OpenWindow(&view);
  EXPECT_TRUE(delegate.IsEditorOpen());
  EXPECT_EQ(inits, 1);
  EXPECT_FALSE(view.scroll);  // the setting made before the view existed
  EXPECT_EQ(view.html_, "<p>page</p>");
  delegate.EvaluateJavaScript("c()");
  EXPECT_EQ(view.scripts, std::vector<std::string>{"c()"});
  delegate.CloseWindow();
  EXPECT_FALSE(delegate.IsEditorOpen());
  delegate.EvaluateJavaScript("d()");
  EXPECT_EQ(view.scripts.size(), 1u);
  EXPECT_EQ(delegate.TakeRecordedScripts(), std::vector<std::string>{"d()"});
}

TEST(WebViewEditorDelegate, RecordingIsBounded) {
  const iplug::IPluginBase plugin(TestPlug::MakeConfig());
  iplug::WebViewEditorDelegate delegate(plugin);
  const size_t n = iplug::WebViewEditorDelegate::kMaxRecordedScripts + 10;
  for (size_t i = 0; i < n; ++i) delegate.EvaluateJavaScript(std::to_string(i).c_str());
  const auto scripts = delegate.TakeRecordedScripts();
  ASSERT_EQ(scripts.size(), iplug::WebViewEditorDelegate::kMaxRecordedScripts);
  EXPECT_EQ(scripts.front(), "10");  // the oldest went first
  EXPECT_EQ(scripts.back(), std::to_string(n - 1));
}

}  // namespace
