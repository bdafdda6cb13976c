#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "JsonFile.h"
#include "NestedJson.h"
#include "TempFolder.h"

namespace {

using tarvik::test::FolderEntries;
using tarvik::test::ReadBytes;
using tarvik::test::TempFolder;
using tarvik::test::WriteBytes;

TEST(ParseJson, AcceptsStrictJsonOnlyAndNeverThrows) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {R"({"a":1})", true},
      {" [1, 2.5, \"x\"] \n", true},
      {"null", true},
      {"", false},
      {"   ", false},
      {R"({"a":1} x)", false},        // content after the document
      {R"({"a":1} {"b":2})", false},  // two documents
      {"/* c */ {\"a\":1}", false},   // comments are not JSON
      {"{\"a\":1 // c\n}", false},
      {R"({"a":1e400})", false},  // number overflow: out_of_range, not parse_error
      {R"({"a":-1e400})", false},
      {R"({"a":})", false},
      {"{\"a\":\"\xff\"}", false},  // invalid UTF-8 inside a string
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tarvik::ParseJson(c.text).has_value(), c.valid) << c.text;
  }
}

TEST(ParseJson, RefusesTextsNestedDeeperThan64LevelsWithOneLineEach) {
  using tarvik::test::NestedArrays;
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {R"({"params":{},"x":)" + NestedArrays(63, "1") + "}", true},
      {R"({"params":{},"x":)" + NestedArrays(64, "1") + "}", false},
      {NestedArrays(100000), false},
      {R"({"name":")" + std::string(100000, '[') + R"("})", true},  // brackets in a string
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(tarvik::ParseJson(c.text).has_value(), c.valid) << c.text.substr(0, 80);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              c.valid ? "" : "Refused a JSON text nested deeper than 64 levels\n");
  }
}

TEST(DumpJson, WritesRawUtf8AndRefusesInvalidText) {
  nlohmann::json value = {{"b", "\xC3\xA4\xE2\x82\xAC"}, {"a", 1}};
  EXPECT_EQ(tarvik::DumpJson(value),
            std::optional<std::string>("{\"a\":1,\"b\":\"\xC3\xA4\xE2\x82\xAC\"}"));
  EXPECT_EQ(tarvik::DumpJson(value, 2),
            std::optional<std::string>("{\n  \"a\": 1,\n  \"b\": \"\xC3\xA4\xE2\x82\xAC\"\n}"));

  EXPECT_FALSE(tarvik::DumpJson(nlohmann::json{{"name", "caf\xE9"}}));
  EXPECT_FALSE(tarvik::DumpJson(nlohmann::json{{"caf\xE9", 1}}));
}

TEST(IsValidUtf8, AgreesWithTheJsonWriter) {
  const std::string cases[] = {
      "",
      "plain ASCII",
      "\xC3\xA9",              // é
      "\xE2\x82\xAC",          // €
      "\xF0\x9F\x8E\xB5",      // U+1F3B5
      "\xF4\x8F\xBF\xBF",      // U+10FFFF
      "caf\xE9",               // Latin-1 é
      "\xC0\xAF",              // overlong /
      "\xE0\x80\xAF",          // overlong /
      "\xED\xA0\x80",          // surrogate
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "\xE2\x82",              // cut short
      "\x80",                  // stray trail byte
      "\xF8\x88\x80\x80\x80",  // five-byte form
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(tarvik::IsValidUtf8(text), tarvik::DumpJson(nlohmann::json(text)).has_value())
        << ::testing::PrintToString(text);
  }
  EXPECT_TRUE(tarvik::IsValidUtf8("\xC3\xA9"));
  EXPECT_FALSE(tarvik::IsValidUtf8("caf\xE9"));
}

TEST(ReadSmallFile, ReadsRegularFilesUpToTheLimitOnly) {
  TempFolder folder;
  WriteBytes(folder / "small.json", std::string("ab\0c", 4));
  EXPECT_EQ(tarvik::ReadSmallFile(folder / "small.json"),
            std::optional<std::string>(std::string("ab\0c", 4)));

  WriteBytes(folder / "empty.json", "");
  EXPECT_EQ(tarvik::ReadSmallFile(folder / "empty.json"), std::optional<std::string>(""));

  WriteBytes(folder / "limit.json", std::string(tarvik::kMaxJsonFileBytes, 'x'));
  EXPECT_TRUE(tarvik::ReadSmallFile(folder / "limit.json"));
  WriteBytes(folder / "large.json", std::string(tarvik::kMaxJsonFileBytes + 1, 'x'));
  EXPECT_FALSE(tarvik::ReadSmallFile(folder / "large.json"));
  EXPECT_FALSE(tarvik::ReadSmallFile(folder / "small.json", 3));

  EXPECT_FALSE(tarvik::ReadSmallFile(folder / "missing.json"));
  EXPECT_FALSE(tarvik::ReadSmallFile(folder / std::string("small.json\0x", 12)));
  ASSERT_EQ(::mkdir((folder / "dir.json").c_str(), 0755), 0);
  EXPECT_FALSE(tarvik::ReadSmallFile(folder / "dir.json"));
  // A FIFO without a writer would block a plain open for reading forever.
  ASSERT_EQ(::mkfifo((folder / "fifo.json").c_str(), 0644), 0);
  EXPECT_FALSE(tarvik::ReadSmallFile(folder / "fifo.json"));
}

TEST(WriteFileAtomically, CreatesAndReplacesFilesAndLeavesNoTemporaryFile) {
  TempFolder folder;
  const std::string path = folder / "x.json";
  ASSERT_TRUE(tarvik::WriteFileAtomically(path, "first"));
  EXPECT_EQ(ReadBytes(path), std::optional<std::string>("first"));
  ASSERT_TRUE(tarvik::WriteFileAtomically(path, std::string("se\0cond", 7)));
  EXPECT_EQ(ReadBytes(path), std::optional<std::string>(std::string("se\0cond", 7)));
  ASSERT_TRUE(tarvik::WriteFileAtomically(path, ""));
  EXPECT_EQ(ReadBytes(path), std::optional<std::string>(""));
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"x.json"});
}

TEST(WriteFileAtomically, NewFilesFollowTheUmask) {
  TempFolder folder;
  const mode_t old = ::umask(027);
  const bool ok = tarvik::WriteFileAtomically(folder / "m.json", "x");
  ::umask(old);
  ASSERT_TRUE(ok);
  struct stat st {};
  ASSERT_EQ(::stat((folder / "m.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(WriteFileAtomically, FailuresKeepTheOldFile) {
  TempFolder folder;
  // The target is a folder: the rename fails, the folder stays, no temporary file remains.
  ASSERT_EQ(::mkdir((folder / "d.json").c_str(), 0755), 0);
  EXPECT_FALSE(tarvik::WriteFileAtomically(folder / "d.json", "x"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "d.json"));
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"d.json"});

  // The folder does not exist.
  EXPECT_FALSE(tarvik::WriteFileAtomically(folder / "none/x.json", "x"));
  EXPECT_FALSE(std::filesystem::exists(folder / "none"));

  // A path holding NUL would name a different file.
  EXPECT_FALSE(tarvik::WriteFileAtomically(folder / std::string("a\0b", 3), "x"));
  EXPECT_FALSE(tarvik::WriteFileAtomically("", "x"));
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"d.json"});
}

TEST(WriteFileAtomically, AFailingWriteKeepsTheOldFileByteIdentical) {
  TempFolder folder;
  const std::string path = folder / "keep.json";
  WriteBytes(path, "old contents");

  // A file size limit makes the write fail part way (like a full disk).
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = tarvik::WriteFileAtomically(path, std::string(4096, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldSignal);

  EXPECT_FALSE(ok);
  EXPECT_EQ(ReadBytes(path), std::optional<std::string>("old contents"));
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"keep.json"});
}

// What a signal handler removes before the process ends: exactly the temporary files still
// being written, never a finished file nor anything later placed at a finished one's name.
TEST(TemporaryFile, SignalCleanUpRemovesOnlyFilesStillBeingWritten) {
  TempFolder folder;
  tarvik::TemporaryFile finished, preset, render;
  ASSERT_TRUE(finished.Create(folder / "done.json"));
  const std::string finishedTemp = finished.Path();
  ASSERT_TRUE(finished.CloseAndRenameTo(folder / "done.json"));
  WriteBytes(finishedTemp, "someone else's");
  {
    tarvik::TemporaryFile abandoned;
    ASSERT_TRUE(abandoned.Create(folder / "gone.json"));
  }
  ASSERT_TRUE(preset.Create(folder / "Studio_ A.json"));
  ASSERT_TRUE(render.Create(folder / (std::string(251, 'n') + ".wav")));
  for (const std::string& path : {preset.Path(), render.Path()}) {
    // Hidden, short whatever the target's name, and never a name the preset listing reads.
    EXPECT_EQ(path.rfind(folder / ".tarvik-", 0), 0u) << path;
    EXPECT_LT(path.size() - folder.Path().size(), 40u) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".tmp") << path;
  }
  ASSERT_EQ(FolderEntries(folder.Path()).size(), 4u);

  tarvik::RemoveTemporaryFilesOnSignal();
  const std::string finishedName = finishedTemp.substr(folder.Path().size() + 1);
  EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{finishedName, "done.json"}));
}

// A process that no longer runs (killed while writing) left temporary files: the next write in
// that folder removes them, and nothing of a running process nor any other file.
TEST(TemporaryFile, AWriteRemovesTheTemporaryFilesOfProcessesThatAreGone) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // reaped: its pid now names no process
  const std::string gone = std::to_string(child);
  const std::string self = std::to_string(::getpid());

  TempFolder folder;
  const std::vector<std::string> removed = {".tarvik-" + gone + "-0.tmp",
                                            ".tarvik-" + gone + "-17.tmp"};
  const std::vector<std::string> kept = {".tarvik-" + self + "-999.tmp",  // this process's own
                                         ".tarvik-1-0.tmp",  // a running process (init)
                                         ".tarvik-" + gone + "-x.tmp",
                                         ".tarvik-" + gone + "-.tmp",
                                         ".tarvik--1.tmp",
                                         ".tarvik-" + gone + "-1.TMP",
                                         ".tarvik-" + gone + "-1.tmp.json",
                                         "x.tarvik-" + gone + "-1.tmp",
                                         ".tarvik-0-1.tmp",
                                         ".tarvik-+" + gone + "-1.tmp",
                                         "Studio_ A.json"};
  for (const std::string& name : removed) WriteBytes(folder / name, "half");
  for (const std::string& name : kept) WriteBytes(folder / name, "keep");
  // Only plain files go: a folder of that name stays.
  const std::string folderNamed = ".tarvik-" + gone + "-5.tmp";
  ASSERT_EQ(::mkdir((folder / folderNamed).c_str(), 0755), 0);

  ASSERT_TRUE(tarvik::WriteFileAtomically(folder / "new.json", "{}"));
  std::vector<std::string> expected = kept;
  expected.push_back(folderNamed);
  expected.push_back("new.json");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderEntries(folder.Path()), expected);
}

TEST(CreateDirectoryIfMissing, CreatesOneLevelWithTheUmaskAndKeepsExistingModes) {
  TempFolder folder;
  const mode_t old = ::umask(022);
  tarvik::CreateDirectoryIfMissing(folder / "settings");
  tarvik::CreateDirectoryIfMissing(folder / "a/b");  // the parent is missing: nothing happens
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((folder / "settings").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(std::filesystem::exists(folder / "a"));

  // An existing folder is left as it is, never opened up to 0777.
  ASSERT_EQ(::chmod((folder / "settings").c_str(), 0500), 0);
  tarvik::CreateDirectoryIfMissing(folder / "settings");
  ASSERT_EQ(::stat((folder / "settings").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0500u);
}

}  // namespace
