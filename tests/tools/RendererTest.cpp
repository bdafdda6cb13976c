/*
 * Tests TailTracker, which decides how much output to keep after the input ends, and the
 * in-process render loop. The loop reads from a MemorySource or an opened file, drives the plug-in
 * through RenderThroughPlugin and writes with AudioFileWriter. Each RenderLoop test points
 * XDG_DATA_HOME at a fresh temporary folder before the plug-in is built. The fixture's Render
 * helper runs the whole sequence: open the writer, render, commit, then read the result back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "ScopedEnv.h"
#include "TempFolder.h"
#include "plugin/ParameterTable.h"
#include "tools/render/Renderer.h"

namespace tarvik::render {
namespace {

using tarvik::test::ScopedEnv;
using tarvik::test::TempFolder;

// Done holds once a full second (kRate frames) has passed since the last loud frame, or once the
// 10 s limit is reached. KeepFrames ends just after the last loud frame. For example, with frames
// 0 to 2344 loud, Done first holds at 2345 + 1000 = 3345 frames, and 2345 frames are kept.
TEST(TailTracker, EndsAfterTheLastLoudFrameOrAtTheLimit) {
  constexpr int kRate = 1000;  // 1 s of quiet = 1000 frames, the 10 s limit = 10000 frames
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    int64_t loudUntil;  // frames [0, loudUntil) of channel 1 hold `loudValue`
    double loudValue;
    int64_t doneAfter;  // frames fed when Done() first holds
    int64_t keep;
  };
  // The "at -90 dBFS" row shows that a magnitude equal to kTailThreshold counts as loud, while the
  // row just under it counts as silence. The NaN row counts as loud as well.
  const Case cases[] = {
      {"silence", 0, 0.0, 1000, 0},
      {"just below -90 dBFS", 500, 3.1e-5, 1000, 0},
      {"at -90 dBFS", 500, kTailThreshold, 1500, 500},
      {"loud then quiet", 2345, 0.5, 3345, 2345},
      {"negative samples count", 10, -0.5, 1010, 10},
      {"never quiet", 20000, 0.5, 10000, 10000},
      {"not finite counts as loud", 700, nan, 1700, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TailTracker tracker(kRate);
    constexpr int kBlock = 1;  // frame by frame, to see exactly where it ends
    std::vector<double> quiet(kBlock, 0.0);
    int64_t fed = 0;
    // The 100000-frame bound ends the loop if Done never holds, so a faulty tracker fails the
    // expectation instead of hanging.
    while (!tracker.Done() && fed < 100000) {
      std::vector<double> loud(kBlock, fed < c.loudUntil ? c.loudValue : 0.0);
      // Channel 0 stays silent, so a loud value on any one channel is enough to keep the tail
      // going.
      const double* channels[] = {quiet.data(), loud.data()};
      tracker.Add(channels, 2, kBlock);
      fed += kBlock;
    }
    EXPECT_EQ(fed, c.doneAfter);
    EXPECT_EQ(tracker.KeepFrames(), c.keep);
  }
}

// At rate 100 the limit is 1000 frames. A single block of 4096 loud frames passes it, so Done
// holds at once and KeepFrames is capped at the limit, not the block length.
TEST(TailTracker, BlocksLongerThanTheLimitAreCut) {
  TailTracker tracker(100);  // limit 1000 frames
  std::vector<double> loud(4096, 1.0);
  const double* channels[] = {loud.data()};
  tracker.Add(channels, 1, 4096);
  EXPECT_TRUE(tracker.Done());
  EXPECT_EQ(tracker.KeepFrames(), 1000);
}

// Renders in this process; the plug-in's settings folder is a fresh temporary folder.
class RenderLoop : public ::testing::Test {
 protected:
  // The order matters. The writer must be open before rendering, and the file exists at its path
  // only after Commit, so it is read back last. Any step that fails returns false with the error
  // filled in.
  bool Render(AudioBuffer in, const RenderRequest& request, AudioBuffer& out, RenderResult& result,
              std::string& error) {
    MemorySource source(std::move(in));
    AudioFileWriter writer;
    const std::string path = mWork / "out.wav";
    // Sizing by the longest possible render (input plus tail) lets writer.Open pick a format able
    // to hold it.
    const int64_t maxFrames =
        MaxRenderFrames(source.Frames(), source.SampleRate(), request.tailSeconds);
    if (!writer.Open(path, OutputChannels(request.layout), source.SampleRate(), maxFrames, error))
      return false;
    if (!RenderThroughPlugin(source, writer, request, nullptr, result, error)) return false;
    if (!writer.Commit(error)) return false;
    return ReadAudioFile(path, out, error);
  }

  TempFolder mSettings;
  // Members are built in declaration order. mSettings therefore exists before XDG_DATA_HOME points
  // at it, and it is destroyed only after mDataHome.
  ScopedEnv mDataHome{"XDG_DATA_HOME", mSettings.Path().c_str()};
  TempFolder mWork;
};

// A single 0.5 sample in 0.1 s of silence: the output must run past the input because of the
// room's decay, but stay within the input plus the 10 s limit.
TEST_F(RenderLoop, AnImpulseGivesATailCutWhereItFallsBelowMinus90Dbfs) {
  AudioBuffer click;
  click.sampleRate = 44100;
  click.data.assign(1, std::vector<double>(4410, 0.0));
  click.data[0][0] = 0.5;
  RenderRequest request;
  request.layout = Layout::kMonoToStereo;
  request.blockSize = 128;
  AudioBuffer out;
  RenderResult result;
  std::string error;
  ASSERT_TRUE(Render(click, request, out, result, error)) << error;

  ASSERT_EQ(out.Channels(), 2);
  EXPECT_EQ(out.sampleRate, 44100);
  EXPECT_EQ(result.frames, out.Frames());
  EXPECT_GT(out.Frames(), 4410) << "the room's decay follows the input";
  EXPECT_LT(out.Frames(), 4410 + 10 * 44100);
  double last = 0.0;
  double peak = 0.0;
  for (const auto& channel : out.data) {
    last = std::max(last, std::abs(channel.back()));
    for (double s : channel) {
      ASSERT_TRUE(std::isfinite(s));
      peak = std::max(peak, std::abs(s));
    }
  }
  // The largest final sample across both channels must still reach the threshold, showing the cut
  // falls on the last loud frame rather than in the silence after it.
  EXPECT_GE(last, kTailThreshold) << "the file ends at the last frame above -90 dBFS";
  EXPECT_NEAR(result.peak, peak, 1e-6) << "the file holds single-precision samples";
}

// With the tail set to 0, the output has exactly the input's 2048 frames. The 1e-4 tolerance
// absorbs the file's single-precision storage.
TEST_F(RenderLoop, ParametersReachThePluginThroughTheHost) {
  // A stereo input on a mono-in layout is mixed down; Dry/Wet 0 passes it through dry.
  AudioBuffer in;
  in.sampleRate = 48000;
  in.data.assign(2, std::vector<double>(2048, 0.0));
  for (int i = 0; i < 2048; ++i) {
    in.data[0][i] = 0.25 * std::sin(0.05 * i);
    in.data[1][i] = 0.25 * std::sin(0.07 * i);
  }
  RenderRequest request;
  request.layout = Layout::kMonoToMono;
  request.tailSeconds = 0.0;
  request.parameters = {{kDryWet, 0.0}};
  AudioBuffer out;
  RenderResult result;
  std::string error;
  ASSERT_TRUE(Render(in, request, out, result, error)) << error;
  ASSERT_EQ(out.Channels(), 1);
  ASSERT_EQ(out.Frames(), 2048);
  for (int i = 0; i < 2048; ++i) {
    ASSERT_NEAR(out.data[0][i], 0.5 * (in.data[0][i] + in.data[1][i]), 1e-4) << i;
  }
}

// Another program truncates the input while it is rendered: the render fails instead of
// writing a short output.
TEST_F(RenderLoop, AnInputThatShrinksFailsTheRender) {
  const std::string inPath = mWork / "in.wav";
  {
    AudioBuffer in;
    in.sampleRate = 48000;
    in.data.assign(1, std::vector<double>(48000, 0.25));
    AudioFileWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(inPath, 1, 48000, 48000, error)) << error;
    const double* channels[] = {in.data[0].data()};
    ASSERT_TRUE(writer.Write(channels, 48000, error)) << error;
    ASSERT_TRUE(writer.Commit(error)) << error;
  }
  std::string error;
  auto source = OpenInputFile(inPath, error);
  ASSERT_NE(source, nullptr) << error;
  // The header has already been read with 48000 frames announced, so the loss only shows when
  // reading reaches the missing bytes.
  ASSERT_EQ(truncate(inPath.c_str(), 20000), 0);
  AudioFileWriter writer;
  ASSERT_TRUE(writer.Open(mWork / "out.wav", 2, 48000, 48000, error)) << error;
  RenderRequest request;
  request.layout = Layout::kMonoToStereo;
  request.tailSeconds = 0.0;
  RenderResult result;
  // This test calls RenderThroughPlugin directly rather than through Render, because the source
  // must be the file that was cut short.
  EXPECT_FALSE(RenderThroughPlugin(*source, writer, request, nullptr, result, error));
  EXPECT_NE(error.find("cannot read input: the file ended after "), std::string::npos) << error;
}

TEST_F(RenderLoop, AnUnknownPresetFailsBeforeAnythingIsWritten) {
  AudioBuffer in;
  in.sampleRate = 48000;
  in.data.assign(1, std::vector<double>(100, 0.0));
  RenderRequest request;
  request.layout = Layout::kMonoToStereo;
  request.preset = "Hall: Castel";
  AudioBuffer out;
  RenderResult result;
  std::string error;
  EXPECT_FALSE(Render(in, request, out, result, error));
  EXPECT_NE(error.find("unknown preset 'Hall: Castel' (closest: 'Hall: Castle'"), std::string::npos)
      << error;
  // This is checked after Render has returned and its writer has gone out of scope, so mWork
  // staying empty shows that neither the output nor any leftover file remains.
  EXPECT_TRUE(mWork.Entries().empty());
}

}  // namespace
}  // namespace tarvik::render
