#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <fstream>

#include "TempFolder.h"
#include "tools/render/AudioFile.h"

namespace tarvik::render {
namespace {

using tarvik::test::TempFolder;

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
  if (!writer.Open(path, b.Channels(), b.sampleRate, error)) return false;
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
    ASSERT_TRUE(writer.Open(out, 2, 48000, error)) << error;
    const AudioBuffer ramp = Ramp(2, 100, 48000);
    const double* in[] = {ramp.data[0].data(), ramp.data[1].data()};
    ASSERT_TRUE(writer.Write(in, 100, error));
    // The frames go to a hidden file beside the output, not the output itself.
    EXPECT_EQ(dir.Entries().size(), 2u);
    EXPECT_NE(writer.TemporaryPath().find("/.out.wav.tmp-"), std::string::npos);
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
  struct Case {
    std::string path;
    int channels;
    int rate;
    const char* errorPart;
  };
  const Case cases[] = {
      {dir / "out.mp3", 2, 48000, "unknown format '.mp3'"},
      {dir / "noextension", 2, 48000, "unknown format"},
      {dir / "missing/out.wav", 2, 48000, "No such file or directory"},
      {dir / "folder.wav", 2, 48000, "it is a folder"},
      {dir.Path() + "/", 2, 48000, "not a file name"},
      {dir / "big.flac", 2, 1000000, "big.flac': "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    AudioFileWriter writer;
    std::string error;
    EXPECT_FALSE(writer.Open(c.path, c.channels, c.rate, error));
    EXPECT_NE(error.find("cannot write output"), std::string::npos) << error;
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"folder.wav"});
}

TEST(AudioFile, InputErrorsNameTheProblem) {
  TempFolder dir;
  { std::ofstream(dir / "garbage.wav") << "this is not audio at all, just text"; }
  { std::ofstream(dir / "empty.wav"); }
  std::filesystem::create_directory(dir / "folder.wav");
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
      {dir / "three.wav", "3 channels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(OpenInputFile(c.path, error), nullptr);
    EXPECT_NE(error.find("cannot read input '" + c.path + "'"), std::string::npos) << error;
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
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
