// The plug-in's side of its editor page: what the page receives when it starts, the tagged
// messages from the page with their effect on files and what is sent back, the idle handler.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "EditorFixture.h"
#include "plugin/SettingsLock.h"
#include "plugin/TarvikRumoraMK2_Config.h"
#include "plugin/VendorInfo.h"

namespace tarvik::test {
namespace {

using Tags = std::vector<int>;
constexpr int kValue = 100;  // an SPVFD call in ReceivedTags

Tags Values47() {
  return Tags(kNumParams, kValue);
}

Tags Concat(Tags a, const Tags& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string PreferencesText(const EditorHost& e) {
  return ReadBytes(e.Settings().PreferencesFile()).value_or("(none)");
}

TEST(EditorOpen, PageGetsEveryValueThenInformationRoomAndPresetList) {
  EditorHost e({.ready = false});
  e.Plug().GetParam(kDryWet)->Set(25.0);
  e.View().SendReady();
  EXPECT_EQ(e.ReceivedTags(), Concat(Concat({kMsgParamList}, Values47()),
                                     {kMsgPlugInfo, kRoomSimData, kMsgGetPresetList}));
  const auto values = e.ReceivedValues();
  ASSERT_EQ(values.size(), size_t(kNumParams));
  for (int i = 0; i < kNumParams; ++i) {
    EXPECT_EQ(values[size_t(i)], std::make_pair(i, NormalisedText(e.Plug(), i)));
  }
  EXPECT_EQ(values[kDryWet].second, "0.250000");
  EXPECT_EQ(values[kRoomWidth].second, "0.030612");  // 5 m in 2..100 m

  const nlohmann::json info = e.Received(kMsgPlugInfo).at(0);
  // The build date as the compiler writes it: "Mmm dd yyyy", a day below 10 padded with a space.
  const auto isBuildDate = [](const std::string& d) {
    const auto in = [](char c, char low, char high) { return c >= low && c <= high; };
    return d.size() == 11 && in(d[0], 'A', 'Z') && in(d[1], 'a', 'z') && in(d[2], 'a', 'z') &&
           d[3] == ' ' && (d[4] == ' ' || in(d[4], '1', '3')) && in(d[5], '0', '9') &&
           d[6] == ' ' && in(d[7], '0', '9') && in(d[8], '0', '9') && in(d[9], '0', '9') &&
           in(d[10], '0', '9');
  };
  EXPECT_TRUE(isBuildDate(info["buildDate"].get<std::string>())) << info;
  nlohmann::json rest = info;
  rest.erase("buildDate");
  EXPECT_EQ(iplug::WebViewEditorDelegate::JSONText(rest),
            std::string(R"({"copyright":")") + kLegalCopyright +
                R"(","dark":0,"height":768,"manufacturer":"Tarvik","name":"TarvikRumoraMK2",)"
                R"("version":"2.0.0","width":1024})");

  const nlohmann::json list = e.Received(kMsgGetPresetList).at(0);
  EXPECT_EQ(list["default"], "default");
  EXPECT_EQ(list["selected"], "default");
  ASSERT_EQ(list["presets"].size(), 32u);  // "default" and the 31 factory presets, sorted
  EXPECT_EQ(list["presets"][0], "default");
  EXPECT_EQ(list["presets"][1], "Arena: Classic");
}

TEST(EditorOpen, LogicGetsTheLongTailWhenTheEditorOpens) {
  EditorHost e({.ready = false, .hostName = "Logic Pro X"});
  e.Plug().SetTailSize(0);
  e.View().SendReady();
  EXPECT_EQ(e.Host().TailSize(), 16777215);
}

TEST(EditorOpen, LevelHeldBeforeReadyArrivesAfterTheListAndBeforeTheFirstValue) {
  EditorHost e({.ready = false});
  EditorAccess::SetMeterValue(e.Plug(), 0.25f);
  e.Tick();
  EXPECT_TRUE(e.View().Scripts().empty());  // held (macOS) until the page is ready
  e.View().SendReady();
  const Tags tags = e.ReceivedTags();
  ASSERT_GE(tags.size(), 3u);
  EXPECT_EQ(Tags(tags.begin(), tags.begin() + 3), (Tags{kMsgParamList, kAudioInputLevel, kValue}));
  EXPECT_EQ(e.View().TaggedPayloads(kAudioInputLevel), std::vector<std::string>{"0.250000"});
}

TEST(EditorOpen, WindowsStartsOnTheReadyReportAndAgainOnNavigationCompleted) {
  EditorHost e({.platform = iplug::EWebViewPlatform::kWindows, .ready = false});
  e.View().SendReady();
  e.View().FinishLoading();
  const Tags once = Concat(Concat({kMsgParamList}, Values47()),
                           {kMsgPlugInfo, kRoomSimData, kMsgGetPresetList});
  EXPECT_EQ(e.ReceivedTags(), Concat(once, once));
}

TEST(EditorRoomView, RoomNumbersInCentimetresWithTheKeysThePageReads) {
  const struct {
    double width, depth;
    const char* text;
  } cases[] = {
      {5.0, 6.0, R"({"lenght":600.0,"spkDstSide":135.6846467004541,"spkMinWall":1.0,"width":500.0})"},
      {2.0, 100.0, R"({"lenght":10000.0,"spkDstSide":0.0,"spkMinWall":1.0,"width":200.0})"},
      {10.0, 2.0, R"({"lenght":200.0,"spkDstSide":461.8948822334847,"spkMinWall":1.0,"width":1000.0})"},
  };
  EditorHost e;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    e.Plug().GetParam(kRoomWidth)->Set(c.width);
    e.Plug().GetParam(kRoomDepth)->Set(c.depth);
    e.View().ClearScripts();
    e.FromPage(kMsgUIReady, "READY");
    EXPECT_EQ(e.ReceivedTags(), (Tags{kMsgPlugInfo, kRoomSimData, kMsgGetPresetList}));
    EXPECT_EQ(e.View().TaggedPayloads(kRoomSimData), std::vector<std::string>{c.text});
  }
}

// Every tag the page sends: what it changes and what goes back to the page.
TEST(EditorMessages, EachTagChangesWhatItShouldAndAnswersAsItShould) {
  const struct {
    const char* what;
    int tag;
    std::string payload;
    Tags answer;
    const char* preferences;  // the preferences file afterwards, or "(none)"
  } cases[] = {
      {"default preset unset", kMsgSetDefaultRoomPreset, "", {kMsgGetPresetList},
       R"({"dark":0,"defaultRoomPreset":"default"})"},
      {"default preset set", kMsgSetDefaultRoomPreset, "Room: Treated", {kMsgGetPresetList},
       R"({"dark":0,"defaultRoomPreset":"Room: Treated"})"},
      {"default preset in Latin-1", kMsgSetDefaultRoomPreset, "Caf\xe9", {kMsgGetPresetList},
       "{\"dark\":0,\"defaultRoomPreset\":\"Caf\xc3\xa9\"}"},
      {"page ready", kMsgUIReady, "READY", {kMsgPlugInfo, kRoomSimData, kMsgGetPresetList},
       "(none)"},
      {"preset list", kMsgGetPresetList, "", {kMsgGetPresetList}, "(none)"},
      {"theme", kMsgSetPreferences, R"({"dark":"2"})", {}, R"({"dark":2,"defaultRoomPreset":"default"})"},
      {"theme with blanks and sign", kMsgSetPreferences, R"({"dark":" -1x"})", {},
       R"({"dark":-1,"defaultRoomPreset":"default"})"},
      {"theme beyond int", kMsgSetPreferences, R"({"dark":"99999999999"})", {},
       R"({"dark":2147483647,"defaultRoomPreset":"default"})"},
      {"theme not digits", kMsgSetPreferences, R"({"dark":"dark"})", {},
       R"({"dark":0,"defaultRoomPreset":"default"})"},
      {"theme as a number", kMsgSetPreferences, R"({"dark":2})", {}, "(none)"},
      {"theme not JSON", kMsgSetPreferences, "dark=2", {}, "(none)"},
      {"theme overflowing JSON", kMsgSetPreferences, R"({"dark":"1","x":1e400})", {}, "(none)"},
      {"unknown tag", 42, "x", {}, "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EditorHost e;
    e.FromPage(c.tag, c.payload);
    EXPECT_EQ(e.ReceivedTags(), c.answer);
    EXPECT_EQ(PreferencesText(e), c.preferences);
  }
}

TEST(EditorMessages, DefaultPresetIsSentInTheList) {
  EditorHost e;
  e.FromPage(kMsgSetDefaultRoomPreset, "Room: Treated");
  EXPECT_EQ(e.Received(kMsgGetPresetList).at(0)["default"], "Room: Treated");
  e.View().ClearScripts();
  e.FromPage(kMsgSetDefaultRoomPreset, "");
  EXPECT_EQ(e.Received(kMsgGetPresetList).at(0)["default"], "default");
}

// A default preset name holding a C0 control byte is refused like an empty save name: the
// earlier choice stays and is sent back, nothing is written, and one line says why.
TEST(EditorMessages, DefaultPresetNamesHoldingControlBytesAreRefused) {
  const struct {
    std::string name;
    bool refused;
  } cases[] = {
      {std::string("a\0b", 3), true},
      {std::string(1, '\0'), true},
      {"Room\nTreated", true},
      {"\tRoom", true},
      {"Room\x1f", true},
      {"Room\r", true},
      {" Room ", false},    // the blank is the first character that is no control byte
      {"Room\x7f", false},  // DEL is no C0 byte: a preset file may carry it in its name
      {"Caf\xe9", false},   // Latin-1 letters arrive as single bytes above 0x7F
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorHost e;
    e.FromPage(kMsgSetDefaultRoomPreset, "Room: Treated");
    const std::string before = PreferencesText(e);
    e.View().ClearScripts();
    testing::internal::CaptureStderr();
    e.FromPage(kMsgSetDefaultRoomPreset, c.name);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.refused) {
      // The list goes back with the default that holds, so the page's star shows it.
      EXPECT_EQ(e.ReceivedTags(), Tags{kMsgGetPresetList});
      EXPECT_EQ(e.Received(kMsgGetPresetList).at(0)["default"], "Room: Treated");
      EXPECT_EQ(PreferencesText(e), before);
      EXPECT_EQ(err, "Default room preset not set: its name holds a control character\n");
    } else {
      EXPECT_EQ(e.ReceivedTags(), Tags{kMsgGetPresetList});
      EXPECT_NE(PreferencesText(e), before);
      EXPECT_EQ(err, "");
    }
  }
}

TEST(EditorMessages, ResizeRequestsStayWithinTheEditorLimits) {
  const struct {
    const char* payload;
    int width, height;  // 0: no request
  } cases[] = {
      {R"({"x":1000,"y":750.6})", 1000, 750},
      {R"({"x":1e12,"y":-5})", 3072, 256},
      {R"({"x":0,"y":0})", 341, 256},
      {R"({"x":5000,"y":5000})", 3072, 2304},
      {R"({"x":1024,"y":768})", 0, 0},  // the current size
      {R"({"x":1000})", 0, 0},
      {R"({"x":"1000","y":700})", 0, 0},
      {R"([1000,700])", 0, 0},
      {R"({"x":1000,"y":1e400})", 0, 0},
      {"not json", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EditorHost e;
    e.Host().ClearNotifications();
    e.FromPage(kMsgResizeEditor, c.payload);
    const auto notes = e.Host().Notifications();
    if (c.width == 0) {
      EXPECT_TRUE(notes.empty());
      continue;
    }
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].kind, HostNotification::Kind::kEditorResize);
    EXPECT_EQ(notes[0].width, c.width);
    EXPECT_EQ(notes[0].height, c.height);
    EXPECT_TRUE(e.View().Scripts().empty());
  }
}

TEST(EditorMessages, LoadingAPresetSendsItsValuesThenTheListAndRefreshesOnTheNextTick) {
  EditorHost e;
  e.Tick();  // the first tick's level
  e.View().ClearScripts();
  e.FromPage(kMsgLoadPreset, "Hall: Castle");
  EXPECT_EQ(e.Plug().GetCurrentPresetName(), "Hall: Castle");
  // The room numbers come from the parameter handler, once per room dimension.
  EXPECT_EQ(e.ReceivedTags(), Concat(Concat({kRoomSimData, kRoomSimData, kRoomSimData},
                                            Values47()),
                                     {kMsgGetPresetList}));
  const auto values = e.ReceivedValues();
  for (int i = 0; i < kNumParams; ++i) {
    EXPECT_EQ(values[size_t(i)], std::make_pair(i, NormalisedText(e.Plug(), i)));
  }
  EXPECT_EQ(e.Received(kMsgGetPresetList).at(0)["selected"], "Hall: Castle");

  e.View().ClearScripts();
  e.Tick();
  EXPECT_EQ(e.ReceivedTags(), (Tags{kMsgPlugInfo, kRoomSimData}));
  e.View().ClearScripts();
  e.Tick();
  EXPECT_TRUE(e.ReceivedTags().empty());
}

TEST(EditorMessages, LoadingAnUnknownPresetKeepsTheValuesAndSelectsNothing) {
  EditorHost e;
  e.FromPage(kMsgLoadPreset, "Hall: Castle");
  const double width = e.Plug().GetParam(kRoomWidth)->Value();
  e.View().ClearScripts();
  e.FromPage(kMsgLoadPreset, "No Such Room");
  EXPECT_EQ(e.Plug().GetParam(kRoomWidth)->Value(), width);
  EXPECT_EQ(e.Plug().GetCurrentPresetName(), "");
  EXPECT_EQ(e.ReceivedTags(), Concat(Values47(), {kMsgGetPresetList}));
  EXPECT_EQ(e.Received(kMsgGetPresetList).at(0)["selected"], "default");
}

// The page's save request: a saved preset is listed and loads; every request is answered with
// its outcome (tag 10), and a refusal says why, on the page and in one line on stderr.
TEST(EditorMessages, SavingAPresetAnswersWithItsOutcome) {
  const std::string greek200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "\u03b1";
    return s;
  }();
  const std::string noPreset = "\"default\" and the empty name stand for no preset";
  const struct {
    std::string name;      // as the page sends it
    const char* existing;  // a user preset saved first, or nullptr
    const char* listed;    // the name in the list afterwards; nullptr when refused
    std::string reason;    // what the page is told when refused
  } cases[] = {
      {"My Room", nullptr, "My Room", ""},
      {"Caf\xe9", nullptr, "Caf\xc3\xa9", ""},        // Latin-1 from the page, stored as UTF-8
      {"Caf\xc3\xa9", nullptr, "Caf\xc3\xa9", ""},    // already UTF-8
      {"Room\x7f", nullptr, "Room\x7f", ""},          // DEL, as the default star takes it
      {"a:b", "a:b", "a:b", ""},                      // its own preset again
      {std::string(250, 'x'), nullptr, nullptr, ""},  // (listed under itself, below)
      {"default", nullptr, nullptr, noPreset},        // could be listed but never loaded
      {"", nullptr, nullptr, noPreset},
      {std::string("a\0b", 3), nullptr, nullptr, "the name holds a control character"},
      {"a\tb", nullptr, nullptr, "the name holds a control character"},
      {std::string(251, 'x'), nullptr, nullptr, "the name is too long for a file name"},
      {greek200, nullptr, nullptr, "the name is too long for a file name"},
      {"a_b", "a:b", nullptr, "the name shares its file with the preset \"a:b\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorHost e;
    if (c.existing) {
      e.FromPage(kMsgSavePreset, c.existing);
      e.View().ClearScripts();
    }
    const auto existingBytes = ReadBytes(e.Settings().Presets() + "/a_b.json");
    e.Plug().GetParam(kRoomWidth)->Set(12.3);
    const auto before = FolderEntries(e.Settings().Presets());
    testing::internal::CaptureStderr();
    e.FromPage(kMsgSavePreset, c.name);
    const std::string said = testing::internal::GetCapturedStderr();
    const bool saved = c.reason.empty();
    ASSERT_EQ(e.ReceivedTags(),
              (saved ? Tags{kMsgGetPresetList, kMsgSavePreset} : Tags{kMsgSavePreset}));
    const nlohmann::json answer = e.Received(kMsgSavePreset).at(0);
    EXPECT_EQ(answer["saved"], saved);
    EXPECT_EQ(answer["reason"], c.reason);
    if (!saved) {
      EXPECT_EQ(ReadBytes(e.Settings().Presets() + "/a_b.json"), existingBytes);
      EXPECT_EQ(said, "Preset not saved: " + c.reason + "\n");
      EXPECT_EQ(FolderEntries(e.Settings().Presets()), before);
      continue;
    }
    EXPECT_EQ(said, "");
    const std::string listed = c.listed ? c.listed : c.name;
    EXPECT_EQ(answer["name"], listed);
    const nlohmann::json list = e.Received(kMsgGetPresetList).at(0);
    EXPECT_NE(std::find(list["presets"].begin(), list["presets"].end(), listed),
              list["presets"].end());
    // Loading it back from the list (the page sends the listed name's bytes).
    e.Plug().GetParam(kRoomWidth)->Set(50.0);
    e.FromPage(kMsgLoadPreset, listed);
    EXPECT_EQ(e.Plug().GetCurrentPresetName(), listed);
    EXPECT_DOUBLE_EQ(e.Plug().GetParam(kRoomWidth)->Value(), 12.3);
  }
}

// A factory preset's file is rewritten whenever an instance is created, so a user preset saved
// under its name, or a name sharing its file (on the desktop file systems also a name differing
// in case), would silently turn back into the factory preset: refused, also once the user has
// removed the factory file.
TEST(EditorMessages, SavingUnderAFactoryPresetsNameIsRefused) {
  const struct {
    const char* name;
    bool saved;
  } cases[] = {
      {"Hall: Castle", false},   // its own name
      {"Hall? Castle", false},   // the same file
      {"HALL: CASTLE", false},   // the same file where case is ignored
      {"hall* castle", false},   // both
      {"Hall: Castle 2", true},  // another file
      {"Castle", true},          // another file
  };
  for (const bool factoryFileRemoved : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (factoryFileRemoved ? ", factory file removed" : ""));
      EditorHost e;
      const std::string castle = e.Settings().Presets() + "/Hall_ Castle.json";
      const auto factoryBytes = ReadBytes(castle);
      ASSERT_TRUE(factoryBytes);
      if (factoryFileRemoved) std::filesystem::remove(castle);
      const auto before = FolderEntries(e.Settings().Presets());
      e.Plug().GetParam(kRoomWidth)->Set(12.3);
      testing::internal::CaptureStderr();
      e.FromPage(kMsgSavePreset, c.name);
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(ReadBytes(castle), factoryFileRemoved ? std::nullopt : factoryBytes);
      if (c.saved) {
        EXPECT_EQ(e.ReceivedTags(), (Tags{kMsgGetPresetList, kMsgSavePreset}));
        EXPECT_EQ(FolderEntries(e.Settings().Presets()).size(), before.size() + 1);
        EXPECT_EQ(said, "");
      } else {
        EXPECT_EQ(e.ReceivedTags(), Tags{kMsgSavePreset});
        EXPECT_EQ(e.Received(kMsgSavePreset).at(0)["reason"],
                  "the name belongs to the factory preset \"Hall: Castle\"");
        EXPECT_EQ(FolderEntries(e.Settings().Presets()), before);
        EXPECT_EQ(said,
                  "Preset not saved: the name belongs to the factory preset \"Hall: Castle\"\n");
      }
    }
  }
}

// Two instances of one host project change the two preferences in turn: each change keeps the
// value the other instance chose last.
TEST(EditorMessages, InstancesKeepEachOthersPreferences) {
  EditorHost a;
  const auto b = MakePlugin();  // on the same settings folder
  const auto toB = [&b](int tag, const std::string& payload) {
    b->OnMessage(tag, 0, static_cast<int>(payload.size()), payload.data());
  };
  a.FromPage(kMsgSetPreferences, R"({"dark":"2"})");
  toB(kMsgSetDefaultRoomPreset, "Room: Treated");
  EXPECT_EQ(PreferencesText(a), R"({"dark":2,"defaultRoomPreset":"Room: Treated"})");
  a.FromPage(kMsgSetDefaultRoomPreset, "Hall: Club");
  toB(kMsgSetPreferences, R"({"dark":"1"})");
  EXPECT_EQ(PreferencesText(a), R"({"dark":1,"defaultRoomPreset":"Hall: Club"})");
}

// When the settings cannot be written (the settings lock held by a stopped process, a file
// that cannot be replaced), nothing changes: a save is answered as not saved, the star's list and
// the plug-in information carry the default and theme that hold, and one line says why.
TEST(EditorMessages, WhenTheSettingsCannotBeWrittenThePageKeepsWhatHolds) {
  enum class Block { kLockHeld, kFileInTheWay };
  for (const Block block : {Block::kLockHeld, Block::kFileInTheWay}) {
    SCOPED_TRACE(block == Block::kLockHeld ? "lock held" : "file in the way");
    EditorHost e;
    e.FromPage(kMsgSetDefaultRoomPreset, "Room: Treated");
    e.FromPage(kMsgSetPreferences, R"({"dark":"1"})");
    e.View().ClearScripts();
    const std::string lockFile = tarvik::SettingsLockPath(e.Settings().Settings());
    std::optional<tarvik::SettingsLock> held;
    std::string cause;  // what stderr names
    if (block == Block::kLockHeld) {
      held.emplace(e.Settings().Settings());
      cause = "the settings lock file '" + lockFile + "' is held by another instance or process";
    } else {
      // Neither the preferences file nor the preset folder can be replaced or written.
      std::filesystem::remove(e.Settings().PreferencesFile());
      std::filesystem::create_directory(e.Settings().PreferencesFile());
      std::filesystem::remove_all(e.Settings().Presets());
      WriteBytes(e.Settings().Presets(), "not a folder");
      const std::string file = e.Settings().PreferencesFile();
      cause = "'" + file + "' cannot be written (Is a directory)";
    }
    const auto preferencesNow = [&e] {
      const std::string path = e.Settings().PreferencesFile();
      return std::filesystem::is_directory(path) ? "(a folder)" : ReadBytes(path).value_or("");
    };
    const std::string before = preferencesNow();

    testing::internal::CaptureStderr();
    e.FromPage(kMsgSetDefaultRoomPreset, "Hall: Club");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Default room preset not saved: " + cause + "\n");
    EXPECT_EQ(e.ReceivedTags(), Tags{kMsgGetPresetList});
    EXPECT_EQ(e.Received(kMsgGetPresetList).at(0)["default"], "Room: Treated");
    e.View().ClearScripts();

    testing::internal::CaptureStderr();
    e.FromPage(kMsgSetPreferences, R"({"dark":"2"})");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Theme not saved: " + cause + "\n");
    EXPECT_EQ(e.ReceivedTags(), Tags{kMsgPlugInfo});
    EXPECT_EQ(e.Received(kMsgPlugInfo).at(0)["dark"], 1);
    e.View().ClearScripts();

    testing::internal::CaptureStderr();
    e.FromPage(kMsgSavePreset, "My Room");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(e.ReceivedTags(), Tags{kMsgSavePreset});
    const nlohmann::json answer = e.Received(kMsgSavePreset).at(0);
    EXPECT_EQ(answer["saved"], false);
    if (block == Block::kLockHeld) {
      EXPECT_EQ(answer["reason"],
                "the settings are locked by another instance or program; try again");
      EXPECT_EQ(said, "Preset not saved: " + cause + "\n");
    } else {
      EXPECT_EQ(answer["reason"], "the preset folder cannot be written (Not a directory)");
      const std::string file = e.Settings().Presets() + "/My Room.json";
      EXPECT_EQ(said, "Preset not saved: '" + file + "' cannot be written (Not a directory)\n");
    }
    EXPECT_EQ(preferencesNow(), before);
    // The instance still holds the old values: the next page start shows them.
    e.FromPage(kMsgUIReady, "READY");
    EXPECT_EQ(e.Received(kMsgPlugInfo).back()["dark"], 1);
    EXPECT_EQ(e.Received(kMsgGetPresetList).back()["default"], "Room: Treated");
  }
}

TEST(EditorPresetList, StrayFilesAreListedAndTheListIsAlwaysSent) {
  EditorHost e;
  WriteBytes(e.Settings().Presets() + "/default.json", R"({"name":"default","params":{}})");
  // A file named in Latin-1 with no name inside: listed under its stem, invalid bytes replaced.
  WriteBytes(e.Settings().Presets() + "/Caf\xe9.json", "{}");
  e.FromPage(kMsgGetPresetList, "");
  const nlohmann::json list = e.Received(kMsgGetPresetList).at(0);
  const auto& presets = list["presets"];
  EXPECT_EQ(std::count(presets.begin(), presets.end(), "default"), 2);
  EXPECT_EQ(std::count(presets.begin(), presets.end(), "Caf\xef\xbf\xbd"), 1);
}

TEST(EditorIdle, InputLevelIsSentWhenItMovesAtMostEvery33Milliseconds) {
  using std::chrono::milliseconds;
  EditorHost e;
  const auto levels = [&] { return e.View().TaggedPayloads(kAudioInputLevel); };

  e.Tick();  // the first check sends the resting level once
  EXPECT_EQ(levels(), std::vector<std::string>{"0.000000"});
  e.Tick();
  EXPECT_EQ(levels().size(), 1u);

  EditorAccess::SetMeterValue(e.Plug(), 0.25f);
  for (int i = 0; i < 5; ++i) e.Tick();  // held: sent once
  EXPECT_EQ(levels().back(), "0.250000");
  EXPECT_EQ(levels().size(), 2u);

  // Within 33 ms of the last check nothing is looked at; the check after that sends.
  EditorAccess::SetMeterValue(e.Plug(), 0.5f);
  e.Advance(milliseconds(20));
  e.Host().TickTimer();
  EXPECT_EQ(levels().size(), 2u);
  e.Advance(milliseconds(13));
  e.Host().TickTimer();
  EXPECT_EQ(levels().back(), "0.500000");

  // Smaller changes than 0.0005 are not sent.
  EditorAccess::SetMeterValue(e.Plug(), 0.5004f);
  e.Tick();
  EXPECT_EQ(levels().size(), 3u);

  // A decaying level: sent while it moves, its last value below 0.0005 once, then silence.
  e.View().ClearScripts();
  for (float level : {0.01f, 0.002f, 0.0007f, 0.0004f, 0.0002f, 0.0001f}) {
    EditorAccess::SetMeterValue(e.Plug(), level);
    e.Tick();
  }
  EXPECT_EQ(levels(), (std::vector<std::string>{"0.010000", "0.002000", "0.000700", "0.000400"}));
}

}  // namespace
}  // namespace tarvik::test
