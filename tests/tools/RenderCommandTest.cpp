// tarvik-render as a user runs it: the built binary in a child process, with its own settings
// folder (XDG_DATA_HOME) in a fresh temporary folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "TempDir.h"
#include "tools/render/AudioFile.h"

extern char** environ;

namespace tarvik::render {
namespace {

using test::TempDir;

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RenderCommand : public ::testing::Test {
 protected:
  // Runs tarvik-render in `work` with `args`, its settings folder inside `home`.
  RunResult Run(const std::vector<std::string>& args) {
    const std::string outPath = mScratch / "stdout";
    const std::string errPath = mScratch / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addchdir_np(&actions, mWork.Path().c_str());

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("XDG_DATA_HOME=", 0) == 0 || entry.rfind("HOME=", 0) == 0) continue;
      env.push_back(entry);
    }
    env.push_back("XDG_DATA_HOME=" + mHome / "data");
    env.push_back("HOME=" + mHome.Path());

    std::vector<std::string> argv = {TARVIK_RENDER_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp, envp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    RunResult result;
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << argp[0];
    if (rc != 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
  }

  TempDir mWork;     // the working folder: inputs and outputs
  TempDir mHome;     // the settings folder's parent
  TempDir mScratch;  // captured output streams
};

TEST_F(RenderCommand, HelpListsTheOptions) {
  const RunResult r = Run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Usage: tarvik-render [options] [INPUT] OUTPUT"), std::string::npos);
  EXPECT_NE(r.out.find("--list-presets"), std::string::npos);
  EXPECT_TRUE(r.err.empty());
}

TEST_F(RenderCommand, ListParamsShowsAll47) {
  const RunResult r = Run({"--list-params"});
  EXPECT_EQ(r.exitCode, 0);
  std::istringstream lines(r.out);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) ++count;
  EXPECT_EQ(count, 48);  // a heading and 47 parameters
  EXPECT_NE(r.out.find("Room Width"), std::string::npos);
  EXPECT_NE(r.out.find("roomWidth"), std::string::npos);
  EXPECT_NE(r.out.find("2 to 100 m"), std::string::npos);
  EXPECT_NE(r.out.find("0 Stereo Mics, 1 Binaural"), std::string::npos);
}

TEST_F(RenderCommand, EveryErrorExitsTwoWithOneLineAndLeavesNoOutput) {
  { std::ofstream(mWork / "garbage.wav") << "not audio"; }
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"missing input", {"missing.wav", "out.wav"}, "cannot read input 'missing.wav'"},
      {"unreadable input", {"garbage.wav", "out.wav"}, "cannot read input 'garbage.wav'"},
      {"unknown parameter",
       {"--set", "Room Widht=10", "out.wav"},
       "unknown parameter 'Room Widht' (closest: 'Room Width'"},
      {"value out of range",
       {"--set", "Room Width=150", "out.wav"},
       "bad value for Room Width: 150 is outside 2 to 100 m"},
      {"value not a number", {"--set", "dryWet=half", "out.wav"}, "bad value for dryWet"},
      {"output folder missing", {"no/such/folder/out.wav"}, "cannot write output"},
      {"output format unknown", {"out.mp3"}, "unknown format '.mp3'"},
      {"bad option", {"--loud", "out.wav"}, "unknown option --loud"},
      {"no output", {}, "no output file given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(mWork.Entries(), std::vector<std::string>{"garbage.wav"});
  }
}

}  // namespace
}  // namespace tarvik::render
