// The editor while other threads work: the audio thread with host automation, a state restore on
// the host's thread. Scripts reach the web view from the main thread only, and the audio thread
// neither formats, allocates nor locks for the editor.

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "EditorFixture.h"

namespace tarvik::test {
namespace {

TEST(EditorThreading, AutomatedRoomOnTheAudioThreadAllocatesNothingAndReachesThePageFromMain) {
  for (auto platform : {iplug::EWebViewPlatform::kMacOS, iplug::EWebViewPlatform::kWindows}) {
    EditorHost e({.platform = platform});
    OfflineHost& host = e.Host();
    host.SetBlockSize(64);
    host.Reset();
    auto& plug = e.Plug();
    ASSERT_TRUE(plug.WaitForTraces(std::chrono::seconds(60)));

    std::atomic<bool> warm{false}, queued{false}, done{false};
    std::atomic<size_t> allocations{1};
    std::thread audio([&] {
      const std::vector<double> input(64, 0.25);
      const double* in[2] = {input.data(), input.data()};
      for (int b = 0; b < 10; ++b) host.ProcessBlock(in, 64);
      warm = true;
      while (!queued.load()) std::this_thread::yield();
      AllocationScope scope;
      for (int b = 0; b < 200; ++b) host.ProcessBlock(in, 64);
      allocations = scope.Count();
      done = true;
    });
    while (!warm.load()) std::this_thread::yield();
    e.View().ClearScripts();
    // Delivered on the audio thread at the start of its next block.
    host.QueueAutomation(kRoomWidth, 1.0 / 16.0);  // 8.125 m
    host.QueueAutomation(kRoomDepth, 1.0 / 32.0);  // 5.0625 m
    host.QueueAutomation(kDryWet, 0.3);
    queued = true;
    // The main thread goes on ticking while the audio thread runs.
    while (!done.load()) host.TickTimer();
    audio.join();
    e.Tick();

    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_EQ(e.View().ScriptsFromOtherThreads(), 0);
    // The idle handler sent the room numbers (once or more, as the ticks fell).
    const auto rooms = e.View().TaggedPayloads(kRoomSimData);
    ASSERT_FALSE(rooms.empty());
    EXPECT_EQ(rooms.back(),
              R"({"lenght":506.25,"spkDstSide":309.79642065350816,"spkMinWall":1.0,"width":812.5})");
    const auto values = e.ReceivedValues();
    EXPECT_NE(std::find(values.begin(), values.end(), std::make_pair(int(kDryWet), std::string("0.300000"))),
              values.end());
    plug.WaitForTraces(std::chrono::seconds(60));
  }
}

TEST(EditorThreading, StateRestoredOnAnotherThreadReachesThePageOnTheNextTick) {
  EditorHost e;
  e.Tick();  // the first level
  std::vector<uint8_t> saved;
  {
    OfflineHost other;
    auto& source = *other.PluginAs<TarvikRumoraMK2>();
    source.ApplyPresetByName("Hall: Castle");
    saved = other.SaveState();
  }
  e.View().ClearScripts();
  bool restored = false;
  std::thread hostThread([&] { restored = e.Host().RestoreState(saved); });
  hostThread.join();
  EXPECT_TRUE(restored);
  EXPECT_TRUE(e.View().Scripts().empty());

  e.Tick();
  std::vector<int> expected(kNumParams, 100);
  expected.insert(expected.end(), {kMsgPlugInfo, kRoomSimData, kMsgGetPresetList});
  EXPECT_EQ(e.ReceivedTags(), expected);
  const auto values = e.ReceivedValues();
  for (int i = 0; i < kNumParams; ++i) {
    EXPECT_EQ(values[size_t(i)], std::make_pair(i, NormalisedText(e.Plug(), i)));
  }
  EXPECT_EQ(e.Received(kMsgGetPresetList).at(0)["selected"], "Hall: Castle");
  EXPECT_EQ(e.View().ScriptsFromOtherThreads(), 0);
}

// A host that drops the second input while "Binaural" is chosen: the audio thread forces
// "Stereo Mics", and an open page shows it after the next tick, sent from the main thread.
TEST(EditorThreading, ListeningModeForcedOnTheAudioThreadReachesThePage) {
  EditorHost e;
  OfflineHost& host = e.Host();
  e.Plug().SendParameterValueFromUI(kListeningMode, 1.0);
  host.Reset();
  e.Tick();
  e.View().ClearScripts();

  host.SetConnections(1, 2);
  std::thread audio([&] {
    const std::vector<double> input(512, 0.25);
    const double* in[1] = {input.data()};
    host.ProcessBlock(in, 512);
  });
  audio.join();
  ASSERT_EQ(e.Plug().GetParam(kListeningMode)->Value(), 0.0);
  EXPECT_TRUE(e.View().Scripts().empty());

  e.Tick();
  const auto values = e.ReceivedValues();
  EXPECT_NE(std::find(values.begin(), values.end(),
                      std::make_pair(int(kListeningMode), std::string("0.000000"))),
            values.end());
  EXPECT_EQ(e.View().ScriptsFromOtherThreads(), 0);
  e.Plug().WaitForTraces(std::chrono::seconds(60));
}

}  // namespace
}  // namespace tarvik::test
