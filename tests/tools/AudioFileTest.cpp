#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <limits>

#include "TempFolder.h"
#include "tools/render/AudioFile.h"
#include "tools/render/Renderer.h"

namespace tarvik::render {
namespace {

using tarvik::test::ReadBytes;
using tarvik::test::TempFolder;
using tarvik::test::WriteBytes;

AudioBuffer Ramp(int channels, int frames, int rate) {
  AudioBuffer b;
  b.sampleRate = rate;
  b.data.assign(channels, std::vector<double>(frames));
  for (int c = 0; c < channels; ++c) {
    for (int i = 0; i < frames; ++i) b.data[c][i] = (c == 0 ? 1.0 : -1.0) * (i % 100) / 128.0;
  }
  return b;
}

bool WriteBuffer(const std::string& path, const AudioBuffer& b, std::string& error) {
  AudioFileWriter writer;
  if (!writer.Open(path, b.Channels(), b.sampleRate, b.Frames(), error)) return false;
  std::vector<const double*> in;
  for (const auto& c : b.data) in.push_back(c.data());
  // Two writes, to check that appending works.
  const int64_t half = b.Frames() / 2;
  if (!writer.Write(in.data(), half, error)) return false;
  for (auto& p : in) p += half;
  if (!writer.Write(in.data(), b.Frames() - half, error)) return false;
  return writer.Commit(error);
}

TEST(AudioFile, RoundTripsEveryOutputFormat) {
  TempFolder dir;
  const AudioBuffer ramp = Ramp(2, 1000, 44100);
  struct Case {
    const char* name;
    double tolerance;  // float formats are exact; 24-bit FLAC within one step
  };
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
        ASSERT_NEAR(back.data[ch][i], ramp.data[ch][i], c.tolerance) << ch << " " << i;
      }
    }
  }
  // Nothing but the six outputs: no temporary files left behind.
  EXPECT_EQ(dir.Entries().size(), 6u);
  // A short .wav is a plain WAV with the IEEE float format tag.
  const std::string wav = ReadBytes(dir / "a.wav").value_or("");
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), std::string("WAVEfmt "));
}

// A .wav that might pass 4 GiB is written as RF64, the others keep their format; an AIFF file
// that might pass 4 GiB is refused before anything is rendered.
TEST(AudioFile, ChoosesAFormatThatHoldsTheWholeRender) {
  const int64_t plainStereo = MaxOutputFrames(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2);
  EXPECT_EQ(plainStereo, (int64_t{0xFFFFFFFF} - 65536) / 8);
  EXPECT_EQ(MaxOutputFrames(SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 1), 2 * plainStereo + 1);
  EXPECT_EQ(MaxOutputFrames(SF_FORMAT_W64 | SF_FORMAT_FLOAT, 2),
            std::numeric_limits<int64_t>::max());
  // 720 s of tail at 768 kHz, stereo: 4.4 GB.
  const int64_t longTail = MaxRenderFrames(1000, 768000, 720.0);
  EXPECT_EQ(longTail, 1000 + 720 * 768000);
  EXPECT_EQ(MaxRenderFrames(1000, 48000, std::nullopt), 1000 + 480000);

  struct Case {
    const char* path;
    int channels;
    int64_t maxFrames;
    int format;  // 0: refused
  };
  const int64_t huge = std::numeric_limits<int64_t>::max();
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
  ASSERT_TRUE(writer.Open(dir / "big.wav", 2, 768000, MaxRenderFrames(1000, 768000, 720.0), error))
      << error;
  EXPECT_EQ(writer.Format(), SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
  const double* in[] = {ramp.data[0].data(), ramp.data[1].data()};
  ASSERT_TRUE(writer.Write(in, 1000, error)) << error;
  ASSERT_TRUE(writer.Commit(error)) << error;
  EXPECT_EQ(ReadBytes(dir / "big.wav").value_or("").substr(0, 4), "RIFF");
  AudioBuffer back;
  ASSERT_TRUE(ReadAudioFile(dir / "big.wav", back, error)) << error;
  ASSERT_EQ(back.Frames(), 1000);
  EXPECT_EQ(back.data, ramp.data);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"big.wav"});
}

// No sample in a file is ever infinite or NaN: float files hold at most the largest float,
// integer files clip, and a sample that is not a number is written as 0.
TEST(AudioFile, WrittenSamplesAreAlwaysFinite) {
  TempFolder dir;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> samples = {3.0e38, 3.5e38, -1e300, nan, inf, -inf, 0.5, -2.0};
  struct Case {
    const char* name;
    std::vector<double> expected;
    int64_t limited;
  };
  const double fmax = FLT_MAX;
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
    EXPECT_EQ(writer.NonFiniteSamples(), 3);
    ASSERT_TRUE(writer.Commit(error)) << error;
    AudioBuffer back;
    ASSERT_TRUE(ReadAudioFile(dir / c.name, back, error)) << error;
    ASSERT_EQ(back.Frames(), 8);
    for (int i = 0; i < 8; ++i) {
      EXPECT_NEAR(back.data[0][i], c.expected[i], std::abs(c.expected[i]) * 1e-7 + 1.0 / 8388608)
          << i;
    }
  }
}

TEST(AudioFile, WrittenFileHasTheUsualPermissions) {
  TempFolder dir;
  const mode_t old = umask(022);
  std::string error;
  ASSERT_TRUE(WriteBuffer(dir / "out.wav", Ramp(1, 10, 48000), error)) << error;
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
    EXPECT_EQ(writer.TemporaryPath().rfind(dir / ".tarvik-", 0), 0u) << writer.TemporaryPath();
  }  // destroyed without Commit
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
  ASSERT_EQ(symlink("loop.wav", (dir / "loop.wav").c_str()), 0);
  ASSERT_EQ(symlink("folder.wav", (dir / "to-folder.wav").c_str()), 0);
  const auto before = dir.Entries();
  struct Case {
    std::string path;
    int channels;
    int rate;
    int64_t maxFrames;
    const char* errorPart;
  };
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
    EXPECT_NE(error.find("cannot write output"), std::string::npos) << error;
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
  EXPECT_EQ(dir.Entries(), before);
}

// The temporary name is short, so every output name the file system takes can be written.
TEST(AudioFile, OutputNamesUpToTheSystemLimitAreWritten) {
  TempFolder dir;
  for (size_t length : {236u, 250u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".wav";
    SCOPED_TRACE(length);
    std::string error;
    ASSERT_TRUE(WriteBuffer(dir / name, Ramp(1, 10, 48000), error)) << error;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{name});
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
  ASSERT_EQ(symlink("real/target.wav", (dir / "link.wav").c_str()), 0);
  ASSERT_EQ(symlink((dir / "link.wav").c_str(), (dir / "chain.wav").c_str()), 0);
  ASSERT_EQ(symlink("real/new.wav", (dir / "dangling.wav").c_str()), 0);

  const AudioBuffer ramp = Ramp(1, 10, 48000);
  std::string error;
  for (const char* name : {"private.wav", "link.wav", "chain.wav", "dangling.wav"}) {
    ASSERT_TRUE(WriteBuffer(dir / name, ramp, error)) << name << ": " << error;
  }
  struct stat st {};
  ASSERT_EQ(stat((dir / "private.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir / "real/target.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.wav"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "chain.wav"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.wav"));
  for (const char* name : {"real/target.wav", "real/new.wav"}) {
    AudioBuffer back;
    ASSERT_TRUE(ReadAudioFile(dir / name, back, error)) << name << ": " << error;
    EXPECT_EQ(back.data, ramp.data) << name;
  }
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
  ASSERT_EQ(link((dir / "s.wav").c_str(), (dir / "hard.wav").c_str()), 0);
  struct Case {
    std::string a, b;
    bool same;
  };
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
  ASSERT_EQ(truncate((dir / "in.wav").c_str(), 4000 * 8), 0);
  std::vector<double> l(1024), r(1024);
  double* out[] = {l.data(), r.data()};
  int64_t got = 0, done = 0;
  while ((got = source->Read(out, 1024, error)) > 0) done += got;
  EXPECT_EQ(got, -1);
  EXPECT_LT(done, 4000);
  EXPECT_NE(error.find("the file ended after "), std::string::npos) << error;
  EXPECT_NE(error.find(" of its 10000 frames (it changed while being read)"), std::string::npos)
      << error;
}

// Writes `frames` frames of a ramp in `format` with libsndfile's own defaults (a float WAV
// gets its fact and peak chunks before the samples).
void WriteWithLibsndfile(const std::string& path, int format, int channels, int frames) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = 48000;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<short> samples(static_cast<size_t>(frames * channels));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(i * 37);
  ASSERT_EQ(sf_writef_short(f, samples.data(), frames), frames);
  ASSERT_EQ(sf_close(f), 0);
}

// A file whose header announces more frames than it holds (a download or copy cut short) is
// refused when it is opened; the whole file opens as before. A writer that streams a file may
// leave the size unknown (all bits set): such a file is read as far as it goes.
TEST(AudioFile, AnInputCutShortIsRefused) {
  TempFolder dir;
  const std::string w64Data("data\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 16);
  struct Case {
    const char* name;
    int format;
    int channels;
    int frameBytes;                // 0: compressed
    std::string unknownSizeAfter;  // the chunk id whose size is set unknown, if any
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
      bytes.replace(at + c.unknownSizeAfter.size(), c.sizeBytes, std::string(c.sizeBytes, '\xFF'));
    }
    WriteBytes(path, bytes.substr(0, bytes.size() - (c.frameBytes > 0 ? 400 * c.frameBytes : 200)));
    if (!c.unknownSizeAfter.empty()) {
      AudioBuffer back;
      EXPECT_TRUE(ReadAudioFile(path, back, error)) << error;
      EXPECT_EQ(back.Frames(), 600);
      continue;
    }
    EXPECT_EQ(OpenInputFile(path, error), nullptr);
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

TEST(AudioFile, MemorySourceServesItsBufferInPieces) {
  MemorySource source(Ramp(2, 10, 8000));
  EXPECT_EQ(source.Channels(), 2);
  EXPECT_EQ(source.SampleRate(), 8000);
  EXPECT_EQ(source.Frames(), 10);
  double l[8], r[8];
  double* out[] = {l, r};
  std::string error;
  EXPECT_EQ(source.Read(out, 8, error), 8);
  EXPECT_EQ(source.Read(out, 8, error), 2);
  EXPECT_DOUBLE_EQ(l[1], 9.0 / 128.0);
  EXPECT_DOUBLE_EQ(r[1], -9.0 / 128.0);
  EXPECT_EQ(source.Read(out, 8, error), 0);
}

}  // namespace
}  // namespace tarvik::render
