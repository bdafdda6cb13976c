/*
 * Exercises PresetManager against real folders: the PresetStore fixture gives each test a fresh
 * settings folder with a store built over it, and each test checks results through the public
 * calls and through the bytes and entries left on disk. The tests cover how a preset name becomes
 * a file name inside the Presets folder, the exact JSON written by a save, and when a save refuses
 * to overwrite a file holding another preset. They also cover which names are rejected outright,
 * how listing and loading pick names and files, and deletion. Two threaded tests run several
 * stores over one folder to check that saves and reads never interleave into a partial or doubly
 * claimed file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "PresetManager.h"
#include "TempFolder.h"

namespace {

using tarvik::test::FolderEntries;
using tarvik::test::ReadBytes;
using tarvik::test::TempFolder;
using tarvik::test::WriteBytes;

// A store on a fresh settings folder.
class PresetStore : public ::testing::Test {
 protected:
  // The folder the constructor is expected to create directly under the settings folder; FileIn
  // joins with a plain '/', matching the form getPresetFilePath returns.
  std::string PresetsDir() const { return settings / "Presets"; }
  std::string FileIn(const std::string& fileName) const { return PresetsDir() + "/" + fileName; }

  TempFolder settings;
  // Declared after settings because members are built in declaration order, so the settings folder
  // already exists when the store's constructor tries to create Presets inside it.
  PresetManager store{settings.Path()};
};

// Runs the body with the working folder set to a fresh temporary folder.
class InTempWorkingFolder {
 public:
  // mOld is declared before mFolder, so the old working folder is read before the temporary folder
  // is made and before the body switches to it.
  InTempWorkingFolder() : mOld(std::filesystem::current_path()) {
    std::filesystem::current_path(mFolder.Path());
  }
  // The body restores the old working folder before the members are destroyed, so the temporary
  // folder is removed only after it has stopped being the working folder.
  ~InTempWorkingFolder() { std::filesystem::current_path(mOld); }
  const TempFolder& Folder() const { return mFolder; }

 private:
  std::filesystem::path mOld;
  TempFolder mFolder;
};

TEST(PresetManagerFolder, PresetsFolderFollowsTheBasePathRule) {
  InTempWorkingFolder cwd;
  // The base "s" must already exist, because the constructor creates only the last level;
  // "Presets" and "s/Presets" are then made relative to the temporary working folder.
  std::filesystem::create_directory("s");
  struct Case {
    std::string base;
    std::string expectedPath;
  };
  // A base ending in '/' or '\\' gets no extra separator ("s/" gives "s/Presets"), any other
  // non-empty base gets '/', and an empty base gives the relative "Presets".
  const Case cases[] = {
      {"", "Presets/a.json"},
      {"s", "s/Presets/a.json"},
      {"s/", "s/Presets/a.json"},
      {"s\\", "s\\Presets/a.json"},
      {cwd.Folder().Path(), cwd.Folder().Path() + "/Presets/a.json"},
  };
  for (const Case& c : cases) {
    PresetManager store(c.base);
    EXPECT_EQ(store.getPresetFilePath("a"), c.expectedPath) << "base " << c.base;
  }
  EXPECT_TRUE(std::filesystem::is_directory("Presets"));
  EXPECT_TRUE(std::filesystem::is_directory("s/Presets"));
}

TEST(PresetManagerFolder, TheConstructorCreatesOneLevelWithTheUmask) {
  TempFolder settings;
  // Fixing the umask at 022 makes the expected mode 0755 regardless of the caller's umask; it is
  // restored before the first ASSERT, so a failure cannot leave it changed.
  const mode_t old = ::umask(022);
  PresetManager store(settings.Path());
  // settings/missing does not exist, so this store's constructor must not create it, since it
  // builds only the one Presets level.
  PresetManager noParent(settings / "missing");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((settings / "Presets").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(std::filesystem::exists(settings / "missing"));
}

TEST_F(PresetStore, FileNamesReplaceTheNineReservedCharacters) {
  struct Case {
    std::string name;
    std::string fileName;
  };
  const Case cases[] = {
      {"Studio: Control Room", "Studio_ Control Room.json"},
      {"Hall: Castle", "Hall_ Castle.json"},
      {"Room: Hell's Kitchen Live A", "Room_ Hell's Kitchen Live A.json"},
      {"\"*/:<>?\\|", "_________.json"},
      {"", ".json"},
      {"..", "...json"},
      {"../x", ".._x.json"},
      {"..\\x", ".._x.json"},
      {"a/b", "a_b.json"},
      {" a.b ", " a.b .json"},
      {"Caf\xC3\xA9 \x01", "Caf\xC3\xA9 \x01.json"},
      {"MiXeD", "MiXeD.json"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store.getPresetFilePath(c.name), PresetsDir() + "/" + c.fileName) << c.name;
  }
}

// Expected bytes: two-space indent, keys sorted by bytes ("Zeta" before "dryWet" since 'Z' is 0x5A
// and 'd' is 0x64), whole numbers written with ".0", and no trailing newline.
TEST_F(PresetStore, SavesTheExactFileFormat) {
  PresetData small;
  small.setParam("roomWidth", 15.8496);
  small.setParam("dryWet", 50);
  small.setParam("roomHeight", 2.8);
  small.setParam("Zeta", 1);
  small.setParam("negative", -0.125);
  ASSERT_TRUE(store.savePreset("Small", small));
  EXPECT_EQ(ReadBytes(FileIn("Small.json")),
            std::optional<std::string>("{\n"
                                       "  \"name\": \"Small\",\n"
                                       "  \"params\": {\n"
                                       "    \"Zeta\": 1.0,\n"
                                       "    \"dryWet\": 50.0,\n"
                                       "    \"negative\": -0.125,\n"
                                       "    \"roomHeight\": 2.8,\n"
                                       "    \"roomWidth\": 15.8496\n"
                                       "  }\n"
                                       "}"));

  // An empty params object is written inline as "{}" rather than spread over lines.
  ASSERT_TRUE(store.savePreset("Empty", PresetData{}));
  EXPECT_EQ(ReadBytes(FileIn("Empty.json")),
            std::optional<std::string>("{\n  \"name\": \"Empty\",\n  \"params\": {}\n}"));

  // Non-ASCII bytes are written raw; quote and backslash are escaped.
  PresetData named;
  named.name = "Caf\xC3\xA9 \"Q\" \\";
  ASSERT_TRUE(store.savePreset("x", named));
  EXPECT_EQ(ReadBytes(FileIn("x.json")),
            std::optional<std::string>(
                "{\n  \"name\": \"Caf\xC3\xA9 \\\"Q\\\" \\\\\",\n  \"params\": {}\n}"));
}

// A record with an empty name is written under the argument; a named record keeps its own name.
TEST_F(PresetStore, SaveWritesTheRecordNameOrElseTheArgument) {
  PresetData unnamed;
  unnamed.setParam("dryWet", 20);
  ASSERT_TRUE(store.savePreset("My Room", unnamed));
  PresetData factory;
  factory.name = "Hall: Castle";
  ASSERT_TRUE(store.savePreset("Hall: Castle", factory));
  // The empty argument maps to the file ".json", whose stem is empty, so the listing leaves it
  // out.
  ASSERT_TRUE(store.savePreset("", PresetData{}));  // the file .json: saved, never listed

  EXPECT_TRUE(std::filesystem::exists(FileIn(".json")));
  EXPECT_EQ(store.getPresetList(), (std::vector<std::string>{"Hall: Castle", "My Room"}));
  PresetData loaded;
  // Loading "My Room" sets the name and params exactly as saved, with nothing else added.
  ASSERT_TRUE(store.loadPreset("My Room", loaded));
  EXPECT_EQ(loaded.name, "My Room");
  EXPECT_EQ(loaded.params, unnamed.params);
}

// Names that map to one file: a save replaces the file only when it holds the preset of that
// same name (as listed: its string "name" member, else the file's stem).
TEST_F(PresetStore, ASaveNeverReplacesAPresetOfAnotherName) {
  struct Case {
    const char* what;
    const char* fileName;
    std::string existing;  // bytes of the file already there
    std::string savedName;
    bool replaced;
  };
  // A file's identity is its string "name" member if present, otherwise its stem, and the stem is
  // also used when the file is not JSON; a save goes through only on an exact byte match, so
  // "ROOM" blocks "Room" and an empty name member blocks "a:b".
  const Case cases[] = {
      {"colon over asterisk", "Studio_ A.json", R"({"name":"Studio* A","params":{}})", "Studio: A",
       false},
      {"colon over slash", "My_Mix.json", R"({"name":"My/Mix","params":{}})", "My:Mix", false},
      {"the same name", "Studio_ A.json", R"({"name":"Studio: A","params":{"dryWet":1}})",
       "Studio: A", true},
      {"another case", "Room.json", R"({"name":"ROOM","params":{}})", "Room", false},
      {"an empty name member", "a_b.json", R"({"name":"","params":{}})", "a:b", false},
      {"no name member, the stem's name", "a_b.json", R"({"params":{}})", "a_b", true},
      {"no name member, another name", "a_b.json", R"({"params":{}})", "a:b", false},
      {"not JSON, the stem's name", "x_y.json", "{broken", "x_y", true},
      {"not JSON, another name", "x_y.json", "{broken", "x?y", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture's folder starts empty each round, since the file is removed at the end of the
    // loop.
    WriteBytes(FileIn(c.fileName), c.existing);
    PresetData data;
    data.setParam("dryWet", 42);
    PresetSaveResult result;
    // replaceOtherPreset is false here, so a mismatch must be refused and reported through result.
    EXPECT_EQ(store.savePreset(c.savedName, data, false, &result), c.replaced);
    if (c.replaced) {
      PresetData loaded;
      ASSERT_TRUE(store.loadPreset(c.savedName, loaded));
      EXPECT_EQ(loaded.getParam("dryWet", -1), 42.0);
    } else {
      EXPECT_EQ(ReadBytes(FileIn(c.fileName)), std::optional<std::string>(c.existing));
      // The reason names the preset the file holds, as the list shows it.
      EXPECT_EQ(result.error, PresetSaveResult::Error::kFileHoldsOther);
      // With one file in the folder, its listed name is entry 0; for the empty name member that is
      // "".
      EXPECT_EQ(result.detail, store.getPresetList().at(0));
    }
    // Whether the save was refused or went through, no other entry is left behind, only the target
    // file.
    EXPECT_EQ(FolderEntries(PresetsDir()), std::vector<std::string>{c.fileName});
    std::filesystem::remove(FileIn(c.fileName));
  }

  // The record's own name is the one saved: a factory record keeps its file.
  PresetData castle;
  castle.name = "Hall: Castle";
  ASSERT_TRUE(store.savePreset("Hall: Castle", castle));
  // "Hall? Castle" maps to Hall_ Castle.json, which holds "Hall: Castle", so the save is refused.
  EXPECT_FALSE(store.savePreset("Hall? Castle", PresetData{}));
  PresetData renamed;
  renamed.name = "Hall* Castle";
  // The record's name "Hall* Castle" is what would be written, and it differs from the file's
  // "Hall: Castle", so the matching argument does not help.
  EXPECT_FALSE(store.savePreset("Hall: Castle", renamed));
  EXPECT_EQ(store.getPresetList(), std::vector<std::string>{"Hall: Castle"});
  // The factory installation's replacement goes through.
  EXPECT_TRUE(store.savePreset("Hall? Castle", PresetData{}, /*replaceOtherPreset=*/true));
  // The forced save wrote an unnamed record, so the file now holds the argument "Hall? Castle".
  EXPECT_EQ(store.getPresetList(), std::vector<std::string>{"Hall? Castle"});
}

TEST_F(PresetStore, NoNameLeavesThePresetsFolder) {
  // Each name contains separators or dot segments; after mapping, each one must still land as one
  // plain file inside Presets.
  const std::vector<std::string> names = {"../x", "..\\w", "a/b", "..", "/etc/passwd", "..\\..\\y"};
  for (const std::string& name : names) {
    PresetData data;
    // Storing the name's length makes each name's file distinguishable on load, so a name that
    // read another name's file would fail the check.
    data.setParam("dryWet", static_cast<double>(name.size()));
    ASSERT_TRUE(store.savePreset(name, data)) << name;
    PresetData loaded;
    ASSERT_TRUE(store.loadPreset(name, loaded)) << name;
    EXPECT_EQ(loaded.getParam("dryWet", -1), static_cast<double>(name.size())) << name;
    EXPECT_TRUE(store.presetExists(name)) << name;
  }
  // The settings folder holds only the preset folder and the writers' lock file; the preset
  // folder only plain files.
  EXPECT_EQ(FolderEntries(settings.Path()), (std::vector<std::string>{".tarvik.lock", "Presets"}));
  for (const std::string& entry : FolderEntries(PresetsDir())) {
    EXPECT_TRUE(std::filesystem::is_regular_file(FileIn(entry))) << entry;
  }
  // "/etc/passwd" becomes "_etc_passwd.json", and ".." becomes "...json", a file name rather than
  // a parent reference.
  EXPECT_EQ(FolderEntries(PresetsDir()),
            (std::vector<std::string>{"...json", ".._.._y.json", ".._w.json", ".._x.json",
                                      "_etc_passwd.json", "a_b.json"}));
}

TEST_F(PresetStore, NamesWithNulAreRefused) {
  // The name carries a NUL at index 3; the decoy files "abc" and "abc.json" would be reached if
  // the name were cut at that NUL or at its end.
  const std::string name("abc\0x", 5);
  PresetData data;
  data.setParam("dryWet", 1);
  WriteBytes(FileIn("abc"), "{}");
  WriteBytes(FileIn("abc.json"), "{\"params\":{\"dryWet\":3}}");

  EXPECT_FALSE(store.savePreset(name, data));
  PresetData withNulName;
  withNulName.name = name;
  EXPECT_FALSE(store.savePreset("abc", withNulName));
  PresetData out;
  out.name = "untouched";
  // A refused load leaves the output record untouched, so its name stays "untouched".
  EXPECT_FALSE(store.loadPreset(name, out));
  EXPECT_EQ(out.name, "untouched");
  EXPECT_FALSE(store.presetExists(name));
  EXPECT_FALSE(store.deletePreset(name));
  EXPECT_EQ(ReadBytes(FileIn("abc")), std::optional<std::string>("{}"));
  EXPECT_EQ(ReadBytes(FileIn("abc.json")),
            std::optional<std::string>("{\"params\":{\"dryWet\":3}}"));
}

// 0xE9 alone is not valid UTF-8; it is refused whether it appears in the file name, in the
// record's name or in a parameter key.
TEST_F(PresetStore, NamesThatAreNotUtf8AreRefusedAndTouchNoFile) {
  const std::string latin1 = "caf\xE9";
  const std::string oldBytes = "{\"name\":\"old\",\"params\":{\"dryWet\":7}}";
  WriteBytes(FileIn(latin1 + ".json"), oldBytes);
  WriteBytes(FileIn("Keep.json"), oldBytes);

  PresetData data;
  data.setParam("dryWet", 1);
  EXPECT_FALSE(store.savePreset(latin1, data));  // as the file's name
  PresetData badName = data;
  badName.name = latin1;
  EXPECT_FALSE(store.savePreset("Keep", badName));  // as the written name
  PresetData badKey = data;
  badKey.setParam("key\xFF", 1);
  EXPECT_FALSE(store.savePreset("Keep", badKey));

  EXPECT_EQ(ReadBytes(FileIn(latin1 + ".json")), std::optional<std::string>(oldBytes));
  EXPECT_EQ(ReadBytes(FileIn("Keep.json")), std::optional<std::string>(oldBytes));
  // Still two entries: the refused saves left no temporary or partial files.
  EXPECT_EQ(FolderEntries(PresetsDir()).size(), 2u);
}

TEST_F(PresetStore, AFailedSaveKeepsTheOldFileAndSaysWhy) {
  // A folder occupying the target file name makes the write fail.
  ASSERT_EQ(::mkdir(FileIn("Dir.json").c_str(), 0755), 0);
  PresetSaveResult result;
  EXPECT_FALSE(store.savePreset("Dir", PresetData{}, false, &result));
  EXPECT_EQ(result.error, PresetSaveResult::Error::kWriteFailed);
  // detail carries the system's error text for writing to a folder.
  EXPECT_EQ(result.detail, "Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(FileIn("Dir.json")));
  EXPECT_EQ(FolderEntries(PresetsDir()), std::vector<std::string>{"Dir.json"});

  // "<name>.json" may take up to 255 bytes, the file systems' limit for one file name.
  std::string greek125;
  // 125 two-byte characters give 250 bytes, so the limit counts bytes, not characters: 250 + 5 for
  // ".json" = 255 passes, while 126 of them (252 + 5) is refused.
  for (int i = 0; i < 125; ++i) greek125 += "\u03b1";  // two bytes each
  const struct {
    std::string name;
    bool saved;
  } lengths[] = {
      {std::string(250, 'x'), true},
      {std::string(251, 'x'), false},
      {std::string(300, 'x'), false},
      {greek125, true},
      {greek125 + "\u03b1", false},
      {std::string(249, 'x') + ":", true},  // a replaced character takes one byte too
  };
  for (const auto& c : lengths) {
    SCOPED_TRACE(c.name.size());
    const auto before = FolderEntries(PresetsDir());
    EXPECT_EQ(store.savePreset(c.name, PresetData{}, false, &result), c.saved);
    // result is reused across cases, so each save must reset it to kNone on success.
    EXPECT_EQ(result.error,
              c.saved ? PresetSaveResult::Error::kNone : PresetSaveResult::Error::kNameTooLong);
    // A refused name creates no file; an accepted one adds exactly one.
    EXPECT_EQ(FolderEntries(PresetsDir()).size(), before.size() + (c.saved ? 1 : 0));
  }

  // A store whose settings folder does not exist cannot create its preset folder.
  PresetManager orphan(settings / "gone");
  EXPECT_FALSE(orphan.savePreset("x", PresetData{}));
  EXPECT_TRUE(orphan.getPresetList().empty());
  PresetData out;
  EXPECT_FALSE(orphan.loadPreset("x", out));
}

TEST_F(PresetStore, TheFirstSaveRecreatesAMissingPresetsFolder) {
  // The Presets folder disappears after construction; listing then yields an empty list instead of
  // failing.
  std::filesystem::remove(PresetsDir());
  EXPECT_TRUE(store.getPresetList().empty());
  ASSERT_TRUE(store.savePreset("Back", PresetData{}));
  EXPECT_EQ(store.getPresetList(), std::vector<std::string>{"Back"});
}

// Only entries ending in exactly ".json" with a non-empty stem are listed, so UPPER.JSON,
// notes.txt, x.json.bak and ".json" are skipped; folders and fifos are listed by stem.
TEST_F(PresetStore, ListingTakesTheNameMemberElseTheStem) {
  WriteBytes(FileIn("member.json"), R"({"name":"From Member","params":{}})");
  WriteBytes(FileIn("broken.json"), "{not json");
  WriteBytes(FileIn("array.json"), R"([{"name":"no"}])");
  WriteBytes(FileIn("number.json"), R"({"name":5})");
  WriteBytes(FileIn("emptyname.json"), R"({"name":""})");
  WriteBytes(FileIn("overflow.json"), R"({"name":"Overflow","x":1e400})");
  WriteBytes(FileIn("comment.json"), "{\"name\":\"C\"} // note");
  WriteBytes(FileIn("a.json"), "{}");
  WriteBytes(FileIn(".json"), R"({"name":"Hidden"})");
  WriteBytes(FileIn("UPPER.JSON"), R"({"name":"Upper"})");
  WriteBytes(FileIn("notes.txt"), R"({"name":"Text"})");
  WriteBytes(FileIn("x.json.bak"), R"({"name":"Backup"})");
  WriteBytes(FileIn("dup1.json"), R"({"name":"Dup"})");
  WriteBytes(FileIn("dup2.json"), R"({"name":"Dup"})");
  // Valid JSON padded to over 1 MiB; it is listed under its stem "big", not its member "Big".
  WriteBytes(FileIn("big.json"), R"({"name":"Big"})" + std::string(1 << 20, ' '));
  ASSERT_EQ(::mkdir(FileIn("folder.json").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(FileIn("fifo.json").c_str(), 0644), 0);

  // Sorted ignoring case; "" comes from emptyname.json's empty member; "Dup" from two files
  // appears once; a non-object root, a non-string name, number overflow and a trailing comment all
  // fall back to the stem.
  EXPECT_EQ(store.getPresetList(),
            (std::vector<std::string>{"", "a", "array", "big", "broken", "comment", "Dup", "fifo",
                                      "folder", "From Member", "number", "overflow"}));
}

TEST_F(PresetStore, ListingSortsIgnoringAsciiCaseThenByBytes) {
  const std::vector<std::string> names = {
      "beta",    "Alpha", "alpha", "Beta", "Studio: B", "Studio: A", "room",  "Room: Z",
      "Room: A", "ab",    "abc",   "Ab",   "[x",        "_y",        "Zebra", "\xC3\xA9t\xC3\xA9",
      "zz",      "ABC"};
  int n = 0;
  for (const std::string& name : names) {
    // The files are named f0.json, f1.json and so on, so every listed name comes from the "name"
    // member written here.
    WriteBytes(FileIn("f" + std::to_string(n++) + ".json"), nlohmann::json{{"name", name}}.dump());
  }
  // '[' (0x5B) and '_' (0x5F) sort before letters, which compare as lower case (0x61..);
  // equal-but-case names put the upper case first; a prefix comes first; UTF-8 bytes last.
  EXPECT_EQ(store.getPresetList(),
            (std::vector<std::string>{"[x", "_y", "Ab", "ab", "ABC", "abc", "Alpha", "alpha",
                                      "Beta", "beta", "room", "Room: A", "Room: Z", "Studio: A",
                                      "Studio: B", "Zebra", "zz", "\xC3\xA9t\xC3\xA9"}));
}

// A load that fails to parse returns false and leaves the record untouched; any parsed document
// returns true and sets the name.
TEST_F(PresetStore, LoadReadsNumbersOfTheParamsObject) {
  struct Case {
    const char* what;
    std::string fileBytes;  // empty: no file
    bool result;
    std::map<std::string, double> params;  // after the load, starting from {keep: 7}
  };
  const std::map<std::string, double> keep = {{"keep", 7.0}};
  // Parameters are merged: numbers under "params" overwrite or add keys, while other value types
  // and a missing or non-object params leave the rest, so "keep" stays 7 unless the file sets it.
  const Case cases[] = {
      {"missing file", "", false, keep},
      {"invalid JSON", "{\"params\":", false, keep},
      {"trailing text", "{} x", false, keep},
      {"comment", "{\"params\":{\"a\":1}} /* c */", false, keep},
      {"number overflow", R"({"params":{"roomWidth":1e400}})", false, keep},
      {"root array", "[1,2,3]", true, keep},
      {"root null", "null", true, keep},
      {"no params", R"({"name":"x","roomWidth":5})", true, keep},
      {"params not an object", R"({"params":[1,2]})", true, keep},
      {"mixed values",
       R"({"params":{"a":1,"b":2.5,"c":true,"d":"5","e":null,"f":[1],"g":{},"h":-3,)"
       R"("i":18446744073709551615,"keep":0.5}})",
       true,
       {{"a", 1.0}, {"b", 2.5}, {"h", -3.0}, {"i", 18446744073709551615.0}, {"keep", 0.5}}},
      {"any layout, other members",
       " \n{ \"extra\" : [ ] ,\n \"params\" : { \"roomWidth\" : 190 } , \"name\" : 1 }\n",
       true,
       {{"keep", 7.0}, {"roomWidth", 190.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case's file is removed first, so an empty fileBytes really means no file.
    std::filesystem::remove(FileIn("P.json"));
    if (!c.fileBytes.empty()) WriteBytes(FileIn("P.json"), c.fileBytes);
    PresetData out;
    out.name = "before";
    out.params = keep;
    EXPECT_EQ(store.loadPreset("P", out), c.result);
    // On success the name is always the requested one, even when the file's "name" member is 1.
    EXPECT_EQ(out.name, c.result ? "P" : "before");
    EXPECT_EQ(out.params, c.params);
  }
}

TEST_F(PresetStore, LoadUsesTheRequestedNameNotTheFilesName) {
  WriteBytes(FileIn("stem.json"), R"({"params":{"dryWet":10}})");
  PresetData out;
  ASSERT_TRUE(store.loadPreset("stem", out));
  EXPECT_EQ(out.name, "stem");
  // A fifo named like a preset must fail to load rather than being read.
  ASSERT_TRUE(::mkfifo(FileIn("fifo.json").c_str(), 0644) == 0);
  EXPECT_FALSE(store.loadPreset("fifo", out));
}

// Every listed name loads, also when the file holding it carries another name (a copy made in a
// file manager), and a name held by several files is listed once and loads one of them.
TEST_F(PresetStore, EveryListedNameLoadsTheFileThatHoldsIt) {
  struct File {
    const char* fileName;
    const char* name;  // nullptr: no "name" member
    double dryWet;
  };
  const File files[] = {
      {"My Room (copy).json", "My Room", 1},  // the only file holding "My Room"
      {"Twice b.json", "Twice", 2},           // two copies, none named after the preset:
      {"Twice a.json", "Twice", 3},           //   the first in file-name order
      {"Own.json", "Own", 4},                 // named after the preset it holds: first choice
      {"Other Own.json", "Own", 5},
      {"Moved.json", "Elsewhere", 6},  // "Moved" is listed nowhere...
      {"a_b.json", "a:b", 7},          // "a?b" is listed nowhere: its own file
      {"Plain.json", nullptr, 8},      // listed under its stem
  };
  for (const File& f : files) {
    nlohmann::json doc = {{"params", {{"dryWet", f.dryWet}}}};
    if (f.name) doc["name"] = f.name;
    WriteBytes(FileIn(f.fileName), doc.dump());
  }
  // "Moved" and "a?b" are absent: their files are listed under the names they hold.
  EXPECT_EQ(store.getPresetList(),
            (std::vector<std::string>{"a:b", "Elsewhere", "My Room", "Own", "Plain", "Twice"}));
  // Order of preference: a file named after the preset that also holds it, then the holding files
  // in file-name order, then the name's own mapped file whatever it holds.
  const std::pair<const char*, double> loads[] = {
      {"My Room", 1},   {"Twice", 3}, {"Own", 4},
      {"Elsewhere", 6}, {"Moved", 6},  // ...but its own file still loads by that name, as before
      {"a:b", 7},       {"a?b", 7},   {"Plain", 8},
  };
  for (const auto& [name, dryWet] : loads) {
    PresetData out;
    ASSERT_TRUE(store.loadPreset(name, out)) << name;
    EXPECT_EQ(out.name, name);
    EXPECT_EQ(out.getParam("dryWet", -1), dryWet) << name;
  }
  PresetData out;
  EXPECT_FALSE(store.loadPreset("Nobody", out));
}

// Both calls report failure on a name with no file.
TEST_F(PresetStore, DeleteAndExistsReportTheSystemCall) {
  EXPECT_FALSE(store.presetExists("Gone"));
  EXPECT_FALSE(store.deletePreset("Gone"));
  ASSERT_TRUE(store.savePreset("Gone", PresetData{}));
  EXPECT_TRUE(store.presetExists("Gone"));
  EXPECT_TRUE(store.deletePreset("Gone"));
  EXPECT_FALSE(store.presetExists("Gone"));

  // Only files are removed: an empty folder carrying a preset's file name stays.
  ASSERT_EQ(::mkdir(FileIn("Dir.json").c_str(), 0755), 0);
  // Deleting reports false and keeps the folder.
  EXPECT_FALSE(store.deletePreset("Dir"));
  EXPECT_TRUE(std::filesystem::is_directory(FileIn("Dir.json")));
}

// Two plug-in instances (two stores over one folder) write the same preset
// while a third lists and loads it: every read sees one whole file.
TEST(PresetManagerThreading, ConcurrentSavesNeverExposeAPartialFile) {
  TempFolder settings;
  PresetManager first(settings.Path()), second(settings.Path()), reader(settings.Path());
  PresetData a, b;
  // 47 keys make each file many lines long, and a and b differ on every key, so any mix of the two
  // writes would match neither record.
  for (int i = 0; i < 47; ++i) {
    a.setParam("key" + std::to_string(i), i);
    b.setParam("key" + std::to_string(i), 1000.5 + i);
  }
  ASSERT_TRUE(first.savePreset("Shared", a));

  std::atomic<bool> failed{false};
  auto writer = [&failed](PresetManager& store, const PresetData& data) {
    for (int i = 0; i < 200; ++i) {
      if (!store.savePreset("Shared", data)) failed = true;
    }
  };
  // Two stores save different records to the same name at once while this thread reads through a
  // third store.
  std::thread t1(writer, std::ref(first), std::cref(a));
  std::thread t2(writer, std::ref(second), std::cref(b));
  int reads = 0;
  for (; reads < 300; ++reads) {
    PresetData out;
    ASSERT_TRUE(reader.loadPreset("Shared", out));
    // Each read must equal one whole record, never a blend of both.
    ASSERT_TRUE(out.params == a.params || out.params == b.params);
    // Listing during the writes must never show a temporary file or a second name.
    ASSERT_EQ(reader.getPresetList(), std::vector<std::string>{"Shared"});
  }
  t1.join();
  t2.join();
  EXPECT_FALSE(failed);
  // After both writers finish, only the one preset file is left in the folder.
  EXPECT_EQ(FolderEntries(settings / "Presets"), std::vector<std::string>{"Shared.json"});
}

// Two instances save, at the same moment, two names that share one file ("R: x" and "R* x"):
// exactly one of them is saved and reported, and the file holds that one.
TEST(PresetManagerThreading, CollidingNamesSavedAtOnceSaveExactlyOne) {
  TempFolder settings;
  PresetManager first(settings.Path()), second(settings.Path());
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    // Each round starts without the shared file R_ x.json, so both saves race to create it.
    std::filesystem::remove(settings / "Presets/R_ x.json");
    std::atomic<int> ready{0};
    bool firstSaved = false;
    // The counter is a spin barrier: neither save starts until both threads have arrived, which
    // maximizes overlap.
    auto save = [&ready](PresetManager& store, const char* name, bool& saved) {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      saved = store.savePreset(name, PresetData{});
    };
    std::thread other(save, std::ref(first), "R: x", std::ref(firstSaved));
    bool secondSaved = false;
    save(second, "R* x", secondSaved);
    other.join();
    // Exactly one save succeeds; the other sees a file holding another name and is refused.
    ASSERT_NE(firstSaved, secondSaved);
    EXPECT_EQ(first.getPresetList(), std::vector<std::string>{firstSaved ? "R: x" : "R* x"});
  }
}

TEST(PresetData, GetSetAndHasParam) {
  PresetData record;
  EXPECT_TRUE(record.name.empty());
  EXPECT_TRUE(record.params.empty());
  EXPECT_EQ(record.getParam("roomWidth", -2.5), -2.5);
  EXPECT_FALSE(record.hasParam("roomWidth"));
  // setParam keeps any double with no range check, and a second set overwrites the same key.
  record.setParam("roomWidth", 190);  // out-of-range values are kept
  record.setParam("roomWidth", 150);
  EXPECT_EQ(record.params.size(), 1u);
  EXPECT_EQ(record.getParam("roomWidth", 0), 150.0);
  EXPECT_TRUE(record.hasParam("roomWidth"));
  // Keys compare case-sensitively: "RoomWidth" is a different key and yields the default.
  EXPECT_FALSE(record.hasParam("RoomWidth"));
  EXPECT_EQ(record.getParam("RoomWidth", 0.0), 0.0);
}

}  // namespace
