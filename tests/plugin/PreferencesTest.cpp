/*
 * Tests how preferences are read from and written to preferences.json in a settings folder, using
 * a fresh TempFolder for each case. ReadPreferencesFile returns the theme value dark and the
 * default room preset name, falling back to 0 and "default" for any file it does not accept in
 * full. It creates a missing settings folder but leaves an existing one as it is.
 * WritePreferencesFile either writes the exact compact JSON text or leaves the old file untouched,
 * while UpdatePreferencesFile rewrites one field, keeps the other as the file holds it, and
 * reports failures in a problem string. The threading tests run writers and readers together to
 * check that updates exclude each other and that readers never see a partial file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "Preferences.h"
#include "TempFolder.h"

namespace {

using tarvik::test::ReadBytes;
using tarvik::test::TempFolder;
using tarvik::test::WriteBytes;

// One file content and the two values a read must return for it; what labels the case in failure
// traces.
struct ReadCase {
  const char* what;
  std::string fileBytes;
  int dark;
  std::string defaultRoomPreset;
};

TEST(Preferences, FileContentsGiveTheseResults) {
  // Rejection is all or nothing: a dark that is not a number or bool or does not fit an int, or a
  // name that is not a valid UTF-8 string, resets both values to the defaults. A float dark is
  // truncated toward zero, so 1.7 gives 1 and -1.7 gives -1. Likewise -2147483648.9 still gives
  // INT_MIN, but 2147483648 is out of range and gives the defaults.
  const ReadCase cases[] = {
      {"theme only", R"({"dark":2})", 2, "default"},
      {"both", R"({"dark":1,"defaultRoomPreset":"Hall: Club"})", 1, "Hall: Club"},
      {"name only: dark is required", R"({"defaultRoomPreset":"Studio: A"})", 0, "default"},
      {"dark as a string", R"({"dark":"2","defaultRoomPreset":"A"})", 0, "default"},
      {"dark null", R"({"dark":null})", 0, "default"},
      {"dark true", R"({"dark":true})", 1, "default"},
      {"dark false", R"({"dark":false,"defaultRoomPreset":"A"})", 0, "A"},
      {"dark float truncated", R"({"dark":1.7})", 1, "default"},
      {"dark negative float truncated toward zero", R"({"dark":-1.7})", -1, "default"},
      {"dark outside 0..2 kept", R"({"dark":99})", 99, "default"},
      {"dark largest int", R"({"dark":2147483647})", INT_MAX, "default"},
      {"dark smallest int", R"({"dark":-2147483648})", INT_MIN, "default"},
      {"dark float just inside", R"({"dark":-2147483648.9})", INT_MIN, "default"},
      {"dark above int", R"({"dark":2147483648,"defaultRoomPreset":"A"})", 0, "default"},
      {"dark 1e10", R"({"dark":1e10,"defaultRoomPreset":"A"})", 0, "default"},
      {"dark unsigned 64-bit", R"({"dark":18446744073709551615})", 0, "default"},
      {"dark overflowing a double", R"({"dark":1e400})", 0, "default"},
      {"name not a string, although dark was valid", R"({"dark":2,"defaultRoomPreset":5})", 0,
       "default"},
      {"empty name kept", R"({"dark":2,"defaultRoomPreset":""})", 2, ""},
      {"escaped non-ASCII becomes raw UTF-8", R"({"dark":0,"defaultRoomPreset":"Caf\u00e9"})", 0,
       "Caf\xC3\xA9"},
      {"raw non-ASCII kept", "{\"dark\":0,\"defaultRoomPreset\":\"\xE2\x82\xAC Room\"}", 0,
       "\xE2\x82\xAC Room"},
      {"invalid UTF-8", "{\"dark\":1,\"defaultRoomPreset\":\"caf\xE9\"}", 0, "default"},
      {"other keys ignored", R"({"x":[1],"dark":1,"defaultRoomPreset":"A","y":{}})", 1, "A"},
      {"white space and order free", " {\n \"defaultRoomPreset\" : \"A\" ,\"dark\" :2 }\n", 2, "A"},
      {"root array", "[1,2]", 0, "default"},
      {"root number", "5", 0, "default"},
      {"root null", "null", 0, "default"},
      {"empty file", "", 0, "default"},
      {"syntax error", R"({"dark":1)", 0, "default"},
      {"comment", "{\"dark\":1} // dark", 0, "default"},
      {"trailing text", R"({"dark":1} x)", 0, "default"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so no file left by an earlier case can be read.
    TempFolder settings;
    WriteBytes(settings / "preferences.json", c.fileBytes);
    const SPlugPref pref = tarvik::ReadPreferencesFile(settings.Path());
    EXPECT_EQ(pref.dark, c.dark);
    EXPECT_EQ(pref.defaultRoomPreset, c.defaultRoomPreset);
    // Reading never writes.
    EXPECT_EQ(ReadBytes(settings / "preferences.json"), std::optional<std::string>(c.fileBytes));
  }
}

// A missing file, a folder or a named pipe in the file's place, and an empty folder path all give
// the defaults, and none of them creates the file.
TEST(Preferences, MissingOrUnreadableFilesGiveTheDefaults) {
  TempFolder settings;
  SPlugPref pref = tarvik::ReadPreferencesFile(settings.Path());
  EXPECT_EQ(pref.dark, 0);
  EXPECT_EQ(pref.defaultRoomPreset, "default");
  EXPECT_FALSE(std::filesystem::exists(settings / "preferences.json"));

  ASSERT_EQ(::mkdir((settings / "preferences.json").c_str(), 0755), 0);
  pref = tarvik::ReadPreferencesFile(settings.Path());
  EXPECT_EQ(pref.dark, 0);

  // A second folder is needed because preferences.json in the first one is now a directory.
  TempFolder other;
  ASSERT_EQ(::mkfifo((other / "preferences.json").c_str(), 0644), 0);  // must not block
  pref = tarvik::ReadPreferencesFile(other.Path());
  EXPECT_EQ(pref.defaultRoomPreset, "default");

  // An empty folder path gives the defaults too.
  pref = tarvik::ReadPreferencesFile("");
  EXPECT_EQ(pref.dark, 0);
  EXPECT_EQ(pref.defaultRoomPreset, "default");
}

TEST(Preferences, ReadingCreatesTheSettingsFolderWithoutOpeningItUp) {
  TempFolder base;
  // With umask fixed at 022, the new folder must come out as 0755 whatever the umask of the
  // process running the test; the old mask is restored straight after the call.
  const mode_t old = ::umask(022);
  tarvik::ReadPreferencesFile(base / "TarvikRumoraMK2");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((base / "TarvikRumoraMK2").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Creating the folder must not create the preferences file.
  EXPECT_FALSE(std::filesystem::exists(base / "TarvikRumoraMK2/preferences.json"));

  // An existing folder keeps its mode, even when it is not writable.
  ASSERT_EQ(::chmod((base / "TarvikRumoraMK2").c_str(), 0500), 0);
  // Reading again with the folder at 0500 must not make it writable again.
  tarvik::ReadPreferencesFile(base / "TarvikRumoraMK2");
  ASSERT_EQ(::stat((base / "TarvikRumoraMK2").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0500u);
}

TEST(Preferences, WritesTheExactText) {
  struct Case {
    int dark;
    std::string name;
    std::string text;
  };
  // The output is compact JSON with dark first. An empty name is written as "default", a quote in
  // the name is escaped with a backslash, multi-byte UTF-8 is written raw, and a negative dark
  // such as -7 is written unchanged.
  const Case cases[] = {
      {1, "", R"({"dark":1,"defaultRoomPreset":"default"})"},
      {0, "default", R"({"dark":0,"defaultRoomPreset":"default"})"},
      {2, "Room: Treated", R"({"dark":2,"defaultRoomPreset":"Room: Treated"})"},
      {-7, "Caf\xC3\xA9 \"Q\"", "{\"dark\":-7,\"defaultRoomPreset\":\"Caf\xC3\xA9 \\\"Q\\\"\"}"},
  };
  for (const Case& c : cases) {
    TempFolder settings;
    SPlugPref pref;
    pref.dark = c.dark;
    pref.defaultRoomPreset = c.name;
    ASSERT_TRUE(tarvik::WritePreferencesFile(settings.Path(), pref));
    EXPECT_EQ(ReadBytes(settings / "preferences.json"), std::optional<std::string>(c.text));
    const SPlugPref back = tarvik::ReadPreferencesFile(settings.Path());
    EXPECT_EQ(back.dark, c.dark);
    // Reading back returns the written values; the empty name returns as "default" because that is
    // the text that was written.
    EXPECT_EQ(back.defaultRoomPreset, c.name.empty() ? "default" : c.name);
  }
}

TEST(Preferences, AFailedWriteKeepsTheOldFile) {
  TempFolder settings;
  const std::string old = R"({"dark":2,"defaultRoomPreset":"Hall: Club"})";
  WriteBytes(settings / "preferences.json", old);
  // A name that is not valid UTF-8 makes the write fail: the old bytes stay, and FolderEntries
  // shows that no other file is left beside them.
  EXPECT_FALSE(tarvik::WritePreferencesFile(settings.Path(), {1, "caf\xE9"}));
  EXPECT_EQ(ReadBytes(settings / "preferences.json"), std::optional<std::string>(old));
  EXPECT_EQ(tarvik::test::FolderEntries(settings.Path()),
            std::vector<std::string>{"preferences.json"});

  // The folder is not created by a write.
  EXPECT_FALSE(tarvik::WritePreferencesFile(settings / "missing", {1, "A"}));
  EXPECT_FALSE(std::filesystem::exists(settings / "missing"));
  // An empty folder path is refused as well.
  EXPECT_FALSE(tarvik::WritePreferencesFile("", {1, "A"}));
}

// One instance changes one value: the other value stays as the file holds it, whatever the
// instance remembers of it; only a file that cannot be read is replaced with what it remembers.
TEST(Preferences, AnUpdateChangesOnlyItsOwnValue) {
  using tarvik::PreferenceField;
  struct Case {
    const char* what;
    const char* fileBytes;  // nullptr: no file
    int rememberedDark;     // the instance's values, the changed one included
    const char* rememberedName;
    PreferenceField changed;
    const char* text;  // the file afterwards
  };
  // A file with only a theme reads as a valid {2, "default"}, so the third case keeps "default"
  // rather than the remembered "X". A file that cannot be read, or that lacks the required dark
  // and so reads as defaults, is replaced by both remembered values, as in the last three cases.
  const Case cases[] = {
      {"theme kept by a name change", R"({"dark":2,"defaultRoomPreset":"default"})", 0,
       "Hall: Club", PreferenceField::kDefaultRoomPreset,
       R"({"dark":2,"defaultRoomPreset":"Hall: Club"})"},
      {"name kept by a theme change", R"({"dark":0,"defaultRoomPreset":"Room: Treated"})", 1,
       "default", PreferenceField::kTheme, R"({"dark":1,"defaultRoomPreset":"Room: Treated"})"},
      {"a file with only a theme", R"({"dark":2})", 1, "X", PreferenceField::kTheme,
       R"({"dark":1,"defaultRoomPreset":"default"})"},
      {"no file", nullptr, 2, "X", PreferenceField::kTheme,
       R"({"dark":2,"defaultRoomPreset":"X"})"},
      {"a broken file", "{\"dark\":", 0, "X", PreferenceField::kDefaultRoomPreset,
       R"({"dark":0,"defaultRoomPreset":"X"})"},
      {"a file without a theme", R"({"defaultRoomPreset":"Y"})", 1, "X",
       PreferenceField::kDefaultRoomPreset, R"({"dark":1,"defaultRoomPreset":"X"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder settings;
    if (c.fileBytes) WriteBytes(settings / "preferences.json", c.fileBytes);
    // Each case has its own folder, so the update sees exactly the file written just before, or no
    // file.
    ASSERT_TRUE(tarvik::UpdatePreferencesFile(settings.Path(), {c.rememberedDark, c.rememberedName},
                                              c.changed));
    EXPECT_EQ(ReadBytes(settings / "preferences.json"), std::optional<std::string>(c.text));
  }

  // A name that cannot be written leaves the file as it was.
  TempFolder settings;
  const std::string old = R"({"dark":2,"defaultRoomPreset":"Hall: Club"})";
  WriteBytes(settings / "preferences.json", old);
  std::string problem;
  // The optional problem string receives the reason, which a caller can show as it is.
  EXPECT_FALSE(tarvik::UpdatePreferencesFile(settings.Path(), {1, "caf\xE9"},
                                             PreferenceField::kDefaultRoomPreset, &problem));
  EXPECT_EQ(ReadBytes(settings / "preferences.json"), std::optional<std::string>(old));
  EXPECT_EQ(problem, "the name is not valid UTF-8");
}

// An update that cannot be written says why, naming the file in the way, and changes nothing.
TEST(Preferences, AFailedUpdateSaysWhy) {
  using tarvik::PreferenceField;
  TempFolder settings;
  const std::string old = R"({"dark":2,"defaultRoomPreset":"Hall: Club"})";
  WriteBytes(settings / "preferences.json", old);
  const std::string lockFile = settings / ".tarvik.lock";
  // A dangling symbolic link in the lock file's place means the lock cannot be taken; the update
  // must stop, name that path and leave the preferences file alone.
  ASSERT_EQ(::symlink((settings / "gone").c_str(), lockFile.c_str()), 0);
  std::string problem;
  EXPECT_FALSE(
      tarvik::UpdatePreferencesFile(settings.Path(), {1, "X"}, PreferenceField::kTheme, &problem));
  EXPECT_EQ(problem, "the settings lock file '" + lockFile + "' is a link to nothing");
  EXPECT_EQ(ReadBytes(settings / "preferences.json"), std::optional<std::string>(old));

  // The file's place taken by a folder: the replacement cannot be renamed over it.
  TempFolder other;
  // A directory named preferences.json: the message quotes the path and appends the system's error
  // text in parentheses.
  ASSERT_EQ(::mkdir((other / "preferences.json").c_str(), 0755), 0);
  EXPECT_FALSE(
      tarvik::UpdatePreferencesFile(other.Path(), {1, "X"}, PreferenceField::kTheme, &problem));
  EXPECT_EQ(problem, "'" + other / "preferences.json" + "' cannot be written (Is a directory)");
  // An empty folder path is reported as there being no settings folder.
  EXPECT_FALSE(tarvik::UpdatePreferencesFile("", {1, "X"}, PreferenceField::kTheme, &problem));
  EXPECT_EQ(problem, "there is no settings folder");
}

// Two instances change different values at the same moment, many times: neither change is
// ever lost, also when the lock file is a symbolic link to a file (each writer locks through it).
TEST(PreferencesThreading, ConcurrentUpdatesOfDifferentValuesKeepBoth) {
  // The test runs once with no lock file made beforehand, and once with the lock file as a link to
  // a real file in another folder.
  for (const bool linkedLockFile : {false, true}) {
    SCOPED_TRACE(linkedLockFile ? "lock file linked" : "lock file plain");
    TempFolder settings, elsewhere;
    if (linkedLockFile) {
      WriteBytes(elsewhere / "lock", "");
      ASSERT_EQ(::symlink((elsewhere / "lock").c_str(), (settings / ".tarvik.lock").c_str()), 0);
    }
    constexpr int kRounds = 200;
    std::string themeProblem, roomProblem;
    std::thread themes([&] {
      // Each loop stops at its first failure, so the problem string keeps the first reason instead
      // of a later one.
      for (int i = 1; i <= kRounds && themeProblem.empty(); ++i) {
        // The theme writer carries a stale name and the room writer a dark of -1. If an update
        // wrote its remembered copy of the other field instead of the file's value, the final file
        // would hold "stale" or -1 and the checks below would fail.
        tarvik::UpdatePreferencesFile(settings.Path(), {i, "stale"},
                                      tarvik::PreferenceField::kTheme, &themeProblem);
      }
    });
    for (int i = 1; i <= kRounds && roomProblem.empty(); ++i) {
      tarvik::UpdatePreferencesFile(settings.Path(), {-1, "Room " + std::to_string(i)},
                                    tarvik::PreferenceField::kDefaultRoomPreset, &roomProblem);
    }
    themes.join();
    ASSERT_EQ(themeProblem, "");
    ASSERT_EQ(roomProblem, "");
    const SPlugPref pref = tarvik::ReadPreferencesFile(settings.Path());
    // Both last values must survive: dark from the theme thread's round 200, and the name from
    // this thread's round 200.
    EXPECT_EQ(pref.dark, kRounds);
    EXPECT_EQ(pref.defaultRoomPreset, "Room " + std::to_string(kRounds));
  }
}

// Two instances write their preferences while a third reads: a reader sees
// one whole file, never a truncated one that would fall back to the defaults.
TEST(PreferencesThreading, ConcurrentWritersNeverExposeAPartialFile) {
  TempFolder settings;
  // The file holds a whole valid record before any reader starts, so a defaults result can only
  // come from a missing or partial file seen during a write.
  ASSERT_TRUE(tarvik::WritePreferencesFile(settings.Path(), {1, "Room A"}));
  std::atomic<bool> failed{false};
  auto writer = [&](SPlugPref pref) {
    for (int i = 0; i < 200; ++i) {
      // failed is atomic because both writer threads may set it at the same time.
      if (!tarvik::WritePreferencesFile(settings.Path(), pref)) failed = true;
    }
  };
  std::thread t1(writer, SPlugPref{1, "Room A"});
  std::thread t2(writer, SPlugPref{2, "Room B"});
  for (int i = 0; i < 300; ++i) {
    const SPlugPref pref = tarvik::ReadPreferencesFile(settings.Path());
    // Any other result, including the defaults of 0 and "default", means the reader saw a missing,
    // truncated or mixed file.
    ASSERT_TRUE((pref.dark == 1 && pref.defaultRoomPreset == "Room A") ||
                (pref.dark == 2 && pref.defaultRoomPreset == "Room B"));
  }
  t1.join();
  t2.join();
  EXPECT_FALSE(failed);
}

}  // namespace
