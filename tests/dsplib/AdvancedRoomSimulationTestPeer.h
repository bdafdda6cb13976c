#pragma once
// Test access to the engine's internal state: batches, crossfade and generator state that
// the public operations change but do not report.

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "AdvancedRoomSimulation.h"

struct AdvancedRoomSimulationTestPeer {
  using Batch = AdvancedRoomSimulation::ImpulseBatch;

  // Installs `batch` as the current batch in the steady state (no crossfade); `prepare`
  // false leaves out the renderer's plan, which the worker makes for every batch.
  static void SetCurrentBatch(AdvancedRoomSimulation& e, Batch batch, bool prepare = true) {
    if (prepare) AdvancedRoomSimulation::PrepareBatch(batch);
    std::lock_guard<std::mutex> lock(e.paramMutex);
    e.currentBatch = std::move(batch);
    e.crossfadeActive = false;
    e.crossfadePos = 0;
  }

  // Hands `batch` over the way the worker publishes a finished trace; `prepare` false leaves
  // out the renderer's plan, which the worker makes for every batch.
  static void Publish(AdvancedRoomSimulation& e, Batch batch, bool prepare = true) {
    if (prepare) AdvancedRoomSimulation::PrepareBatch(batch);
    std::lock_guard<std::mutex> lock(e.paramMutex);
    std::swap(batch, e.previousBatch);
    std::swap(e.currentBatch, e.previousBatch);
    e.crossfadeActive = true;
    e.crossfadePos = 0;
  }

  // Starts the crossfade from the previous to the current batch again.
  static void RestartCrossfade(AdvancedRoomSimulation& e) {
    std::lock_guard<std::mutex> lock(e.paramMutex);
    e.crossfadeActive = true;
    e.crossfadePos = 0;
  }

  static std::vector<ARS_Impulse> PreviousImpulses(const AdvancedRoomSimulation& e) {
    std::lock_guard<std::mutex> lock(e.paramMutex);
    return e.previousBatch.impulses;
  }
  // The batch waiting for a fade to end; empty when none waits.
  static std::vector<ARS_Impulse> WaitingImpulses(const AdvancedRoomSimulation& e) {
    std::lock_guard<std::mutex> lock(e.paramMutex);
    return e.batchWaiting ? e.waitingBatch.impulses : std::vector<ARS_Impulse>{};
  }
  static Batch CurrentBatch(const AdvancedRoomSimulation& e) {
    std::lock_guard<std::mutex> lock(e.paramMutex);
    return e.currentBatch;
  }
  static bool CrossfadeActive(const AdvancedRoomSimulation& e) {
    std::lock_guard<std::mutex> lock(e.paramMutex);
    return e.crossfadeActive;
  }
  static int CrossfadePos(const AdvancedRoomSimulation& e) {
    std::lock_guard<std::mutex> lock(e.paramMutex);
    return e.crossfadePos;
  }
  static int CrossfadeLength(const AdvancedRoomSimulation& e) {
    std::lock_guard<std::mutex> lock(e.paramMutex);
    return e.crossfadeLength;
  }
  static std::uint32_t RngState(const AdvancedRoomSimulation& e) {
    std::lock_guard<std::mutex> lock(e.paramMutex);
    return e.rngState;
  }
  static double SampleRate(const AdvancedRoomSimulation& e) {
    std::lock_guard<std::mutex> lock(e.paramMutex);
    return e.sampleRate;
  }
  static const SimpleDelay& DelayLine(const AdvancedRoomSimulation& e, int i) {
    return e.delayLines[i];
  }
  static std::size_t ScratchSize(const AdvancedRoomSimulation& e) {
    std::lock_guard<std::mutex> lock(e.paramMutex);
    return e.scratch.size();
  }
  static std::size_t SegmentCount(const AdvancedRoomSimulation& e) {
    std::lock_guard<std::mutex> lock(e.paramMutex);
    return e.rays.size();
  }

  // Replaces the clock the worker reads for the supersession limit.
  static void SetTraceClock(AdvancedRoomSimulation& e, AdvancedRoomSimulation::TraceClock clock) {
    std::lock_guard<std::mutex> lock(e.workerMutex);
    e.traceClock = clock;
  }
  // Whether the worker has taken the newest request (it is tracing it or done with it).
  static bool RequestTaken(AdvancedRoomSimulation& e) {
    std::lock_guard<std::mutex> lock(e.workerMutex);
    return !e.updatePending;
  }
  // Storage of the published segment record, and of the one the worker keeps for its next
  // trace (the latter only once WaitForTraces has returned and no request followed).
  static const ARS_Ray* SegmentStorage(const AdvancedRoomSimulation& e) {
    std::lock_guard<std::mutex> lock(e.paramMutex);
    return e.rays.data();
  }
  static const ARS_Ray* SpareSegmentStorage(const AdvancedRoomSimulation& e) {
    return e.spareSegments.data();
  }
  static std::uint64_t HandOvers(const AdvancedRoomSimulation& e) {
    std::lock_guard<std::mutex> lock(e.paramMutex);
    return e.handOvers;
  }

  // Chooses between the tracer's vector and scalar paths for every engine; returns the
  // previous choice.
  static bool SetVectorTracing(bool on) {
    return AdvancedRoomSimulation::vectorTracing.exchange(on);
  }

  // The snapshot UpdateRays would take now.
  static AdvancedRoomSimulation::RayUpdateState Snapshot(const AdvancedRoomSimulation& e) {
    std::lock_guard<std::mutex> lock(e.paramMutex);
    return e.SnapshotLocked();
  }
};

// Whether two impulse lists are equal field by field.
inline bool SameImpulses(const std::vector<ARS_Impulse>& a, const std::vector<ARS_Impulse>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].distance != b[i].distance || a[i].delay != b[i].delay ||
        a[i].amplitude != b[i].amplitude || a[i].lowpassHz != b[i].lowpassHz ||
        a[i].highpassHz != b[i].highpassHz || a[i].sourceIndex != b[i].sourceIndex ||
        a[i].listenerIndex != b[i].listenerIndex) {
      return false;
    }
  }
  return true;
}
