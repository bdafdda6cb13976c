// tarvik-render as a user runs it: the built binary in a child process, with its own settings
// folder (XDG_DATA_HOME) in a fresh temporary folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "TempFolder.h"
#include "plugin/PresetManager.h"
#include "tools/render/AudioFile.h"
#include "tools/render/DemoSignal.h"

extern char** environ;

namespace tarvik::render {
namespace {

using tarvik::test::TempFolder;

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

class RenderCommand : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(DataHome()); }

  std::string DataHome() const { return mHome / "data"; }
  std::string PresetFolder() const { return DataHome() + "/TarvikRumoraMK2/Presets"; }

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
    env.push_back("XDG_DATA_HOME=" + DataHome());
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

  TempFolder mWork;     // the working folder: inputs and outputs
  TempFolder mHome;     // the settings folder's parent
  TempFolder mScratch;  // captured output streams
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
  std::filesystem::create_directories(PresetFolder());
  { std::ofstream(PresetFolder() + "/Broken.json") << "{ not json"; }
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
      {"output below a file", {"garbage.wav/out.wav"}, "cannot write output"},
      {"unknown preset",
       {"--preset", "Hall: Castel", "out.wav"},
       "unknown preset 'Hall: Castel' (closest: 'Hall: Castle'"},
      {"unreadable preset", {"--preset", "Broken", "out.wav"}, "cannot read preset 'Broken'"},
      {"preset in the wrong case",
       {"--preset", "hall: castle", "out.wav"},
       "unknown preset 'hall: castle' (closest: 'Hall: Castle'"},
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

TEST_F(RenderCommand, DemoRendersThroughThePluginDefaults) {
  const RunResult r = Run({"demo-out.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  // One summary line naming where it wrote, the length, the peak and the speed.
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines[0].rfind("wrote " + mWork / "demo-out.wav" + ": ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" s, stereo, 48000 Hz, peak "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" dBFS, "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("x real time"), std::string::npos) << lines[0];
  EXPECT_EQ(mWork.Entries(), std::vector<std::string>{"demo-out.wav"});

  AudioBuffer out;
  std::string error;
  ASSERT_TRUE(ReadAudioFile(mWork / "demo-out.wav", out, error)) << error;
  const AudioBuffer dry = MakeDemoSignal();
  EXPECT_EQ(out.sampleRate, dry.sampleRate);
  ASSERT_EQ(out.Channels(), 2);
  EXPECT_GT(out.Frames(), dry.Frames()) << "the room's tail follows the demo";
  EXPECT_LE(out.Frames(), dry.Frames() + 10 * dry.sampleRate);
  // The reverb is mixed in: the output is not the dry demo.
  double difference = 0.0;
  for (int c = 0; c < 2; ++c) {
    for (int64_t i = 0; i < dry.Frames(); ++i) {
      difference = std::max(difference, std::abs(out.data[c][i] - dry.data[c][i]));
    }
  }
  EXPECT_GT(difference, 0.01);
}

TEST_F(RenderCommand, TheSameCommandTwiceGivesIdenticalFiles) {
  AudioBuffer click;
  click.sampleRate = 44100;
  click.data.assign(1, std::vector<double>(22050, 0.0));
  for (int i = 0; i < 22050; i += 5000) click.data[0][i] = 0.8;
  {
    AudioFileWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(mWork / "in.flac", 1, 44100, error)) << error;
    const double* in[] = {click.data[0].data()};
    ASSERT_TRUE(writer.Write(in, 22050, error)) << error;
    ASSERT_TRUE(writer.Commit(error)) << error;
  }
  const std::vector<std::string> common = {
      "--preset",         "Room: Bathroom", "--set", "Source 0 X=20", "--set",
      "micRPositionY=80", "--block",        "100",   "--tail",        "0.25",
      "in.flac"};
  auto first = common;
  first.push_back("first.wav");
  auto second = common;
  second.push_back("second.wav");
  const RunResult a = Run(first);
  ASSERT_EQ(a.exitCode, 0) << a.err;
  const RunResult b = Run(second);
  ASSERT_EQ(b.exitCode, 0) << b.err;
  AudioBuffer out;
  std::string error;
  ASSERT_TRUE(ReadAudioFile(mWork / "first.wav", out, error)) << error;
  EXPECT_EQ(out.Channels(), 2) << "a mono input renders to stereo";
  EXPECT_EQ(out.sampleRate, 44100);
  EXPECT_EQ(out.Frames(), 22050 + 11025) << "the input and a tail of exactly 0.25 s";
  const std::string bytesA = ReadFile(mWork / "first.wav");
  EXPECT_TRUE(bytesA == ReadFile(mWork / "second.wav"));

  // A different setting gives a different file, so the settings did arrive.
  auto third = common;
  third[3] = "Source 0 X=80";
  third.push_back("third.wav");
  ASSERT_EQ(Run(third).exitCode, 0);
  EXPECT_FALSE(bytesA == ReadFile(mWork / "third.wav"));
}

TEST_F(RenderCommand, ListsFactoryAndUserPresetsInTheStoresOrder) {
  std::filesystem::create_directories(PresetFolder());
  { std::ofstream(PresetFolder() + "/my room.json") << R"({"name": "my room", "params": {}})"; }
  { std::ofstream(PresetFolder() + "/Hall_ Zebra.json") << "not json"; }
  const RunResult r = Run({"--list-presets"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto listed = Lines(r.out);
  EXPECT_EQ(listed.size(), 33u);
  PresetManager store(DataHome() + "/TarvikRumoraMK2");
  EXPECT_EQ(listed, store.getPresetList());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Hall: Castle"), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "my room"), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Hall_ Zebra"), listed.end());
}

TEST_F(RenderCommand, AUserPresetIsApplied) {
  // Dry/Wet 0 in a user preset: the output is the dry demo; every other key takes its minimum.
  std::filesystem::create_directories(PresetFolder());
  {
    std::ofstream(PresetFolder() + "/Dry.json")
        << R"({"name": "Dry", "params": {"dryWet": 0.0, "roomWidth": 7.0}})";
  }
  const RunResult r = Run({"--preset", "Dry", "--tail", "0", "out.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  AudioBuffer out;
  std::string error;
  ASSERT_TRUE(ReadAudioFile(mWork / "out.wav", out, error)) << error;
  const AudioBuffer dry = MakeDemoSignal();
  ASSERT_EQ(out.Frames(), dry.Frames());
  for (int c = 0; c < 2; ++c) {
    for (int64_t i = 0; i < dry.Frames(); ++i) {
      ASSERT_NEAR(out.data[c][i], dry.data[c][i], 1e-4) << c << " " << i;
    }
  }
}

TEST_F(RenderCommand, NonFiniteInputSamplesAreRenderedAsSilence) {
  std::vector<double> left(4800, 0.1), right(4800, -0.1);
  left[10] = std::numeric_limits<double>::quiet_NaN();
  right[20] = std::numeric_limits<double>::infinity();
  left[4000] = -std::numeric_limits<double>::infinity();
  {
    AudioFileWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(mWork / "damaged.wav", 2, 48000, error)) << error;
    const double* in[] = {left.data(), right.data()};
    ASSERT_TRUE(writer.Write(in, 4800, error)) << error;
    ASSERT_TRUE(writer.Commit(error)) << error;
  }
  const RunResult r = Run({"--tail", "0.1", "damaged.wav", "out.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("warning: 3 input samples were not finite"), std::string::npos) << r.err;
  AudioBuffer out;
  std::string error;
  ASSERT_TRUE(ReadAudioFile(mWork / "out.wav", out, error)) << error;
  ASSERT_EQ(out.Frames(), 4800 + 4800);
  for (const auto& channel : out.data) {
    for (double s : channel) ASSERT_TRUE(std::isfinite(s));
  }
}

}  // namespace
}  // namespace tarvik::render
