// Constructing and destroying the plug-in against a per-user settings folder: what a new
// instance holds, what it writes, and that destruction leaves no thread behind.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <latch>
#include <thread>

#include "ConstructionFixture.h"
#include "JsonFile.h"
#include "SettingsLock.h"
#include "platform/iplug/IWebView.h"
#include "plugin/FactoryPresets.h"

namespace tarvik::test {
namespace {

std::vector<std::string> JsonFilesIn(const std::string& folder) {
  std::vector<std::string> names = FolderEntries(folder);
  std::erase_if(names, [](const std::string& n) { return !n.ends_with(".json"); });
  return names;
}

std::vector<std::string> FactoryNames() {
  std::vector<std::string> names;
  for (const PresetData& p : FactoryPresets::getPresets()) names.push_back(p.name);
  return names;
}

// Threads of this process, as the kernel lists them.
int ThreadCount() {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

// A joined thread can stay listed for a moment while the kernel releases it; a thread that is
// still running (not joined, or detached and busy) stays.
bool ThreadCountReturnsTo(int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ThreadCount() != expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The thread count to return to. Sanitizer runtimes start a helper thread of their own with
// the first thread the process creates, so one thread is created and joined first.
int BaselineThreadCount() {
  std::thread([] {}).join();
  int previous = -1, count = ThreadCount();
  for (int i = 0; i < 1000 && count != previous; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    previous = count;
    count = ThreadCount();
  }
  return count;
}

class RecordingWebView : public iplug::IWebView {
 public:
  void LoadHTML(const char*) override {}
  void EvaluateJavaScript(const char*) override {}
  void EnableScroll(bool enable) override { scroll.push_back(enable); }
  std::vector<bool> scroll;
};

TEST(Construction, FreshSettingsFolderGivesDefaultsAndTheFactoryPresets) {
  ScopedSettingsFolder settings;
  auto plug = MakePlugin();

  EXPECT_EQ(Access::SettingsPath(*plug), settings.Settings());
  for (int i = 0; i < kNumParams; ++i) {
    EXPECT_EQ(plug->GetParam(i)->Value(), kParameterTable[size_t(i)].defaultValue)
        << kParameterTable[size_t(i)].name;
  }
  EXPECT_EQ(Access::DarkMode(*plug), 0);
  EXPECT_EQ(Access::DefaultRoomPreset(*plug), "default");
  EXPECT_EQ(plug->GetCurrentPresetName(), "");
  EXPECT_FALSE(Access::FullUIUpdatePending(*plug));

  // The start-up step found no preset and recorded the defaults as the first program.
  ASSERT_EQ(plug->NPresets(), 6);
  EXPECT_TRUE(plug->GetPreset(0)->mInitialized);
  EXPECT_EQ(plug->GetPreset(0)->mName, "Empty");
  EXPECT_EQ(InitialisedProgramSlots(*plug), 1);

  std::vector<std::string> listed = Access::Store(*plug)->getPresetList();
  std::vector<std::string> factory = FactoryNames();
  std::sort(listed.begin(), listed.end());
  std::sort(factory.begin(), factory.end());
  EXPECT_EQ(listed, factory);
  EXPECT_EQ(JsonFilesIn(settings.Presets()).size(), 31u);
  // Loading the preferences never writes them.
  EXPECT_FALSE(std::filesystem::exists(settings.PreferencesFile()));

  EXPECT_FALSE(plug->GetScrollEnabled());
  EXPECT_EQ(plug->GetTailSize(), iplug::IPlugProcessor::kDefaultTailSize);
  double w = 0, d = 0, h = 0;
  Access::Room(*plug).GetRoomDimensions(w, d, h);
  EXPECT_EQ(w, 5.0);
  EXPECT_EQ(d, 6.0);
  EXPECT_EQ(h, 3.0);
}

TEST(Construction, LogicGetsTheLongTailFromConstructionOn) {
  ScopedSettingsFolder settings;
  auto plug = MakePlugin("Logic Pro");
  EXPECT_EQ(plug->GetTailSize(), 16777215);
}

TEST(Construction, OpeningTheEditorKeepsScrollingOff) {
  ScopedSettingsFolder settings;
  auto plug = MakePlugin();
  RecordingWebView view;
  plug->OpenWindow(&view);
  EXPECT_TRUE(plug->IsEditorOpen());
  EXPECT_EQ(view.scroll, std::vector<bool>{false});
  plug->CloseWindow();
}

TEST(Construction, DefaultRoomPresetOfThePreferencesIsApplied) {
  struct Case {
    const char* preferences;
    int dark;
    const char* defaultRoomPreset;  // as the instance holds it
    const char* currentPreset;
    double listeningMode;
    double roomWidth;
  } const cases[] = {
      {R"({"dark":2,"defaultRoomPreset":"Hall: Club"})", 2, "Hall: Club", "Hall: Club", 1, 15},
      {R"({"dark":1,"defaultRoomPreset":""})", 1, "default", "", 0, 5},
      {R"({"dark":1,"defaultRoomPreset":"default"})", 1, "default", "", 0, 5},
      {R"({"dark":0,"defaultRoomPreset":"No such room"})", 0, "No such room", "", 0, 5},
      {R"({"dark":1,"defaultRoomPreset":"My Room"})", 1, "My Room", "My Room", 0, 12},
      // A copy made in a file manager: found by the name it holds.
      {R"({"dark":1,"defaultRoomPreset":"Copied Room"})", 1, "Copied Room", "Copied Room", 0, 14},
      // "dark" is required: without it the whole file counts as invalid.
      {R"({"defaultRoomPreset":"Hall: Club"})", 0, "default", "", 0, 5},
      {R"({"dark":2,"defaultRoomPreset":"Hall: Club")", 0, "default", "", 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preferences);
    ScopedSettingsFolder settings;
    std::filesystem::create_directories(settings.Presets());
    WriteBytes(settings.PreferencesFile(), c.preferences);
    WriteBytes(settings.Presets() + "/My Room.json",
               R"({"name":"My Room","params":{"roomWidth":12,"dryWet":20}})");
    WriteBytes(settings.Presets() + "/Copied Room (copy).json",
               R"({"name":"Copied Room","params":{"roomWidth":14}})");

    auto plug = MakePlugin();

    EXPECT_EQ(Access::DarkMode(*plug), c.dark);
    EXPECT_EQ(Access::DefaultRoomPreset(*plug), c.defaultRoomPreset);
    EXPECT_EQ(plug->GetCurrentPresetName(), c.currentPreset);
    EXPECT_EQ(plug->GetParam(kListeningMode)->Value(), c.listeningMode);
    EXPECT_EQ(plug->GetParam(kRoomWidth)->Value(), c.roomWidth);
    // Only the fallback records a program.
    const bool applied = c.currentPreset[0] != '\0';
    EXPECT_EQ(InitialisedProgramSlots(*plug), applied ? 0 : 1);
    EXPECT_EQ(Access::FullUIUpdatePending(*plug), applied);
    // The file is read, never rewritten.
    EXPECT_EQ(ReadBytes(settings.PreferencesFile()), std::string(c.preferences));
  }
}

TEST(Construction, EveryInstanceRestoresTheFactoryFilesAndKeepsUserPresets) {
  ScopedSettingsFolder settings;
  const std::string club = settings.Presets() + "/Hall_ Club.json";
  const std::string bathroom = settings.Presets() + "/Room_ Bathroom.json";
  const std::string mine = settings.Presets() + "/Mine.json";
  std::optional<std::string> original;
  {
    auto plug = MakePlugin();
    original = ReadBytes(club);
    ASSERT_TRUE(original.has_value());
    ASSERT_TRUE(std::filesystem::exists(bathroom));
  }
  WriteBytes(club, R"({"name":"Hall: Club","params":{"dryWet":1}})");
  std::filesystem::remove(bathroom);
  const std::string user = R"({"name":"Mine","params":{"dryWet":1}})";
  WriteBytes(mine, user);

  auto plug = MakePlugin();

  EXPECT_EQ(ReadBytes(club), original);
  EXPECT_TRUE(std::filesystem::exists(bathroom));
  EXPECT_EQ(ReadBytes(mine), user);
  EXPECT_EQ(JsonFilesIn(settings.Presets()).size(), 32u);
}

// Another process holds the settings folder's lock (a host stopped in a debugger, a frozen
// process): a new instance waits for it once, then comes up without installing the factory
// presets, and one line names the lock file as the cause.
TEST(Construction, ASettingsLockHeldElsewhereCostsOneWaitAndOneLine) {
  ScopedSettingsFolder settings;
  std::filesystem::create_directories(settings.Settings());
  const tarvik::SettingsLock held(settings.Settings());
  ASSERT_EQ(held.GetState(), tarvik::SettingsLock::State::kLocked);
  testing::internal::CaptureStderr();
  auto plug = MakePlugin();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Factory presets not installed: the settings lock file '" +
                tarvik::SettingsLockPath(settings.Settings()) +
                "' is held by another instance or process\n");
  EXPECT_TRUE(JsonFilesIn(settings.Presets()).empty());
  EXPECT_EQ(plug->GetParam(kDryWet)->Value(), 50.0);
}

TEST(Construction, SavedPreferencesReachTheNextInstance) {
  ScopedSettingsFolder settings;
  {
    auto plug = MakePlugin();
    using tarvik::PreferenceField;
    Access::SavePreferences(*plug, SPlugPref{1, ""}, PreferenceField::kTheme);
    EXPECT_EQ(ReadBytes(settings.PreferencesFile()),
              std::string(R"({"dark":1,"defaultRoomPreset":"default"})"));
    // A name that is not UTF-8 cannot be written; the file stays as it was.
    Access::SavePreferences(*plug, SPlugPref{2, "Caf\xE9"}, PreferenceField::kDefaultRoomPreset);
    EXPECT_EQ(ReadBytes(settings.PreferencesFile()),
              std::string(R"({"dark":1,"defaultRoomPreset":"default"})"));
    Access::SavePreferences(*plug, SPlugPref{2, "Hall: Club"}, PreferenceField::kDefaultRoomPreset);
    Access::SavePreferences(*plug, SPlugPref{2, "Hall: Club"}, PreferenceField::kTheme);
  }
  auto plug = MakePlugin();
  EXPECT_EQ(Access::DarkMode(*plug), 2);
  EXPECT_EQ(plug->GetCurrentPresetName(), "Hall: Club");
}

// With no usable settings folder the instance still comes up with its defaults.
TEST(Construction, UnwritableSettingsFolderStillGivesAWorkingInstance) {
  ScopedSettingsFolder settings;
  // A file where the settings folder should be: neither the folder nor any preset can be made.
  WriteBytes(settings.Settings(), "not a folder");
  auto plug = MakePlugin();
  EXPECT_EQ(plug->GetCurrentPresetName(), "");
  EXPECT_EQ(plug->GetParam(kDryWet)->Value(), 50.0);
  EXPECT_TRUE(Access::Store(*plug)->getPresetList().empty());
  plug->ApplyPresetByName("Hall: Club");
  EXPECT_EQ(plug->GetCurrentPresetName(), "");
}

using tarvik::test::ScopedEnv;

// No settings folder can be found: the instance writes nothing into the working folder.
TEST(Construction, WithoutASettingsFolderNothingIsWrittenAnywhere) {
  TempFolder cwd;
  const std::filesystem::path oldCwd = std::filesystem::current_path();
  std::filesystem::current_path(cwd.Path());
  {
    ScopedEnv xdg("XDG_DATA_HOME", "");
    ScopedEnv home("HOME", "");
    auto plug = MakePlugin();
    EXPECT_EQ(Access::SettingsPath(*plug), "");
    EXPECT_EQ(Access::Store(*plug), nullptr);
    EXPECT_EQ(Access::DefaultRoomPreset(*plug), "default");
    EXPECT_EQ(plug->GetCurrentPresetName(), "");
    EXPECT_EQ(InitialisedProgramSlots(*plug), 1);
    plug->ApplyPresetByName("Hall: Club");
    EXPECT_EQ(plug->GetCurrentPresetName(), "");
    EXPECT_EQ(plug->GetParam(kListeningMode)->Value(), 0.0);
  }
  std::filesystem::current_path(oldCwd);
  EXPECT_TRUE(FolderEntries(cwd.Path()).empty());
}

TEST(ConstructionThreading, InstancesInARowLeaveNoThreadBehind) {
  ScopedSettingsFolder settings;
  const int before = BaselineThreadCount();
  for (int i = 0; i < 5; ++i) {
    auto plug = MakePlugin();
    EXPECT_GT(ThreadCount(), before);  // the engine's worker
    // A preset change leaves a trace running or pending when the instance goes away.
    plug->ApplyPresetByName(i % 2 ? "Arena: Docklands Dome" : "Hall: Club");
    plug.reset();
    ASSERT_TRUE(ThreadCountReturnsTo(before)) << "instance " << i;
  }
}

// Two hosts (or one host on two threads) create and destroy instances over the same settings
// folder at once, without the factory's lock: the factory files are never left half-written.
TEST(ConstructionThreading, TwoThreadsConstructAndDestroyAtOnce) {
  ScopedSettingsFolder settings;
  std::filesystem::create_directories(settings.Settings());
  WriteBytes(settings.PreferencesFile(), R"({"dark":1,"defaultRoomPreset":"Hall: Club"})");

  // The bytes a single installation writes.
  std::vector<std::pair<std::string, std::optional<std::string>>> expected;
  {
    TempFolder reference;
    PresetManager store(reference.Path());
    FactoryPresets::installPresets(&store);
    for (const std::string& name : FolderEntries(reference / "Presets")) {
      expected.emplace_back(name, ReadBytes(reference / ("Presets/" + name)));
    }
  }
  ASSERT_EQ(expected.size(), 31u);

  const int before = BaselineThreadCount();
  constexpr int kPerThread = 3;
  std::latch start(2);
  std::vector<std::string> appliedNames[2];
  auto run = [&](int t) {
    start.arrive_and_wait();
    for (int i = 0; i < kPerThread; ++i) {
      auto plug = std::make_unique<TarvikRumoraMK2>(iplug::InstanceInfo{});
      appliedNames[t].push_back(plug->GetCurrentPresetName());
    }
  };
  std::thread a(run, 0);
  std::thread b(run, 1);
  a.join();
  b.join();

  for (const auto& names : appliedNames) {
    EXPECT_EQ(names, std::vector<std::string>(kPerThread, "Hall: Club"));
  }
  std::vector<std::string> left = FolderEntries(settings.Presets());
  ASSERT_EQ(left.size(), expected.size()) << "temporary files left behind";
  for (const auto& [name, bytes] : expected) {
    EXPECT_EQ(ReadBytes(settings.Presets() + "/" + name), bytes) << name;
  }
  EXPECT_TRUE(ThreadCountReturnsTo(before));
}

}  // namespace
}  // namespace tarvik::test
