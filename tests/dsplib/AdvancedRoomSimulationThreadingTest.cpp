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

// A trace that takes far longer than 10 ms: the largest room with reflective walls and the
// most rays, and a listener too small to end the trace early at the impulse cap.
void SlowRoom(AdvancedRoomSimulation& e) {
  e.SetRoomDimensions(100, 100, 30);
  for (int w = 0; w < 6; ++w) e.SetWallProperties(w, 0.8, 1.0, 20000, 20);
  e.SetRaysPerSource(12000);
  e.SetMaxBounces(10000);
  e.SetListenerRadius(0.001);
  e.SetSourcePosition(0, 10, 10, 5);
  e.SetSourcePosition(1, 80, 20, 5);
  e.SetListenerPosition(0, 50, 50, 2);
}

// Polls `done` until it holds or the patience runs out.
template <class Done>
bool Eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A clock the test sets, in milliseconds. While held, a reading waits for the release: the
// worker reads the clock as it starts a trace, so the test knows a trace has started.
struct FakeClock {
  static inline std::atomic<long long> nowMs{0};
  static inline std::atomic<bool> hold{false};
  static inline std::atomic<bool> holding{false};
  static std::chrono::steady_clock::time_point Now() {
    const std::chrono::steady_clock::time_point t{std::chrono::milliseconds(nowMs.load())};
    if (hold.load()) {
      holding.store(true);
      while (hold.load()) std::this_thread::yield();
    }
    return t;
  }
};

// Requests a trace and holds it at its start (engine on FakeClock), then moves source 0 to
// (3, 2, 1) and requests again while it is held. The caller releases the hold.
bool RequestWhileATraceIsHeld(AdvancedRoomSimulation& e) {
  FakeClock::holding = false;
  FakeClock::hold = true;
  e.UpdateRays();
  if (!Eventually([] { return FakeClock::holding.load(); })) {
    FakeClock::hold = false;  // or the worker, and the engine's destructor, would wait forever
    return false;
  }
  e.SetSourcePosition(0, 3, 2, 1);
  e.UpdateRays();
  return true;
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

// A newer request stops a running trace only within a crossfade length (50 ms) of its
// start; a trace that has run longer is finished and published before the newer request.
TEST(EngineThreading, ANewRequestSupersedesOnlyATraceYoungerThanAFade) {
  const struct {
    long long newRequestAtMs;
    std::uint64_t handOvers;
  } cases[] = {{0, 1}, {49, 1}, {50, 2}, {400, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.newRequestAtMs);
    AdvancedRoomSimulation e;
    Peer::SetTraceClock(e, &FakeClock::Now);
    SmallRoom(e);
    FakeClock::nowMs = 1000;
    ASSERT_TRUE(RequestWhileATraceIsHeld(e));
    FakeClock::nowMs = 1000 + c.newRequestAtMs;
    FakeClock::hold = false;
    ASSERT_TRUE(e.WaitForTraces(kPatience));
    EXPECT_EQ(Peer::HandOvers(e), c.handOvers);
    const auto impulses = e.GetImpulses();
    ASSERT_FALSE(impulses.empty());
    EXPECT_NEAR(impulses[0].distance, std::sqrt(0.25 + 4.0 + 0.25), 1e-12);
  }
}

// A superseded trace stops early, having recorded few segments: the storage it recorded
// into is still kept for the next trace, which would otherwise fault a fresh one in.
TEST(EngineThreading, ASupersededTraceKeepsTheSegmentStorage) {
  AdvancedRoomSimulation e;
  Peer::SetTraceClock(e, &FakeClock::Now);
  SmallRoom(e);
  e.SetRaysPerSource(4000);  // a record of far more than 65536 segments
  FakeClock::nowMs = 1000;
  FakeClock::hold = false;
  for (int i = 0; i < 2; ++i) {  // both storages (published and spare) in use
    e.UpdateRays();
    ASSERT_TRUE(e.WaitForTraces(kPatience));
  }
  ASSERT_GT(Peer::SegmentCount(e), 65536u * 2);
  const ARS_Ray* spare = Peer::SpareSegmentStorage(e);
  ASSERT_NE(spare, nullptr);

  ASSERT_TRUE(RequestWhileATraceIsHeld(e));
  FakeClock::hold = false;
  ASSERT_TRUE(e.WaitForTraces(kPatience));
  EXPECT_EQ(Peer::HandOvers(e), 3u);  // the first of the two was superseded
  EXPECT_EQ(Peer::SegmentStorage(e), spare);
}

// Requests every 10 ms in a room that takes far longer than that to trace: new batches are
// still handed over while the requests go on, not only after the last one.
TEST(EngineThreading, RequestsFasterThanTracesStillPublish) {
  AdvancedRoomSimulation e;
  SlowRoom(e);
  std::jthread audio([&](std::stop_token stop) {
    double buf[64] = {};
    double* io[2] = {buf, buf};
    while (!stop.stop_requested()) {
      e.Process(io, io, 64);
      std::this_thread::sleep_for(1ms);
    }
  });
  e.UpdateRays();
  ASSERT_TRUE(Eventually([&] { return Peer::RequestTaken(e); }));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; std::chrono::steady_clock::now() - start < 1s; ++i) {
    e.SetSourcePosition(0, 10 + 0.01 * (i % 100), 10, 5);
    e.UpdateRays();
    std::this_thread::sleep_for(10ms);
  }
  const std::uint64_t last = e.GetRequestedGeneration();
  ASSERT_TRUE(e.WaitForTraces(kPatience));
  audio.request_stop();
  audio.join();
  // On any machine, within 50 ms of the first trace's start the trace then running is
  // finished and handed over, before the newest request's batch is.
  EXPECT_GE(Peer::HandOvers(e), 2u) << last << " requests";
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

// Renders one block of silence and reports whether that block took in a new batch.
bool ProcessBlock(AdvancedRoomSimulation& e) {
  constexpr int n = 64;
  double buf[n] = {};
  double* io[2] = {buf, buf};
  const int before = Peer::CrossfadePos(e);
  e.Process(io, io, n);
  return Peer::CrossfadeActive(e) && Peer::CrossfadePos(e) == n && before != 0;
}

// Renders until no fade runs and no batch waits.
void Settle(AdvancedRoomSimulation& e) {
  while (Peer::CrossfadeActive(e) || !Peer::WaitingImpulses(e).empty()) ProcessBlock(e);
}

// Traces the engine's settings with source 1 at (x, 2, 2) and waits for the result.
std::vector<ARS_Impulse> Request(AdvancedRoomSimulation& e, double x) {
  e.SetSourcePosition(1, x, 2, 2);
  e.UpdateRays();
  EXPECT_TRUE(e.WaitForTraces(kPatience));
  AdvancedRoomSimulation::ImpulseBatch batch;
  std::vector<ARS_Ray> rays;
  unsigned int seed = 12345;
  e.GenerateImpulseBatch(Peer::Snapshot(e), batch, rays, seed, e.GetRequestedGeneration());
  return batch.impulses;
}

// A batch finished while a fade sounds waits for the fade's end (the newest of several
// wins) and then fades in from the batch that was current; the block that takes it in
// allocates and frees nothing.
TEST(EngineThreading, ABatchFinishedDuringAFadeWaitsForItsEnd) {
  AdvancedRoomSimulation e;
  SmallRoom(e);
  const auto a = Request(e, 1.0);
  ASSERT_TRUE(SameImpulses(e.GetImpulses(), a));
  ProcessBlock(e);
  ProcessBlock(e);
  ASSERT_TRUE(Peer::CrossfadeActive(e));

  const auto b = Request(e, 2.0);
  EXPECT_TRUE(SameImpulses(Peer::WaitingImpulses(e), b));
  const auto c = Request(e, 3.0);
  EXPECT_TRUE(SameImpulses(Peer::WaitingImpulses(e), c));
  EXPECT_TRUE(SameImpulses(e.GetImpulses(), a));
  EXPECT_EQ(Peer::CrossfadePos(e), 128);  // the fade went on undisturbed

  const int length = Peer::CrossfadeLength(e);
  int rendered = 128;
  while (Peer::CrossfadeActive(e)) {
    EXPECT_FALSE(ProcessBlock(e));
    rendered += 64;
  }
  EXPECT_GE(rendered, length);
  EXPECT_TRUE(SameImpulses(e.GetImpulses(), a));

  tarvik::test::AllocationScope scope;
  EXPECT_TRUE(ProcessBlock(e));
  EXPECT_EQ(scope.Count(), 0u);
  EXPECT_TRUE(SameImpulses(e.GetImpulses(), c));
  EXPECT_TRUE(SameImpulses(Peer::PreviousImpulses(e), a));
  EXPECT_TRUE(Peer::WaitingImpulses(e).empty());

  // The batch that left the engine is freed by the worker at its next hand-over.
  Settle(e);
  Request(e, 4.0);
  EXPECT_TRUE(SameImpulses(Peer::PreviousImpulses(e), c));
}

// Offline hosts request several traces between two blocks: a batch published after the
// last block has not been heard, so a newer one takes its place and the next block fades
// from the batch that was heard last, however many traces were published in between.
TEST(EngineThreading, ABatchNotYetHeardIsReplacedAtOnce) {
  AdvancedRoomSimulation e;
  SmallRoom(e);
  const auto a = Request(e, 1.0);
  Settle(e);
  Request(e, 2.0);
  const auto c = Request(e, 3.0);
  EXPECT_TRUE(SameImpulses(e.GetImpulses(), c));
  EXPECT_TRUE(SameImpulses(Peer::PreviousImpulses(e), a));
  EXPECT_TRUE(Peer::WaitingImpulses(e).empty());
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
  Settle(e);
  EXPECT_TRUE(finite.load());
  EXPECT_NEAR(e.GetImpulses()[0].distance, std::hypot(3.4 - 2.5, 3.0), 1e-12);
}

}  // namespace
