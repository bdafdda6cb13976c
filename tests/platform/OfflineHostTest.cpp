/*
 * Checks OfflineHost, which builds a plug-in through a make function with options and then drives
 * it. It zeroes unconnected inputs in every block, accepts blocks of any length, and does not
 * allocate in steady state. It applies queued automation on the audio thread before the block and
 * records which thread each notification came from. It can also run a real timer thread.
 * BufferProbe and SilentProbe are TestPlug subclasses that record the buffers and values each
 * block sees.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "AllocationCounter.h"
#include "platform/host/OfflineHost.h"
#include "tests/platform/TestPlug.h"

namespace {

// Records the buffers it is handed and writes a marker into both inputs (as a renderer that
// works in place does).
class BufferProbe : public TestPlug {
 public:
  using TestPlug::TestPlug;
  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override {
    seenIn[0] = inputs[0];
    seenIn[1] = inputs[1];
    lastFrames = nFrames;
    // -1 marks a zero-frame block, in which no sample may be read.
    firstSample[0] = nFrames > 0 ? inputs[0][0] : -1.0;
    firstSample[1] = nFrames > 0 ? inputs[1][0] : -1.0;
    for (int i = 0; i < nFrames; ++i) {
      // Writing into the inputs shows whether the host gives fresh data or leftover data the next
      // time.
      inputs[0][i] = 9.0;
      inputs[1][i] = 9.0;
    }
    TestPlug::ProcessBlock(inputs, outputs, nFrames);
  }
  double* seenIn[2] = {nullptr, nullptr};
  double firstSample[2] = {0, 0};
  int lastFrames = -1;
};

iplug::Plugin* MakeProbe(void*) {
  return new BufferProbe(iplug::InstanceInfo{});
}

// Handles changes without recording them, so that only the host could allocate.
class SilentProbe : public BufferProbe {
 public:
  using BufferProbe::BufferProbe;
  // Leaving the handler empty keeps the plug-in's event recording out of the allocation count.
  void OnParamChange(int) override {}
};

iplug::Plugin* MakeSilentProbe(void*) {
  return new SilentProbe(iplug::InstanceInfo{});
}

TEST(OfflineHost, ConstructsThroughMakePlugWithTheOptions) {
  OfflineHost host;
  ASSERT_NE(host.PluginAs<TestPlug>(), nullptr);
  EXPECT_EQ(host.Plugin()->GetSampleRate(), 44100.0);
  EXPECT_EQ(host.Plugin()->GetBlockSize(), 512);
  EXPECT_EQ(host.Plugin()->NChannelsConnected(iplug::kInput), 2);
  EXPECT_EQ(host.Plugin()->GetHost(), iplug::kHostOffline);
  EXPECT_EQ(host.TailSize(), iplug::IPlugProcessor::kDefaultTailSize);

  OfflineHost::Options options;
  options.hostName = "Logic Pro";
  options.sampleRate = 96000.0;
  options.blockSize = 64;
  options.nInputs = 1;
  options.nOutputs = 2;
  OfflineHost logic(&iplug::MakePlug, options);
  EXPECT_EQ(logic.Plugin()->GetHost(), iplug::kHostLogic);
  EXPECT_EQ(logic.Plugin()->GetSampleRate(), 96000.0);
  EXPECT_EQ(logic.Plugin()->GetBlockSize(), 64);
  EXPECT_EQ(logic.Plugin()->NChannelsConnected(iplug::kInput), 1);
  EXPECT_EQ(logic.Plugin()->NChannelsConnected(iplug::kOutput), 2);
  // 5 inputs are clamped down to 2 and -1 outputs up to 0.
  logic.SetConnections(5, -1);  // clamped to what the configurations allow
  EXPECT_EQ(logic.Plugin()->NChannelsConnected(iplug::kInput), 2);
  EXPECT_EQ(logic.Plugin()->NChannelsConnected(iplug::kOutput), 0);
}

TEST(OfflineHost, AThrowingConstructorLeavesNoPlugin) {
  TestPlugOptions::throwInConstructor = true;
  OfflineHost host;
  TestPlugOptions::throwInConstructor = false;
  EXPECT_EQ(host.Plugin(), nullptr);
  EXPECT_EQ(host.ConstructionError(), "constructor failed");
  // Without a plug-in, processing, ticking and reset do nothing.
  host.ProcessBlock(nullptr, 16);  // harmless without a plug-in
  host.TickTimer();
  host.Reset();
}

TEST(OfflineHost, UnconnectedInputIsZeroedEveryBlock) {
  OfflineHost host(&MakeProbe);
  auto* probe = host.PluginAs<BufferProbe>();
  // Input 1 is unconnected, so the host ignores the second pointer it is given and hands the
  // plug-in its own buffer.
  host.SetConnections(1, 2);
  const double left[4] = {0.5, 0.25, 0.125, 0.0};
  const double* in[] = {left, left};
  for (int block = 0; block < 2; ++block) {
    host.ProcessBlock(in, 4);
    EXPECT_NE(probe->seenIn[0], probe->seenIn[1]);
    EXPECT_EQ(probe->firstSample[0], 0.5);
    // The probe wrote 9.0 into input 1 during the previous block, so reading 0.0 here shows the
    // host cleared it.
    EXPECT_EQ(probe->firstSample[1], 0.0);  // the previous block's 9.0 is gone
  }
  EXPECT_EQ(host.Input(1)[0], 9.0);  // what the plug-in left in place
  EXPECT_EQ(host.Output(0)[0], 9.0);
  EXPECT_EQ(host.Output(1)[0], 9.0);  // default processing copies input 0 to both
}

TEST(OfflineHost, BlocksOfAnyLengthIncludingZeroAndLongerThanAnnounced) {
  OfflineHost host(&MakeProbe);
  auto* probe = host.PluginAs<BufferProbe>();
  // The announced size is 8, yet a block of 100 frames is still processed whole. -5 is processed
  // as 0 frames.
  host.SetBlockSize(8);
  std::vector<double> signal(100, 0.25);
  const double* in[] = {signal.data(), signal.data()};
  for (int n : {0, 1, 7, 8, 100, -5}) {
    SCOPED_TRACE(n);
    host.ProcessBlock(in, n);
    EXPECT_EQ(probe->lastFrames, std::max(0, n));
    if (n > 0) {
      EXPECT_EQ(host.Output(1)[n - 1], 9.0);
    }
  }
}

TEST(OfflineHost, SteadyStateBlocksAllocateNothingInTheHost) {
  OfflineHost host(&MakeSilentProbe);
  std::vector<double> signal(512, 0.1);
  const double* in[] = {signal.data(), signal.data()};
  // The first block may allocate while buffers are set up, so counting starts after it.
  host.ProcessBlock(in, 512);
  tarvik::test::AllocationScope scope;
  for (int i = 0; i < 10; ++i) {
    host.QueueAutomation(1, 0.3);
    host.ProcessBlock(in, 512);
  }
  EXPECT_EQ(scope.Count(), 0u);
}

TEST(OfflineHostThreading, QueuedAutomationArrivesOnTheAudioThreadBeforeTheBlock) {
  OfflineHost host(&MakeProbe);
  auto* probe = host.PluginAs<BufferProbe>();
  host.QueueAutomation(2, 0.25);
  std::thread::id audioThread;
  std::thread audio([&] {
    audioThread = std::this_thread::get_id();
    std::vector<double> signal(16, 0.0);
    const double* in[] = {signal.data(), signal.data()};
    host.ProcessBlock(in, 16);
  });
  audio.join();
  const auto events = probe->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].what, "change");
  // The queued 0.25 for parameter 2 arrives as the plain value 25.0.
  EXPECT_EQ(events[0].value, 25.0);
  EXPECT_EQ(events[0].thread, audioThread);
}

TEST(OfflineHostThreading, NotificationsRecordTheCallingThread) {
  OfflineHost host;
  auto* plug = host.PluginAs<TestPlug>();
  std::thread::id worker;
  std::thread t([&] {
    worker = std::this_thread::get_id();
    plug->SetParameterValue(2, 1.0);
  });
  t.join();
  plug->SetParameterValue(2, 0.0);
  const auto notes = host.ParamChangeNotifications();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].thread, worker);
  EXPECT_EQ(notes[1].thread, std::this_thread::get_id());
  host.ClearNotifications();
  EXPECT_TRUE(host.Notifications().empty());
}

TEST(OfflineHostThreading, RealTimerTicksOnItsOwnThreadUntilStopped) {
  OfflineHost host;
  auto* plug = host.PluginAs<TestPlug>();
  host.AutomateParameter(1, 1.0);
  plug->ClearEvents();
  host.StartTimer();
  // The deadline keeps a stalled timer thread from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (plug->idles.load() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  host.StopTimer();
  const int idles = plug->idles.load();
  EXPECT_GE(idles, 2);
  const auto events = plug->Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].what, "toPage");
  EXPECT_NE(events[0].thread, std::this_thread::get_id());
  // The wait lasts long enough for further ticks, and the idle count must not move after
  // StopTimer.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(plug->idles.load(), idles);  // stopped means stopped
}

TEST(OfflineHost, ResetReachesThePlugin) {
  OfflineHost host;
  host.Reset();
  host.Reset();
  EXPECT_EQ(host.PluginAs<TestPlug>()->resets.load(), 2);
}

}  // namespace
