// Worker thread and batch hand-over: requests, supersession, publication, shutdown.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "AdvancedRoomSimulation.h"
#include "AdvancedRoomSimulationTestPeer.h"
#include "AllocationCounter.h"

namespace {

using Peer = AdvancedRoomSimulationTestPeer;
using namespace std::chrono_literals;

constexpr auto kPatience = 30s;  // generous: CI may run sanitizers on two slow cores

void SmallRoom(AdvancedRoomSimulation& e) {
  e.SetRaysPerSource(400);
  e.SetSourcePosition(0, 1, 1, 1.5);
  e.SetSourcePosition(1, 4, 1, 1.5);
  e.SetListenerPosition(0, 2.5, 4, 1.5);
}

// A trace that takes long: the largest room with reflective walls and the most rays.
void SlowRoom(AdvancedRoomSimulation& e) {
  e.SetRoomDimensions(100, 100, 30);
  for (int w = 0; w < 6; ++w) e.SetWallPropertiesBandSplit(w, 0.5, 0.5, 0.9, 0.9, 700, 700);
  e.SetRaysPerSource(12000);
  e.SetMaxBounces(10000);
  e.SetListenerRadius(0.001);  // few captures: no early end at the impulse cap
  e.SetSourcePosition(0, 10, 10, 5);
  e.SetSourcePosition(1, 80, 20, 5);
  e.SetListenerPosition(0, 50, 50, 2);
}

TEST(EngineThreading, NoRequestNoTrace) {
  AdvancedRoomSimulation e;
  EXPECT_TRUE(e.WaitForTraces(0ms));
  std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(e.GetImpulses().empty());
  EXPECT_TRUE(Peer::PreviousImpulses(e).empty());
  EXPECT_FALSE(Peer::CrossfadeActive(e));
  EXPECT_EQ(e.GetRequestedGeneration(), 0u);
}

TEST(EngineThreading, RequestIsTracedAndPublished) {
  AdvancedRoomSimulation e;
  SmallRoom(e);
  const auto snapshot = Peer::Snapshot(e);
  e.UpdateRays();
  EXPECT_EQ(e.GetRequestedGeneration(), 1u);
  ASSERT_TRUE(e.WaitForTraces(kPatience));

  // The published batch is exactly what the tracer makes of the snapshot from the fixed
  // starting seed; RandomDouble's generator is left alone.
  EXPECT_EQ(snapshot.rngState, 12345u);
  AdvancedRoomSimulation::ImpulseBatch batch;
  std::vector<ARS_Ray> rays;
  unsigned int seed = 12345;
  ASSERT_TRUE(e.GenerateImpulseBatch(snapshot, batch, rays, seed, e.GetRequestedGeneration()));
  EXPECT_TRUE(SameImpulses(e.GetImpulses(), batch.impulses));
  EXPECT_EQ(Peer::RngState(e), 12345u);
  EXPECT_EQ(Peer::SegmentCount(e), rays.size());
  EXPECT_TRUE(Peer::CrossfadeActive(e));
  EXPECT_EQ(Peer::CrossfadePos(e), 0);
  EXPECT_TRUE(Peer::PreviousImpulses(e).empty());
}

TEST(EngineThreading, OnlyTheNewestOfTwoQuickRequestsIsPublished) {
  AdvancedRoomSimulation e;
  SmallRoom(e);
  e.UpdateRays();
  e.SetSourcePosition(0, 3, 2, 1);
  e.UpdateRays();
  ASSERT_TRUE(e.WaitForTraces(kPatience));
  EXPECT_EQ(e.GetRequestedGeneration(), 2u);
  const auto impulses = e.GetImpulses();
  ASSERT_FALSE(impulses.empty());
  // The first impulse is the direct sound of source 0: from the second snapshot.
  EXPECT_NEAR(impulses[0].distance, std::sqrt(0.25 + 4.0 + 0.25), 1e-12);
  // One publication only: the batch it demoted was the empty one.
  EXPECT_TRUE(Peer::PreviousImpulses(e).empty());
}

TEST(EngineThreading, ANewRequestAbortsARunningTrace) {
  AdvancedRoomSimulation e;
  SlowRoom(e);
  e.UpdateRays();
  EXPECT_FALSE(e.WaitForTraces(0ms));
  std::this_thread::sleep_for(5ms);  // usually inside the slow trace by now
  e.SetRoomDimensions(5, 5, 3);
  SmallRoom(e);
  e.SetListenerRadius(0.2);
  e.UpdateRays();
  ASSERT_TRUE(e.WaitForTraces(kPatience));
  const auto impulses = e.GetImpulses();
  ASSERT_FALSE(impulses.empty());
  EXPECT_NEAR(impulses[0].distance, std::sqrt(1.5 * 1.5 + 3.0 * 3.0), 1e-12);
  EXPECT_TRUE(Peer::PreviousImpulses(e).empty());
}

// Every trace starts from the same seed: what was published before, and RandomDouble,
// change nothing in the room heard.
TEST(EngineThreading, TheSameSettingsGiveTheSameBatchWhateverCameBefore) {
  AdvancedRoomSimulation e;
  SmallRoom(e);
  e.UpdateRays();
  ASSERT_TRUE(e.WaitForTraces(kPatience));
  const auto first = e.GetImpulses();
  ASSERT_GT(first.size(), 2u);

  const struct {
    const char* name;
    void (*between)(AdvancedRoomSimulation&);
  } histories[] = {
      {"the same request again", [](AdvancedRoomSimulation&) {}},
      {"RandomDouble drawn",
       [](AdvancedRoomSimulation& x) {
         for (int i = 0; i < 7; ++i) x.RandomDouble();
       }},
      {"another room published and left",
       [](AdvancedRoomSimulation& x) {
         x.SetSourcePosition(0, 2, 3, 1);
         x.UpdateRays();
         ASSERT_TRUE(x.WaitForTraces(kPatience));
         x.SetSourcePosition(0, 1, 1, 1.5);
       }},
  };
  for (const auto& h : histories) {
    SCOPED_TRACE(h.name);
    h.between(e);
    e.UpdateRays();
    ASSERT_TRUE(e.WaitForTraces(kPatience));
    EXPECT_TRUE(SameImpulses(e.GetImpulses(), first));
  }
}

TEST(EngineThreading, PublicationDuringACrossfadeDemotesTheCurrentBatch) {
  AdvancedRoomSimulation e;
  SmallRoom(e);
  e.UpdateRays();
  ASSERT_TRUE(e.WaitForTraces(kPatience));
  const auto a = e.GetImpulses();
  std::vector<double> buf(64, 0.0);
  double* io[2] = {buf.data(), buf.data()};
  e.Process(io, io, 64);
  e.Process(io, io, 64);
  ASSERT_TRUE(Peer::CrossfadeActive(e));
  EXPECT_EQ(Peer::CrossfadePos(e), 128);

  e.SetSourcePosition(1, 2, 2, 2);
  e.UpdateRays();
  ASSERT_TRUE(e.WaitForTraces(kPatience));
  EXPECT_TRUE(SameImpulses(Peer::PreviousImpulses(e), a));
  EXPECT_FALSE(SameImpulses(e.GetImpulses(), a));
  EXPECT_TRUE(Peer::CrossfadeActive(e));
  EXPECT_EQ(Peer::CrossfadePos(e), 0);
}

TEST(EngineThreading, DestructionWaitsForARunningTrace) {
  auto e = std::make_unique<AdvancedRoomSimulation>();
  SmallRoom(*e);
  e->SetRaysPerSource(12000);
  e->UpdateRays();
  std::this_thread::sleep_for(1ms);
  e.reset();  // must return once the trace has finished; sanitizers check the rest
  SUCCEED();
}

TEST(EngineThreading, DestructionWhileWaitingReturnsAtOnce) {
  for (int i = 0; i < 5; ++i) {
    AdvancedRoomSimulation e;
  }
  SUCCEED();
}

TEST(EngineThreading, UpdateRaysAllocatesNothing) {
  AdvancedRoomSimulation e;
  SmallRoom(e);
  tarvik::test::AllocationScope scope;
  for (int i = 0; i < 10; ++i) e.UpdateRays();
  EXPECT_EQ(scope.Count(), 0u);
  EXPECT_TRUE(e.WaitForTraces(kPatience));
}

// Audio thread, a control thread changing settings and requesting traces, and the worker,
// all at once: the output stays finite and the last request wins.
TEST(EngineThreading, RenderingWhileSettingsChangeAndTracesPublish) {
  AdvancedRoomSimulation e;
  SmallRoom(e);
  e.SetListenerMode(ARS_LISTENER_STEREO);
  std::atomic<bool> stop{false};
  std::atomic<bool> finite{true};
  std::thread audio([&] {
    std::vector<double> in0(64), in1(64);
    int block = 0;
    while (!stop.load()) {
      for (int k = 0; k < 64; ++k) {
        in0[k] = std::sin(0.05 * (block * 64 + k));
        in1[k] = 0.5 * in0[k];
      }
      double* io[2] = {in0.data(), in1.data()};
      e.Process(io, io, 64);
      for (int k = 0; k < 64; ++k) {
        if (!std::isfinite(in0[k]) || !std::isfinite(in1[k])) finite.store(false);
      }
      ++block;
      std::this_thread::sleep_for(200us);  // an audio thread leaves time between blocks
    }
  });
  for (int i = 0; i < 30; ++i) {
    e.SetSourcePosition(0, 0.5 + 0.1 * i, 1, 1.5);
    e.SetHeadRotation(i * 10.0);
    e.SetDryWet(0.0, 1.0);
    e.UpdateRays();
    if (i % 10 == 0) e.WaitForTraces(kPatience);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(e.WaitForTraces(kPatience));
  stop.store(true);
  audio.join();
  EXPECT_TRUE(finite.load());
  EXPECT_NEAR(e.GetImpulses()[0].distance, std::hypot(3.4 - 2.5, 3.0), 1e-12);
}

}  // namespace
