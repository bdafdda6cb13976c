/*
 * Tests the render tool's audio-file layer against real files in a per-test TempFolder. Outputs go
 * through AudioFileWriter in the order Open, one or more Write calls of planar double frames, then
 * Commit. The frames land in a hidden temporary file beside the output and replace it only on
 * Commit, so a writer destroyed earlier leaves the old file. Open picks the container from the
 * extension and from the largest frame count the render may reach, using ChooseOutputFormat,
 * MaxOutputFrames and MaxRenderFrames. Inputs come through OpenInputFile and ReadAudioFile, which
 * are expected to refuse files that are cut short, unfinished or changed while read, each error
 * naming the path and the problem.
 */
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

#include "TempFolder.h"
#include "tests/tools/AudioFixtures.h"
#include "tools/render/AudioFile.h"
#include "tools/render/Renderer.h"

namespace tarvik::render {
namespace {

using tarvik::test::CutBytes;
using tarvik::test::CutToShare;
using tarvik::test::Patch;
using tarvik::test::ReadBytes;
using tarvik::test::TempFolder;
using tarvik::test::WriteBytes;
using tarvik::test::WriteWithLibsndfile;

// A sawtooth with a period of 100 frames: frame i holds (i % 100) / 128 on channel 0 and its
// negative on the other channels, so frame 109 is 9/128. Every value is a multiple of 1/128 below
// 1, which a 32-bit float holds exactly.
AudioBuffer Ramp(int channels, int frames, int rate) {
  AudioBuffer b;
  b.sampleRate = rate;
  b.data.assign(channels, std::vector<double>(frames));
  for (int c = 0; c < channels; ++c) {
    for (int i = 0; i < frames; ++i) b.data[c][i] = (c == 0 ? 1.0 : -1.0) * (i % 100) / 128.0;
  }
  return b;
}

// Writes the whole buffer through AudioFileWriter and commits it, returning false with `error`
// filled at the first step that fails. The writer gets one pointer per channel into the buffer's
// planar data.
bool WriteBuffer(const std::string& path, const AudioBuffer& b, std::string& error) {
  AudioFileWriter writer;
  if (!writer.Open(path, b.Channels(), b.sampleRate, b.Frames(), error)) return false;
  std::vector<const double*> in;
  for (const auto& c : b.data) in.push_back(c.data());
  // Two writes, to check that appending works.
  const int64_t half = b.Frames() / 2;
  if (!writer.Write(in.data(), half, error)) return false;
  // Moves each channel's pointer past the frames already written, so the second Write starts at
  // frame `half`: 1000 frames go as 500 and 500, 10 frames as 5 and 5.
  for (auto& p : in) p += half;
  if (!writer.Write(in.data(), b.Frames() - half, error)) return false;
  // Without Commit the output never appears; the tests below rely on that.
  return writer.Commit(error);
}

TEST(AudioFile, RoundTripsEveryOutputFormat) {
  TempFolder dir;
  const AudioBuffer ramp = Ramp(2, 1000, 44100);
  struct Case {
    const char* name;
    // 1/8388608 is 2^-23, one step of a 24-bit sample.
    double tolerance;  // float formats are exact; 24-bit FLAC within one step
  };
  // .W64 in capitals and .aif beside .aiff are expected to be recognised like the usual lower-case
  // extensions.
  for (const Case& c : {Case{"a.wav", 0.0}, Case{"b.W64", 0.0}, Case{"c.aiff", 0.0},
                        Case{"d.aif", 0.0}, Case{"e.caf", 0.0}, Case{"f.flac", 1.0 / 8388608}}) {
    SCOPED_TRACE(c.name);
    std::string error;
    ASSERT_TRUE(WriteBuffer(dir / c.name, ramp, error)) << error;
    AudioBuffer back;
    ASSERT_TRUE(ReadAudioFile(dir / c.name, back, error)) << error;
    EXPECT_EQ(back.sampleRate, 44100);
    ASSERT_EQ(back.Channels(), 2);
    ASSERT_EQ(back.Frames(), 1000);
    for (int ch = 0; ch < 2; ++ch) {
      for (int i = 0; i < 1000; ++i) {
        // A tolerance of 0 demands that every sample come back bit for bit.
        ASSERT_NEAR(back.data[ch][i], ramp.data[ch][i], c.tolerance) << ch << " " << i;
      }
    }
  }
  // Nothing but the six outputs: no temporary files left behind.
  EXPECT_EQ(dir.Entries().size(), 6u);
  // A short .wav is a plain WAV with the IEEE float format tag.
  const std::string wav = ReadBytes(dir / "a.wav").value_or("");
  // Bytes 4 to 7 hold the RIFF size, so the form type and first chunk id start at offset 8;
  // finding WAVEfmt there means the file is not RF64 and has no chunk ahead of fmt.
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), std::string("WAVEfmt "));
}

// A .wav that might pass 4 GiB is written as RF64, the others keep their format; an AIFF file
// that might pass 4 GiB is refused before anything is rendered.
TEST(AudioFile, ChoosesAFormatThatHoldsTheWholeRender) {
  // Stereo float takes 8 bytes a frame, and the limit keeps 65536 bytes of the 32-bit size range
  // for headers: (4294967295 - 65536) / 8 rounds down to 536862719 frames.
  const int64_t plainStereo = MaxOutputFrames(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2);
  EXPECT_EQ(plainStereo, (int64_t{0xFFFFFFFF} - 65536) / 8);
  // Mono float takes 4 bytes a frame, so the same byte budget gives 1073725439 frames. That is
  // twice the stereo limit plus the one frame the stereo division dropped.
  EXPECT_EQ(MaxOutputFrames(SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 1), 2 * plainStereo + 1);
  // W64 sizes are 64-bit, so the only limit is the largest int64_t.
  EXPECT_EQ(MaxOutputFrames(SF_FORMAT_W64 | SF_FORMAT_FLOAT, 2),
            std::numeric_limits<int64_t>::max());
  // 720 s of tail at 768 kHz, stereo: 4.4 GB.
  const int64_t longTail = MaxRenderFrames(1000, 768000, 720.0);
  EXPECT_EQ(longTail, 1000 + 720 * 768000);
  // With no tail given, the expected result adds 480000 frames, ten seconds at 48 kHz.
  EXPECT_EQ(MaxRenderFrames(1000, 48000, std::nullopt), 1000 + 480000);

  struct Case {
    const char* path;
    int channels;
    int64_t maxFrames;
    int format;  // 0: refused
  };
  const int64_t huge = std::numeric_limits<int64_t>::max();
  // The cases walk the edges. A stereo WAV holds plainStereo frames and turns RF64 one frame
  // later, while the mono longTail needs only 2211844000 bytes and stays plain WAV. An AIFF is
  // refused past its limit, W64 and CAF take anything, FLAC gets 24-bit samples and an unknown
  // extension is refused.
  const Case cases[] = {
      {"a.wav", 2, 1000, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {"a.wav", 2, plainStereo, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {"a.wav", 2, plainStereo + 1, SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
      {"a.WAV", 2, longTail, SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
      {"a.wav", 1, longTail, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {"a.aiff", 2, plainStereo, SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
      {"a.aif", 2, plainStereo + 1, 0},
      {"a.aiff", 2, longTail, 0},
      {"a.w64", 2, huge, SF_FORMAT_W64 | SF_FORMAT_FLOAT},
      {"a.caf", 2, huge, SF_FORMAT_CAF | SF_FORMAT_FLOAT},
      {"a.flac", 2, longTail, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {"a.mp3", 2, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.maxFrames));
    std::string error;
    EXPECT_EQ(ChooseOutputFormat(c.path, c.channels, c.maxFrames, error), c.format);
    // An error text is set exactly when no format is chosen.
    EXPECT_EQ(error.empty(), c.format != 0) << error;
  }
  std::string error;
  ChooseOutputFormat("a.aiff", 2, longTail, error);
  EXPECT_EQ(error,
            "the render may reach 4.1 GiB, more than the 4 GiB an AIFF file can hold "
            "(use .wav, .w64 or .caf)");
}

// An RF64 output that stays small is finished as a plain WAV (with the extensible format tag)
// that reads back in full.
TEST(AudioFile, AnRf64OutputThatStaysSmallBecomesAPlainWav) {
  TempFolder dir;
  const AudioBuffer ramp = Ramp(2, 1000, 768000);
  AudioFileWriter writer;
  std::string error;
  // Opened for up to 720 s of tail at 768 kHz, which needs RF64, though only 1000 frames are then
  // written.
  ASSERT_TRUE(writer.Open(dir / "big.wav", 2, 768000, MaxRenderFrames(1000, 768000, 720.0), error))
      << error;
  EXPECT_EQ(writer.Format(), SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
  const double* in[] = {ramp.data[0].data(), ramp.data[1].data()};
  ASSERT_TRUE(writer.Write(in, 1000, error)) << error;
  ASSERT_TRUE(writer.Commit(error)) << error;
  // After Commit the header starts with RIFF rather than RF64, since 1000 frames fit a plain WAV.
  EXPECT_EQ(ReadBytes(dir / "big.wav").value_or("").substr(0, 4), "RIFF");
  AudioBuffer back;
  ASSERT_TRUE(ReadAudioFile(dir / "big.wav", back, error)) << error;
  ASSERT_EQ(back.Frames(), 1000);
  // Float samples compare exactly.
  EXPECT_EQ(back.data, ramp.data);
  // Only the output remains; the temporary file is gone.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"big.wav"});
}

// No sample in a file is ever infinite or NaN: float files hold at most the largest float,
// integer files clip, and a sample that is not a number is written as 0.
TEST(AudioFile, WrittenSamplesAreAlwaysFinite) {
  TempFolder dir;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Against FLT_MAX, about 3.4e38: 3.0e38 fits a float, while 3.5e38 and -1e300 do not. The next
  // three are not finite, and -2.0 is out of range only for integer samples.
  const std::vector<double> samples = {3.0e38, 3.5e38, -1e300, nan, inf, -inf, 0.5, -2.0};
  struct Case {
    const char* name;
    std::vector<double> expected;
    // Expected LimitedSamples: 2 for the float files (3.5e38 and -1e300 held to plus or minus
    // FLT_MAX) and 0 for FLAC, whose clipping to plus or minus 1 is not counted there.
    int64_t limited;
  };
  const double fmax = FLT_MAX;
  // Infinities come back as 0 like NaN, not as plus or minus FLT_MAX.
  const Case cases[] = {
      {"f.wav", {3.0e38, fmax, -fmax, 0, 0, 0, 0.5, -2.0}, 2},
      {"f.caf", {3.0e38, fmax, -fmax, 0, 0, 0, 0.5, -2.0}, 2},
      {"f.flac", {1.0, 1.0, -1.0, 0, 0, 0, 0.5, -1.0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioFileWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(dir / c.name, 1, 48000, 8, error)) << error;
    const double* in[] = {samples.data()};
    ASSERT_TRUE(writer.Write(in, 8, error)) << error;
    EXPECT_EQ(writer.LimitedSamples(), c.limited);
    // NaN, infinity and minus infinity make three non-finite samples in every format.
    EXPECT_EQ(writer.NonFiniteSamples(), 3);
    ASSERT_TRUE(writer.Commit(error)) << error;
    AudioBuffer back;
    ASSERT_TRUE(ReadAudioFile(dir / c.name, back, error)) << error;
    ASSERT_EQ(back.Frames(), 8);
    for (int i = 0; i < 8; ++i) {
      // The relative part allows float rounding of 3.0e38 and FLT_MAX; the 2^-23 part allows one
      // 24-bit step in FLAC.
      EXPECT_NEAR(back.data[0][i], c.expected[i], std::abs(c.expected[i]) * 1e-7 + 1.0 / 8388608)
          << i;
    }
  }
}

TEST(AudioFile, WrittenFileHasTheUsualPermissions) {
  TempFolder dir;
  // With umask 022 a newly created file gets 0644, and the output should too, even though its
  // frames pass through a temporary file first.
  const mode_t old = umask(022);
  std::string error;
  ASSERT_TRUE(WriteBuffer(dir / "out.wav", Ramp(1, 10, 48000), error)) << error;
  // Restores the process umask so later tests see the old one.
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat((dir / "out.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(AudioFile, AbandonedWriteLeavesTheOldFileAlone) {
  TempFolder dir;
  const std::string out = dir / "out.wav";
  { std::ofstream(out) << "previous contents"; }
  {
    AudioFileWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(out, 2, 48000, 100, error)) << error;
    const AudioBuffer ramp = Ramp(2, 100, 48000);
    const double* in[] = {ramp.data[0].data(), ramp.data[1].data()};
    ASSERT_TRUE(writer.Write(in, 100, error));
    // The frames go to a hidden file beside the output, not the output itself.
    EXPECT_EQ(dir.Entries().size(), 2u);
    // rfind at position 0 is a starts-with test: the temporary path must begin with the output's
    // folder followed by .tarvik-.
    EXPECT_EQ(writer.TemporaryPath().rfind(dir / ".tarvik-", 0), 0u) << writer.TemporaryPath();
  }  // destroyed without Commit
  // Destroying the writer removed the temporary file and left out.wav as it was.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.wav"});
  std::ifstream in(out);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "previous contents");
}

TEST(AudioFile, OutputErrorsCreateNothing) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "folder.wav");
  ASSERT_EQ(mkfifo((dir / "fifo.wav").c_str(), 0644), 0);
  // loop.wav points at itself, so resolving it fails with ELOOP.
  ASSERT_EQ(symlink("loop.wav", (dir / "loop.wav").c_str()), 0);
  // to-folder.wav is a link to the folder and must be refused like the folder itself.
  ASSERT_EQ(symlink("folder.wav", (dir / "to-folder.wav").c_str()), 0);
  const auto before = dir.Entries();
  struct Case {
    std::string path;
    int channels;
    int rate;
    int64_t maxFrames;
    const char* errorPart;
  };
  // big.flac asks for a 1 MHz rate that Open is expected to refuse, so only the quoted path is
  // checked in its message. huge.aiff needs 552960000 stereo float frames, past 4 GiB. The long
  // name has 252 + 4 = 256 bytes, one more than the usual 255-byte name limit.
  const Case cases[] = {
      {dir / "out.mp3", 2, 48000, 10, "unknown format '.mp3'"},
      {dir / "noextension", 2, 48000, 10, "unknown format"},
      {dir / "missing/out.wav", 2, 48000, 10, "No such file or directory"},
      {dir / "folder.wav", 2, 48000, 10, "it is a folder"},
      {dir / "to-folder.wav", 2, 48000, 10, "it is a folder"},
      {dir / "fifo.wav", 2, 48000, 10, "not a regular file"},
      {dir / "loop.wav", 2, 48000, 10, "Too many levels of symbolic links"},
      {dir.Path() + "/", 2, 48000, 10, "not a file name"},
      {dir / "big.flac", 2, 1000000, 10, "big.flac': "},
      {dir / "huge.aiff", 2, 768000, int64_t{768000} * 720, "4 GiB an AIFF file can hold"},
      {dir / (std::string(252, 'n') + ".wav"), 2, 48000, 10, "File name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    AudioFileWriter writer;
    std::string error;
    EXPECT_FALSE(writer.Open(c.path, c.channels, c.rate, c.maxFrames, error));
    // Every message carries this wording, whatever the cause.
    EXPECT_NE(error.find("cannot write output"), std::string::npos) << error;
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
  // No case leaves an output or a temporary file behind.
  EXPECT_EQ(dir.Entries(), before);
}

// The temporary name is short, so every output name the file system takes can be written.
TEST(AudioFile, OutputNamesUpToTheSystemLimitAreWritten) {
  TempFolder dir;
  // Total name lengths including the four bytes of .wav; 255 is the usual per-name limit of a file
  // system.
  for (size_t length : {236u, 250u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".wav";
    SCOPED_TRACE(length);
    std::string error;
    ASSERT_TRUE(WriteBuffer(dir / name, Ramp(1, 10, 48000), error)) << error;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{name});
    // Removes the output so the next length's Entries check sees only its own file.
    std::filesystem::remove(dir / name);
  }
}

// Replacing an output keeps what it is: its permission bits, and a symbolic link stays a link
// whose target gets the new file (renamed within the target's folder).
TEST(AudioFile, ReplacingAnOutputKeepsItsModeAndWritesThroughLinks) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "real");
  WriteBytes(dir / "private.wav", "old");
  ASSERT_EQ(chmod((dir / "private.wav").c_str(), 0600), 0);
  WriteBytes(dir / "real/target.wav", "old");
  ASSERT_EQ(chmod((dir / "real/target.wav").c_str(), 0640), 0);
  // link.wav points relatively at real/target.wav; chain.wav points by absolute path at link.wav,
  // two hops from the target; dangling.wav points at real/new.wav, which does not exist yet.
  ASSERT_EQ(symlink("real/target.wav", (dir / "link.wav").c_str()), 0);
  ASSERT_EQ(symlink((dir / "link.wav").c_str(), (dir / "chain.wav").c_str()), 0);
  ASSERT_EQ(symlink("real/new.wav", (dir / "dangling.wav").c_str()), 0);

  const AudioBuffer ramp = Ramp(1, 10, 48000);
  std::string error;
  for (const char* name : {"private.wav", "link.wav", "chain.wav", "dangling.wav"}) {
    // link.wav and chain.wav both end at real/target.wav, so it is written twice; dangling.wav
    // creates real/new.wav.
    ASSERT_TRUE(WriteBuffer(dir / name, ramp, error)) << name << ": " << error;
  }
  struct stat st {};
  ASSERT_EQ(stat((dir / "private.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir / "real/target.wav").c_str(), &st), 0);
  // The target keeps its 0640 rather than getting the mode of a new file.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.wav"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "chain.wav"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.wav"));
  for (const char* name : {"real/target.wav", "real/new.wav"}) {
    AudioBuffer back;
    ASSERT_TRUE(ReadAudioFile(dir / name, back, error)) << name << ": " << error;
    EXPECT_EQ(back.data, ramp.data) << name;
  }
  // No temporary file is left in either folder, and no link was replaced by a regular file.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"chain.wav", "dangling.wav", "link.wav",
                                                     "private.wav", "real"}));
  EXPECT_EQ(tarvik::test::FolderEntries(dir / "real"),
            (std::vector<std::string>{"new.wav", "target.wav"}));
}

TEST(AudioFile, SameFileAlsoThroughLinks) {
  TempFolder dir;
  WriteBytes(dir / "s.wav", "x");
  WriteBytes(dir / "other.wav", "x");
  ASSERT_EQ(symlink("s.wav", (dir / "soft.wav").c_str()), 0);
  // hard.wav is a second name for the same file as s.wav.
  ASSERT_EQ(link((dir / "s.wav").c_str(), (dir / "hard.wav").c_str()), 0);
  struct Case {
    std::string a, b;
    bool same;
  };
  // Paths count as the same file when they reach one file through ./, a symbolic link or a hard
  // link; a missing path counts as different rather than failing.
  const Case cases[] = {
      {dir / "s.wav", dir / "s.wav", true},      {dir / "s.wav", dir / "./s.wav", true},
      {dir / "s.wav", dir / "soft.wav", true},   {dir / "hard.wav", dir / "soft.wav", true},
      {dir / "s.wav", dir / "other.wav", false}, {dir / "s.wav", dir / "missing.wav", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSameFile(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(AudioFile, InputErrorsNameTheProblem) {
  TempFolder dir;
  { std::ofstream(dir / "garbage.wav") << "this is not audio at all, just text"; }
  { std::ofstream(dir / "empty.wav"); }
  std::filesystem::create_directory(dir / "folder.wav");
  ASSERT_EQ(mkfifo((dir / "fifo.wav").c_str(), 0644), 0);
  {
    // A three-channel 16-bit WAV of one frame, made with libsndfile directly so its channel count
    // is its only problem.
    SF_INFO info{};
    info.channels = 3;
    info.samplerate = 48000;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open((dir / "three.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    short frame[3] = {1, 2, 3};
    sf_writef_short(f, frame, 1);
    sf_close(f);
  }
  struct Case {
    std::string path;
    const char* errorPart;
  };
  const Case cases[] = {
      {dir / "missing.wav", "No such file"},    {dir / "garbage.wav", "cannot read input"},
      {dir / "empty.wav", "cannot read input"}, {dir / "folder.wav", "not a regular file"},
      {dir / "three.wav", "3 channels"},        {dir / "fifo.wav", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(OpenInputFile(c.path, error), nullptr);
    // Every message names the path in the form cannot read input '<path>'.
    EXPECT_NE(error.find("cannot read input '" + c.path + "'"), std::string::npos) << error;
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
}

// Another program cuts the input short while it is read: fewer frames than announced is an
// error, not a short output.
TEST(AudioFile, AnInputThatShrinksWhileReadFails) {
  TempFolder dir;
  std::string error;
  ASSERT_TRUE(WriteBuffer(dir / "in.wav", Ramp(2, 10000, 48000), error)) << error;
  auto source = OpenInputFile(dir / "in.wav", error);
  ASSERT_NE(source, nullptr) << error;
  ASSERT_EQ(source->Frames(), 10000);
  // Cuts the file to 32000 bytes, 4000 stereo float frames' worth counting the header, so fewer
  // than 4000 frames remain.
  ASSERT_EQ(truncate((dir / "in.wav").c_str(), 4000 * 8), 0);
  std::vector<double> l(1024), r(1024);
  double* out[] = {l.data(), r.data()};
  int64_t got = 0, done = 0;
  while ((got = source->Read(out, 1024, error)) > 0) done += got;
  // Read returns -1 on failure, so the loop stops there instead of at the 0 that marks a normal
  // end.
  EXPECT_EQ(got, -1);
  EXPECT_LT(done, 4000);
  EXPECT_NE(error.find("the file ended after "), std::string::npos) << error;
  EXPECT_NE(error.find(" of its 10000 frames (it changed while being read)"), std::string::npos)
      << error;
}

// A file whose header announces more frames than it holds (a download or copy cut short) is
// refused when it is opened; the whole file opens as before. A writer that streams a file may
// leave the size unknown (all bits set): such a file is read as far as it goes.
TEST(AudioFile, AnInputCutShortIsRefused) {
  TempFolder dir;
  // The W64 data chunk id, 16 bytes long; the explicit length is needed because the bytes include
  // a zero.
  const std::string w64Data("data\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 16);
  struct Case {
    const char* name;
    int format;
    int channels;
    int frameBytes;                // 0: compressed
    std::string unknownSizeAfter;  // the chunk id whose size is set unknown, if any
    // Width of the size field after the chunk id; 0 when none is overwritten.
    int sizeBytes = 0;
  };
  const Case cases[] = {
      {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 4, ""},
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 4, ""},
      {"big-endian.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG, 2, 6, ""},
      {"ds64.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, 4, ""},
      {"pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 6, ""},
      {"float.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 1, 4, ""},
      {"pcm16.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 4, ""},
      {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 1, ""},
      {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 0, ""},
      {"stream.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 4, "data", 4},
      {"stream.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 4, "SSND", 4},
      {"stream.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 4, w64Data, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    WriteWithLibsndfile(path, c.format, c.channels, 1000);
    std::string error;
    auto whole = OpenInputFile(path, error);
    ASSERT_NE(whole, nullptr) << error;
    // Compressed samples come in whole blocks.
    EXPECT_EQ(whole->Frames() == 1000, c.frameBytes > 0) << whole->Frames();
    whole.reset();

    std::string bytes = ReadBytes(path).value_or("");
    if (!c.unknownSizeAfter.empty()) {
      const size_t at = bytes.find(c.unknownSizeAfter);
      ASSERT_NE(at, std::string::npos);
      // Overwrites the size field right after the chunk id with 0xFF bytes, the unknown size a
      // streaming writer leaves.
      bytes.replace(at + c.unknownSizeAfter.size(), c.sizeBytes, std::string(c.sizeBytes, '\xFF'));
    }
    // Drops the bytes of 400 frames from the end, such as 1600 for stereo 16-bit, leaving 600 of
    // 1000. A compressed file loses 200 bytes instead.
    WriteBytes(path, bytes.substr(0, bytes.size() - (c.frameBytes > 0 ? 400 * c.frameBytes : 200)));
    if (!c.unknownSizeAfter.empty()) {
      AudioBuffer back;
      EXPECT_TRUE(ReadAudioFile(path, back, error)) << error;
      // With the size unknown, the reader takes the 600 frames present instead of refusing the
      // file.
      EXPECT_EQ(back.Frames(), 600);
      continue;
    }
    EXPECT_EQ(OpenInputFile(path, error), nullptr);
    // For compressed files the number of frames read is left unchecked, since it depends on where
    // the cut falls among the blocks.
    const std::string problem =
        c.frameBytes > 0 ? "the file ended after 600 of its 1000 frames (it is incomplete)"
                         : " frames, before the end of the audio its header announces (it is "
                           "incomplete)";
    EXPECT_NE(error.find("cannot read input '" + path + "': the file ended after "),
              std::string::npos)
        << error;
    EXPECT_NE(error.find(problem), std::string::npos) << error;
  }
}

// A little-endian RIFF chunk with its pad byte after an odd size.
std::string RiffChunk(std::string_view id, const std::string& body) {
  // The size is written low byte first and does not count the pad byte: RiffChunk("note", "odd")
  // gives note, 03 00 00 00, odd and one zero byte, 12 bytes in all.
  std::string chunk(id);
  for (int i = 0; i < 4; ++i) chunk += static_cast<char>(body.size() >> (8 * i));
  chunk += body;
  if (body.size() % 2 != 0) chunk += '\0';
  return chunk;
}

// A 16-bit mono 48 kHz WAV file made of the given chunks after the format chunk.
std::string Wav(const std::vector<std::string>& chunks) {
  // PCM, one channel, 48000 Hz, 96000 bytes per second, 2 bytes per frame, 16 bits.
  std::string body = RiffChunk("fmt ", std::string("\x01\x00\x01\x00\x80\xBB\x00\x00"
                                                   "\x00\x77\x01\x00\x02\x00\x10\x00",
                                                   16));
  for (const std::string& chunk : chunks) body += chunk;
  // Every chunk has an even length and WAVE adds four bytes, so the RIFF body needs no pad.
  return RiffChunk("RIFF", "WAVE" + body);
}

// Frames of the libsndfile test files: 0.1 s, and 1 s for Ogg files, long enough that their cuts
// fall among the audio pages.
constexpr int kFrames = 4800;
constexpr int kOggFrames = 48000;

// The bytes of a libsndfile file at 48 kHz, whole or as a killed writer leaves it.
std::string Written(const std::string& path, int format, int channels, int frames,
                    bool unfinished = false) {
  // Writes the file with libsndfile at `path` and returns its bytes; the caller writes its result
  // back to the same path.
  WriteWithLibsndfile(path, format, channels, frames, unfinished);
  return ReadBytes(path).value_or("");
}

// Files cut short or left unfinished by a recorder are refused when opened, whatever their
// format; whole files of every format open with all their frames. Where libsndfile recovers
// the samples of an unfinished file by itself, the file is read in full.
TEST(AudioFile, IncompleteInputsOfEveryFormatAreRefused) {
  TempFolder dir;
  constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  constexpr int kAu16 = SF_FORMAT_AU | SF_FORMAT_PCM_16;
  constexpr int kAuFloatLittle = SF_FORMAT_AU | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
  constexpr int kCaf16 = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
  constexpr int kRf64_16 = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
  constexpr int kAiff16 = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  constexpr int kVorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  constexpr int kOpus = SF_FORMAT_OGG | SF_FORMAT_OPUS;
  // 200 bytes, which are 100 frames of mono 16-bit audio.
  const std::string hundredFrames(200, '\x11');
  // 19200 bytes are the 4800 stereo 16-bit frames that follow the header.
  const std::string unfinished =
      "its header announces no frames, but 19200 bytes follow it "
      "(the recording was not finished)";
  const std::string cutPage = "the file ends inside an Ogg page (it is incomplete)";
  struct Case {
    const char* name;
    std::function<std::string(const std::string& path)> make;  // the file's bytes
    int64_t frames;                                            // frames it opens with; -1: refused
    std::string problem;
  };
  const Case cases[] = {
      // Whole files.
      {"whole.au", [](auto& p) { return Written(p, kAu16, 2, kFrames); }, kFrames, ""},
      {"whole-little-endian.snd", [](auto& p) { return Written(p, kAuFloatLittle, 1, kFrames); },
       kFrames, ""},
      {"whole.caf", [](auto& p) { return Written(p, kCaf16, 2, kFrames); }, kFrames, ""},
      {"whole-alac.caf",
       [](auto& p) { return Written(p, SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 2, kFrames); }, kFrames,
       ""},
      {"whole.ogg", [](auto& p) { return Written(p, kVorbis, 2, kOggFrames); }, kOggFrames, ""},
      {"whole.opus", [](auto& p) { return Written(p, kOpus, 1, kOggFrames); }, kOggFrames, ""},
      {"chunks-after-data.wav",
       [&](auto&) {
         // The LIST chunk after the samples must not be read as audio: the file opens with exactly
         // 100 frames.
         return Wav({RiffChunk("data", hundredFrames), RiffChunk("LIST", "INFO")});
       },
       100, ""},
      {"odd-sized-chunks.wav",
       [&](auto&) {
         // The reader must skip the pad byte after each odd-sized chunk, both to find data and to
         // stop at its end.
         return Wav({RiffChunk("note", "odd"), RiffChunk("data", hundredFrames),
                     RiffChunk("note", "five!")});
       },
       100, ""},
      {"empty-then-chunks.wav",
       [](auto&) {
         // An empty data chunk followed by other chunks is a complete file of zero frames, not an
         // unfinished recording.
         return Wav({RiffChunk("data", ""), RiffChunk("LIST", "INFO")});
       },
       0, ""},
      // Unfinished, but libsndfile finds the samples: read in full.
      {"unfinished.wav", [](auto& p) { return Written(p, kWav16, 2, kFrames, true); }, kFrames, ""},
      {"unfinished.w64",
       [](auto& p) { return Written(p, SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, kFrames, true); },
       kFrames, ""},

      // Cut short.
      {"cut-to-60-percent.au",
       [](auto& p) { return CutToShare(Written(p, kAu16, 2, kFrames), 0.6); }, -1,
       " of its 4800 frames (it is incomplete)"},
      {"cut-by-one-byte.au", [](auto& p) { return CutBytes(Written(p, kAu16, 2, kFrames), 1); }, -1,
       "the file ended after 4799 of its 4800 frames (it is incomplete)"},
      {"cut-little-endian.snd",
       [](auto& p) { return CutBytes(Written(p, kAuFloatLittle, 1, kFrames), 3); }, -1,
       "the file ended after 4799 of its 4800 frames (it is incomplete)"},
      {"cut-by-three-bytes.caf",
       [](auto& p) { return CutBytes(Written(p, kCaf16, 2, kFrames), 3); }, -1,
       "the file ended after 4799 of its 4800 frames (it is incomplete)"},
      {"cut-to-60-percent.ogg",
       [](auto& p) { return CutToShare(Written(p, kVorbis, 2, kOggFrames), 0.6); }, -1, cutPage},
      {"cut-by-one-byte.ogg",
       [](auto& p) { return CutBytes(Written(p, kVorbis, 2, kOggFrames), 1); }, -1, cutPage},
      {"cut-by-one-byte.opus",
       [](auto& p) { return CutBytes(Written(p, kOpus, 1, kOggFrames), 1); }, -1, cutPage},
      // A header that announces no frames before the samples.
      {"data-size-0.wav",
       [](auto& p) { return Patch(Written(p, kWav16, 2, kFrames), "data", 4, 0, 4, false); }, -1,
       unfinished},
      {"ds64-size-0.rf64",
       [](auto& p) { return Patch(Written(p, kRf64_16, 2, kFrames), "ds64", 16, 0, 8, false); }, -1,
       unfinished},
      {"comm-0-frames-ssnd-8.aiff",
       [](auto& p) {
         const std::string whole = Written(p, kAiff16, 2, kFrames);
         // Zeroes the four bytes 10 past the COMM id, its frame count. It then sets the SSND size
         // to 8, which covers only SSND's offset and block-size fields, so the header announces no
         // samples though the samples follow.
         return Patch(Patch(whole, "COMM", 10, 0, 4, true), "SSND", 4, 8, 4, true);
       },
       -1, unfinished},
      {"unfinished.au", [](auto& p) { return Written(p, kAu16, 2, kFrames, true); }, -1,
       unfinished},
      {"unfinished.caf", [](auto& p) { return Written(p, kCaf16, 2, kFrames, true); }, -1,
       unfinished},
      {"unfinished.rf64", [](auto& p) { return Written(p, kRf64_16, 2, kFrames, true); }, -1,
       unfinished},
      {"unfinished.ogg", [](auto& p) { return Written(p, kVorbis, 2, kOggFrames, true); }, -1,
       "the Ogg stream stops before its last page (it is incomplete)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    WriteBytes(path, c.make(path));
    std::string error;
    AudioBuffer back;
    // Cases with a frame count must open and read in full; the rest must be refused when opened.
    if (c.frames >= 0) {
      ASSERT_TRUE(ReadAudioFile(path, back, error)) << error;
      EXPECT_EQ(back.Frames(), c.frames);
      continue;
    }
    EXPECT_EQ(OpenInputFile(path, error), nullptr);
    // The message must start with the path prefix, not merely contain it.
    EXPECT_EQ(error.rfind("cannot read input '" + path + "': ", 0), 0u) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
  }
}

// An MP3 or FLAC stream that was cut short is found out only while it is decoded: reading
// fails when it ends before the frames its header announces.
TEST(AudioFile, ACompressedStreamThatEndsEarlyFailsTheRead) {
  TempFolder dir;
  const std::string path = dir / "cut.mp3";
  // Encodes 4800 stereo frames as MP3, then keeps only the first 60% of the bytes.
  WriteBytes(path,
             CutToShare(Written(path, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, kFrames), 0.6));
  std::string error;
  AudioBuffer back;
  EXPECT_FALSE(ReadAudioFile(path, back, error));
  EXPECT_NE(error.find(" of its 4800 frames (it is incomplete)"), std::string::npos) << error;
}

TEST(AudioFile, MemorySourceServesItsBufferInPieces) {
  MemorySource source(Ramp(2, 10, 8000));
  EXPECT_EQ(source.Channels(), 2);
  EXPECT_EQ(source.SampleRate(), 8000);
  EXPECT_EQ(source.Frames(), 10);
  double l[8], r[8];
  double* out[] = {l, r};
  std::string error;
  // The first Read fills all 8 requested frames, the second gets the 2 left, and the third returns
  // 0 at the end.
  EXPECT_EQ(source.Read(out, 8, error), 8);
  EXPECT_EQ(source.Read(out, 8, error), 2);
  // After the second Read, l[1] and r[1] hold frame 9: 9/128 on the left and its negative on the
  // right.
  EXPECT_DOUBLE_EQ(l[1], 9.0 / 128.0);
  EXPECT_DOUBLE_EQ(r[1], -9.0 / 128.0);
  EXPECT_EQ(source.Read(out, 8, error), 0);
}

}  // namespace
}  // namespace tarvik::render
