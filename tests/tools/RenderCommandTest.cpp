// tarvik-render as a user runs it: the built binary in a child process, with its own settings
// folder (XDG_DATA_HOME) in a fresh temporary folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <thread>

#include "TempFolder.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PresetManager.h"
#include "plugin/SettingsLock.h"
#include "tests/tools/AudioFixtures.h"
#include "tools/render/AudioFile.h"
#include "tools/render/DemoSignal.h"
#include "tools/render/TerminalText.h"

extern char** environ;

namespace tarvik::render {
namespace {

using tarvik::test::TempFolder;
using tarvik::test::WriteBytes;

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

// Writes `frames` frames of `value` (mono, 32-bit float) as an input file.
void WriteInput(const std::string& path, int rate, int64_t frames, double value) {
  const std::vector<double> samples(static_cast<size_t>(frames), value);
  AudioFileWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, 1, rate, frames, error)) << error;
  const double* in[] = {samples.data()};
  ASSERT_TRUE(writer.Write(in, frames, error)) << error;
  ASSERT_TRUE(writer.Commit(error)) << error;
}

// The factory presets in the order the store lists them.
std::vector<std::string> FactoryNamesInListOrder() {
  std::vector<std::string> names;
  for (const PresetData& record : FactoryPresets::getPresets()) names.push_back(record.name);
  std::sort(names.begin(), names.end(), PresetListOrder);
  return names;
}

class RenderCommand : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(DataHome()); }

  std::string DataHome() const { return mHome / "data"; }
  std::string PresetFolder() const { return DataHome() + "/TarvikRumoraMK2/Presets"; }

  // Starts tarvik-render in `work` with `args`, its settings folder inside `home` (or
  // `dataHome`). A `shellPrefix` runs in a shell before it (to set limits with ulimit).
  pid_t Start(const std::vector<std::string>& args, const std::string& shellPrefix = "",
              const std::string& dataHome = "") {
    // Pipes, not files: a file size limit set for the tool must not cut what it prints.
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe";
      return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, mWork.Path().c_str());

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("XDG_DATA_HOME=", 0) == 0 || entry.rfind("HOME=", 0) == 0) continue;
      env.push_back(entry);
    }
    env.push_back("XDG_DATA_HOME=" + (dataHome.empty() ? DataHome() : dataHome));
    env.push_back("HOME=" + mHome.Path());

    std::vector<std::string> argv;
    if (!shellPrefix.empty()) {
      argv = {"/bin/sh", "-c", shellPrefix + "; exec \"$0\" \"$@\""};
    }
    argv.push_back(TARVIK_RENDER_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp, envp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    mOut = outPipe[0];
    mErr = errPipe[0];
    EXPECT_EQ(rc, 0) << "cannot start " << argp[0];
    return rc == 0 ? pid : -1;
  }

  // Reads what a started tool prints until it closes both streams, then waits for it; a signal
  // that ended it gives 128 + its number.
  RunResult Finish(pid_t pid) {
    RunResult result;
    pollfd streams[2] = {{mOut, POLLIN, 0}, {mErr, POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
      if (poll(streams, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (streams[i].fd < 0 || streams[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = read(streams[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          texts[i]->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          close(streams[i].fd);
          streams[i].fd = -1;
        }
      }
    }
    mOut = mErr = -1;
    if (pid < 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
  }

  RunResult Run(const std::vector<std::string>& args, const std::string& shellPrefix = "",
                const std::string& dataHome = "") {
    return Finish(Start(args, shellPrefix, dataHome));
  }

  // Waits until the started tool has created its temporary output. False when it ended first
  // or a minute passed.
  bool WaitForTemporaryOutput(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& entry : mWork.Entries()) {
        if (entry.rfind(".tarvik-", 0) == 0) return true;
      }
      if (waitpid(pid, nullptr, WNOHANG) != 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  TempFolder mWork;  // the working folder: inputs and outputs
  TempFolder mHome;  // the settings folder's parent
  int mOut = -1;     // the started tool's standard output and error
  int mErr = -1;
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
  ASSERT_EQ(mkfifo((mWork / "fifo.wav").c_str(), 0644), 0);
  ASSERT_EQ(symlink("garbage.wav", (mWork / "link.wav").c_str()), 0);
  ASSERT_EQ(link((mWork / "garbage.wav").c_str(), (mWork / "hard.wav").c_str()), 0);
  WriteInput(mWork / "hi.wav", 768000, 100, 0.1);
  // A 1 s float file cut after 0.5 s, as a download that broke off leaves it.
  WriteInput(mWork / "cut.wav", 48000, 48000, 0.1);
  ASSERT_EQ(truncate((mWork / "cut.wav").c_str(),
                     std::filesystem::file_size(mWork / "cut.wav") - 24000 * 4),
            0);
  // An AU file cut short, a recording whose header never got its sizes, an Ogg file cut by
  // one byte.
  test::WriteWithLibsndfile(mWork / "cut.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 1, 4800);
  WriteBytes(mWork / "cut.au", test::CutBytes(ReadFile(mWork / "cut.au"), 2));
  test::WriteWithLibsndfile(mWork / "unfinished.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 4800);
  WriteBytes(mWork / "unfinished.wav",
             test::Patch(ReadFile(mWork / "unfinished.wav"), "data", 4, 0, 4, false));
  test::WriteWithLibsndfile(mWork / "cut.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 48000);
  WriteBytes(mWork / "cut.ogg", test::CutBytes(ReadFile(mWork / "cut.ogg"), 1));
  const std::vector<std::string> before = mWork.Entries();
  std::filesystem::create_directories(PresetFolder());
  { std::ofstream(PresetFolder() + "/Broken.json") << "{ not json"; }
  WriteBytes(PresetFolder() + "/evil.json", R"({"name":"line1\nline2\u001b]0;x\u0007"})");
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
      {"input is a FIFO",
       {"fifo.wav", "out.wav"},
       "cannot read input 'fifo.wav': not a regular file"},
      {"output is the input",
       {"garbage.wav", "garbage.wav"},
       "cannot write output 'garbage.wav': it is the input file"},
      {"output is the input by another path",
       {"garbage.wav", "./garbage.wav"},
       "cannot write output './garbage.wav': it is the input file"},
      {"output links to the input",
       {"garbage.wav", "link.wav"},
       "cannot write output 'link.wav': it is the input file"},
      {"output is a hard link of the input",
       {"hard.wav", "garbage.wav"},
       "cannot write output 'garbage.wav': it is the input file"},
      {"output name too long", {std::string(252, 'n') + ".wav"}, "cannot write output 'nnn"},
      {"AIFF past 4 GiB",
       {"--tail", "720", "hi.wav", "out.aiff"},
       "cannot write output 'out.aiff': the render may reach 4.1 GiB, more than the 4 GiB an AIFF"},
      // Outside text is printed with its control characters escaped.
      {"preset name with a line break", {"--preset", "a\nb", "out.wav"}, "unknown preset 'a\\nb'"},
      {"closest preset with control characters",
       {"--preset", "line1", "out.wav"},
       "unknown preset 'line1' (closest: 'line1\\nline2\\x1b]0;x\\x07')"},
      {"parameter name with an escape sequence",
       {"--set", "Room\x1b[2JWidth=3", "out.wav"},
       "unknown parameter 'Room\\x1b[2JWidth'"},
      {"layout with a terminal title sequence",
       {"--layout", "\x1b]0;x\x07", "out.wav"},
       "bad layout '\\x1b]0;x\\x07'"},
      {"input path with a line break",
       {"miss\ning.wav", "out.wav"},
       "cannot read input 'miss\\ning.wav'"},
      {"input path with a right-to-left override",
       {"\xE2\x80\xAE"
        "vaw.gnissim",
        "out.wav"},
       "cannot read input '\\u202evaw.gnissim'"},
      {"input cut short",
       {"cut.wav", "out.wav"},
       "cannot read input 'cut.wav': the file ended after 24000 of its 48000 frames (it is "
       "incomplete)"},
      {"AU input cut short",
       {"cut.au", "out.wav"},
       "cannot read input 'cut.au': the file ended after 4799 of its 4800 frames (it is "
       "incomplete)"},
      {"recording whose header announces no frames",
       {"unfinished.wav", "out.wav"},
       "cannot read input 'unfinished.wav': its header announces no frames, but 9600 bytes follow "
       "it (the recording was not finished)"},
      {"Ogg input cut short",
       {"cut.ogg", "out.wav"},
       "cannot read input 'cut.ogg': the file ends inside an Ogg page (it is incomplete)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(Printable(r.err), Printable(r.err.substr(0, r.err.size() - 1)) + "\\n")
        << "no control character but the final line break";
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(mWork.Entries(), before);
  }
  EXPECT_EQ(ReadFile(mWork / "garbage.wav"), "not audio");
}

// Output names up to the file system's limit of 255 bytes are written; the temporary file
// beside them has a short name of its own.
TEST_F(RenderCommand, OutputNamesUpToTheSystemLimitAreWritten) {
  WriteInput(mWork / "tiny.wav", 48000, 480, 0.1);
  for (size_t length : {236u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".wav";
    const RunResult r = Run({"--tail", "0", "tiny.wav", name});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(mWork.Entries(), (std::vector<std::string>{name, "tiny.wav"}));
    std::filesystem::remove(mWork / name);
  }
}

// Every signal that ends the tool first removes its temporary output; a signal its parent
// ignores (nohup) stays ignored.
TEST_F(RenderCommand, SignalsThatEndTheToolLeaveNoTemporaryFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGABRT}) {
    SCOPED_TRACE(strsignal(sig));
    // No core file from the signals whose default action dumps one.
    const pid_t pid = Start({"--tail", "3600", "out.wav"}, "ulimit -c 0");
    ASSERT_TRUE(WaitForTemporaryOutput(pid));
    ASSERT_EQ(kill(pid, sig), 0);
    const RunResult r = Finish(pid);
    EXPECT_EQ(r.exitCode, 128 + sig) << r.err;
    EXPECT_TRUE(mWork.Entries().empty());
  }

  const auto inherited = signal(SIGHUP, SIG_IGN);
  const pid_t pid = Start({"--tail", "3600", "out.wav"});
  signal(SIGHUP, inherited);
  ASSERT_TRUE(WaitForTemporaryOutput(pid));
  // Were SIGHUP not ignored, it would end the tool before SIGTERM is handled.
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(Finish(pid).exitCode, 128 + SIGTERM);
  EXPECT_TRUE(mWork.Entries().empty());
}

// A file size limit (like a full disk) fails the write: one line, exit 2, nothing left.
TEST_F(RenderCommand, AFileSizeLimitFailsTheWriteCleanly) {
  const RunResult r = Run({"--tail", "5", "out.wav"}, "ulimit -f 100");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err.rfind("tarvik-render: cannot write output 'out.wav': ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(mWork.Entries().empty());
}

// Input samples near the float maximum: no output sample is ever infinite, and the summary
// says the file holds limited samples.
TEST_F(RenderCommand, SamplesNearTheFloatMaximumStayFinite) {
  WriteInput(mWork / "loud.wav", 48000, 4800, 3.0e38);
  const RunResult r = Run({"--tail", "0.1", "loud.wav", "out.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("(limited to the largest 32-bit float in the file)"), std::string::npos)
      << r.out;
  AudioBuffer out;
  std::string error;
  ASSERT_TRUE(ReadAudioFile(mWork / "out.wav", out, error)) << error;
  ASSERT_EQ(out.Frames(), 4800 + 4800);
  for (const auto& channel : out.data) {
    for (double s : channel) ASSERT_TRUE(std::isfinite(s));
  }
}

// A preset folder the tool cannot use: one line on stderr says why, and the factory presets
// are still offered and applied (they need no file).
TEST_F(RenderCommand, AnUnusablePresetFolderStillOffersTheFactoryPresets) {
  WriteInput(mWork / "in.wav", 48000, 2400, 0.1);
  const std::vector<std::string> render = {"--preset", "Studio: A", "--tail", "0.1", "in.wav"};
  auto reference = render;
  reference.push_back("reference.wav");
  ASSERT_EQ(Run(reference).exitCode, 0);

  const std::string settings = DataHome() + "/TarvikRumoraMK2";
  struct Case {
    const char* what;
    void (*setUp)(const std::string& home, const std::string& settings);
    std::string dataHome;  // empty: the usual one
    const char* shellPrefix;
    std::string message;
    bool renders;   // a render can write its output
    bool lockHeld;  // this process holds the settings folder's lock while the tool runs
  };
  std::vector<Case> cases = {
      {"the settings folder's parent is a file",
       [](const std::string& home, const std::string&) { WriteBytes(home + "/file", "x"); },
       mHome / "file", "",
       "the preset folder '" + mHome / "file/TarvikRumoraMK2/Presets" +
           "' is unusable (Not a directory)",
       true, false},
      {"Presets is a file",
       [](const std::string&, const std::string& s) {
         std::filesystem::create_directories(s);
         WriteBytes(s + "/Presets", "x");
       },
       "", "", "the preset folder '" + settings + "/Presets' is not a folder", true, false},
      {"the disk is full (a file size limit of 0)", [](const std::string&, const std::string&) {},
       "", "ulimit -f 0",
       "the preset folder '" + settings + "/Presets' cannot hold the factory presets", false,
       false},
      // A process stopped while it holds the lock: the instance waits for it once and installs
      // nothing, and the warning names the lock, not the folder.
      {"another process holds the settings lock",
       [](const std::string&, const std::string& s) { std::filesystem::create_directories(s); }, "",
       "",
       "the settings lock file '" + settings +
           "/.tarvik.lock' is held by another instance or process",
       true, true},
  };
  // Permissions do not bind the superuser.
  if (geteuid() != 0) {
    cases.push_back({"the folder cannot be written",
                     [](const std::string&, const std::string& s) {
                       std::filesystem::create_directories(s + "/Presets");
                       chmod((s + "/Presets").c_str(), 0555);
                     },
                     "", "",
                     "the preset folder '" + settings + "/Presets' is unusable (Permission denied)",
                     true, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(DataHome());
    std::filesystem::create_directories(DataHome());
    c.setUp(mHome.Path(), settings);
    std::optional<tarvik::SettingsLock> held;
    if (c.lockHeld) held.emplace(settings);
    // The instance's own line comes first when the lock kept it from installing its presets.
    const std::string warning =
        (c.lockHeld ? "Factory presets not installed: " + c.message + "\n" : std::string()) +
        "tarvik-render: warning: " + c.message + "; the factory presets are offered from memory\n";

    const RunResult list = Run({"--list-presets"}, c.shellPrefix, c.dataHome);
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.err, warning);
    EXPECT_EQ(Lines(list.out), FactoryNamesInListOrder());

    if (!c.renders) continue;
    auto args = render;
    args.push_back("out.wav");
    const RunResult r = Run(args, c.shellPrefix, c.dataHome);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, warning);
    EXPECT_TRUE(ReadFile(mWork / "out.wav") == ReadFile(mWork / "reference.wav"))
        << "the factory preset is applied from memory";
    chmod((settings + "/Presets").c_str(), 0755);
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
    ASSERT_TRUE(writer.Open(mWork / "in.flac", 1, 44100, 22050, error)) << error;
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
  WriteBytes(PresetFolder() + "/evil.json", R"({"name":"line1\nline2\u001b]0;x\u0007"})");
  const RunResult r = Run({"--list-presets"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  const auto listed = Lines(r.out);
  EXPECT_EQ(listed.size(), 34u);
  PresetManager store(DataHome() + "/TarvikRumoraMK2");
  std::vector<std::string> printable;
  for (const std::string& name : store.getPresetList()) printable.push_back(Printable(name));
  EXPECT_EQ(listed, printable);
  // One line per preset, and no escape sequence reaches the terminal.
  EXPECT_NE(std::find(listed.begin(), listed.end(), "line1\\nline2\\x1b]0;x\\x07"), listed.end());
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find('\x07'), std::string::npos);
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Hall: Castle"), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "my room"), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Hall_ Zebra"), listed.end());
}

TEST_F(RenderCommand, AUserPresetIsApplied) {
  // Dry/Wet 0 in a user preset: the output is the dry demo; every other key takes its minimum.
  // Also from a copy made in a file manager, whose file name is not the name it holds.
  for (const char* fileName : {"Dry.json", "Dry (copy).json"}) {
    SCOPED_TRACE(fileName);
    std::filesystem::remove_all(PresetFolder());
    std::filesystem::create_directories(PresetFolder());
    {
      std::ofstream(PresetFolder() + "/" + fileName)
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
}

// The default room preset starred in the editor applies as in a host when no --preset is
// given, and the summary names it; --preset default gives every parameter its default
// whatever the preferences say.
TEST_F(RenderCommand, TheStarredDefaultPresetAppliesOnlyWithoutPreset) {
  WriteInput(mWork / "in.wav", 48000, 4800, 0.1);
  const std::string preferences = DataHome() + "/TarvikRumoraMK2/preferences.json";
  const std::string defaults = "; no room preset (the plug-in's defaults)";
  const std::string castle = "; room preset 'Hall: Castle'";
  struct Case {
    const char* output;
    const char* starred;  // the preferences' default room preset; nullptr: no preferences file
    std::vector<std::string> options;
    std::string summaryEnd;
    const char* sameAs;  // an output written before with the same bytes, or nullptr
  };
  const Case cases[] = {
      {"defaults.wav", nullptr, {}, defaults, nullptr},
      {"named-defaults.wav", nullptr, {"--preset", "default"}, defaults, "defaults.wav"},
      {"castle.wav", nullptr, {"--preset", "Hall: Castle"}, castle, nullptr},
      {"starred-defaults.wav", "Hall: Castle", {"--preset", "default"}, defaults, "defaults.wav"},
      {"starred.wav", "Hall: Castle", {}, castle, "castle.wav"},
      {"starred-other.wav",
       "Hall: Castle",
       {"--preset", "Studio: A"},
       "; room preset 'Studio: A'",
       nullptr},
      // A host's instance then keeps its defaults, as it does for a name it cannot read.
      {"starred-missing.wav", "Gone", {}, defaults, "defaults.wav"},
      {"starred-and-set.wav", "default", {"--set", "dryWet=40"}, "; no room preset", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::filesystem::remove(preferences);
    if (c.starred != nullptr) {
      std::filesystem::create_directories(DataHome() + "/TarvikRumoraMK2");
      WriteBytes(preferences,
                 std::string(R"({"dark":0,"defaultRoomPreset":")") + c.starred + "\"}");
    }
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--tail", "0.2", "in.wav", c.output});
    const RunResult r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_TRUE(lines[0].size() >= c.summaryEnd.size() &&
                lines[0].compare(lines[0].size() - c.summaryEnd.size(), std::string::npos,
                                 c.summaryEnd) == 0)
        << lines[0];
    if (c.sameAs != nullptr) {
      EXPECT_TRUE(ReadFile(mWork / c.output) == ReadFile(mWork / c.sameAs)) << c.sameAs;
    }
  }
  // The presets did make a difference, so the comparisons above tell them apart.
  EXPECT_FALSE(ReadFile(mWork / "castle.wav") == ReadFile(mWork / "defaults.wav"));
  EXPECT_FALSE(ReadFile(mWork / "starred-other.wav") == ReadFile(mWork / "castle.wav"));
}

TEST_F(RenderCommand, NonFiniteInputSamplesAreRenderedAsSilence) {
  std::vector<double> left(4800, 0.1), right(4800, -0.1);
  left[10] = std::numeric_limits<double>::quiet_NaN();
  right[20] = std::numeric_limits<double>::infinity();
  left[4000] = -std::numeric_limits<double>::infinity();
  {
    // Written with libsndfile directly: the tool's own writer never writes such samples.
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 48000;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open((mWork / "damaged.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<double> interleaved;
    for (size_t i = 0; i < left.size(); ++i)
      interleaved.insert(interleaved.end(), {left[i], right[i]});
    EXPECT_EQ(sf_writef_double(file, interleaved.data(), 4800), 4800);
    sf_close(file);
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
