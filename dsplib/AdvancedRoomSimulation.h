#pragma once
// Ray-traced model of a rectangular room and its real-time renderer.
//
// The room is the box [0, width] x [0, depth] x [0, height] in metres: x runs along the
// width from the left wall, y along the depth from the back wall, z up from the floor.
// Setters may be called from any thread; they take `paramMutex` and change only what the
// next `UpdateRays` snapshots (levels and listener mode reach `Process` at its next block).
// A worker thread owned by the engine traces snapshots into batches of impulses without
// holding any engine lock and swaps each finished batch in under `paramMutex`; `Process`
// (audio thread) renders the current batch and crossfades from the previous one.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "ARS_RenderPlan.h"
#include "SimpleDelay.h"
#include "rcFilter.h"

// A position (metres, room frame) or a direction.
struct ARS_Point3D {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

enum ARS_ListenerMode : std::int32_t {
  // One listener: listener 1 follows listener 0, every echo goes to both outputs.
  ARS_LISTENER_MONO = 0,
  // Two independent microphones; an echo goes to the output of its listener.
  ARS_LISTENER_STEREO = 1,
  // Listeners 0 and 1 are the left and right ears of a head.
  ARS_LISTENER_BINAURAL = 2,
};

// Acoustic record of one surface. Coefficients are fractions 0..1, frequencies in Hz.
struct ARS_Wall {
  double reflection = 0.8;      // broadband reflection (mean of the bands); not traced
  double diffusion = 0.5;       // broadband diffusion (mean of the bands); not traced
  double reflectionLow = 0.8;   // energy fraction kept per hit, low band
  double reflectionHigh = 0.8;  // energy fraction kept per hit, high band
  double diffusionLow = 0.5;    // share of random direction added per hit, low band
  double diffusionHigh = 0.5;   // share of random direction added per hit, high band
  bool useCrossover = false;    // weight the bands by crossoverHz (else 0.5 / 0.5)
  double crossoverHz = 700.0;
  double lowpassHz = 20000.0;  // cut-off imposed on reflected sound; 20000 = none
  double highpassHz = 20.0;    // cut-off imposed on reflected sound; 20 = none
};

// One echo path from a source to a listener.
struct ARS_Impulse {
  double distance = 0.0;  // metres travelled
  double delay = 0.0;     // seconds (distance / 343)
  double amplitude = 0.0;
  double lowpassHz = 20000.0;
  double highpassHz = 20.0;
  std::int32_t sourceIndex = 0;    // also the delay line the renderer reads
  std::int32_t listenerIndex = 0;  // also the output it feeds
};

// State of one ray on one straight segment.
struct ARS_Ray {
  ARS_Point3D origin;       // start of the segment (source, or last hit moved 0.0001 m inward)
  ARS_Point3D direction;    // unit direction of travel
  double energy = 1.0;      // band-weighted amplitude factor after the walls hit so far
  double energyLow = 1.0;   // product of sqrt(reflectionLow) over the walls hit
  double energyHigh = 1.0;  // product of sqrt(reflectionHigh) over the walls hit
  double pathLength = 0.0;  // metres from the source to origin
  double lowpassHz = 20000.0;
  double highpassHz = 20.0;
};

// Nearest wall ahead of a ray.
struct ARS_Collision {
  bool hit = false;
  double distance = 1e30;  // metres along the ray; 1e30 when nothing is hit
  ARS_Point3D point;       // hit point; zero when nothing is hit
  std::int32_t wall = -1;  // surface number; -1 when nothing is hit
};

class AdvancedRoomSimulation {
 public:
  static constexpr int kMaxSources = 2;
  static constexpr int kMaxListeners = 2;
  static constexpr int ARS_MAX_RAYS = 12000;
  static constexpr int ARS_MAX_BOUNCES_CAP = 10000;
  // Every trace starts from this generator state, so a batch depends on the settings
  // alone: the same settings give the same room, and nearby settings draw the same random
  // directions and give nearby rooms.
  static constexpr std::uint32_t kTraceSeed = 12345;
  // The record of a trace keeps its first segments only, 32 MiB worth: a long trace in a
  // large reverberant room has tens of millions.
  static constexpr std::size_t kMaxRecordedSegments = (std::size_t{32} << 20) / sizeof(ARS_Ray);

  // One traced result: per impulse one low-pass and one high-pass record at the same index,
  // and the renderer's plan for it (PrepareBatch).
  struct ImpulseBatch {
    std::vector<ARS_Impulse> impulses;
    std::vector<rcFilter> lowpassFilters;
    std::vector<rcFilter> highpassFilters;
    ARS_RenderPlan plan;
  };

  // The settings a trace reads, copied under `paramMutex` by `UpdateRays`.
  struct RayUpdateState {
    double sampleRate = 44100.0;
    ARS_Point3D roomSize{5.0, 5.0, 3.0};
    std::int32_t numSources = 2;
    ARS_Point3D sources[kMaxSources];
    ARS_Point3D listeners[kMaxListeners];
    ARS_ListenerMode listenerMode = ARS_LISTENER_MONO;
    double listenerRadius = 0.2;
    double rayBubbleRadius = 0.0;
    bool autoBubbleEnergyScale = false;
    bool autoBubbleRayScaling = false;
    ARS_Wall walls[6];
    std::int32_t raysPerSource = 1000;
    std::int32_t maxBounces = 1000;
    double quality = 1.0;
    bool ceilingRemoved = false;
    std::uint32_t rngState = kTraceSeed;  // the tracer's starting seed
  };

  // Starts the worker thread (which waits for the first UpdateRays).
  AdvancedRoomSimulation();
  // Stops and joins the worker; a trace in progress is finished (and published when it
  // is still the newest request) before this returns.
  ~AdvancedRoomSimulation();

  AdvancedRoomSimulation(const AdvancedRoomSimulation&) = delete;
  AdvancedRoomSimulation& operator=(const AdvancedRoomSimulation&) = delete;

  // --- Settings (any thread) ---
  // Ignores rates that are not finite or not above 0. Reallocates both delay lines.
  void SetSampleRate(double fs);
  void SetRoomDimensions(double x, double y, double z);
  void GetRoomDimensions(double& x, double& y, double& z) const;

  void SetSourcePosition(int i, double x, double y, double z);
  ARS_Point3D GetSourcePosition(int i) const;
  void SetSourcePositionNormalized(int i, double x, double y, double z);
  void GetSourcePositionNormalized(int i, double& x, double& y, double& z) const;
  void SetNumSources(int n);
  int GetNumSources() const;

  void SetListenerMode(ARS_ListenerMode m);
  ARS_ListenerMode GetListenerMode() const;
  void SetListenerPosition(int i, double x, double y, double z);
  ARS_Point3D GetListenerPosition(int i) const;
  void SetListenerPositionNormalized(int i, double x, double y, double z);
  void GetListenerPositionNormalized(int i, double& x, double& y, double& z) const;
  void SetListenerPosition(double x, double y, double z);
  ARS_Point3D GetListenerPosition() const;

  void SetHeadPosition(double x, double y, double z);
  ARS_Point3D GetHeadPosition() const;
  void SetHeadRotation(double degrees);
  double GetHeadRotation() const;
  void SetHeadWidth(double metres);
  double GetHeadWidth() const;

  void SetListenerRadius(double metres);
  double GetListenerRadius() const;
  void SetRayBubbleRadius(double metres);
  double GetRayBubbleRadius() const;
  void SetAutoBubbleEnergyScale(bool on);
  bool GetAutoBubbleEnergyScale() const;
  void SetAutoBubbleRayScaling(bool on);
  bool GetAutoBubbleRayScaling() const;
  double GetSuggestedRayBubbleRadius() const;
  void SetRayBubbleRadiusToSuggested();

  void SetWallPropertiesBandSplit(int wall, double reflLow, double reflHigh, double diffLow,
                                  double diffHigh, double freqA, double freqB);
  void SetWallProperties(int wall, double reflection, double diffusion, double lowpassHz,
                         double highpassHz);
  ARS_Wall GetWallProperties(int wall) const;
  // Inward unit normal of a surface; (0, 0, 0) for a bad index. Takes no lock.
  ARS_Point3D GetWallNormal(int wall) const;
  void SetCeilingRemoved(bool removed);
  bool GetCeilingRemoved() const;

  void SetRaysPerSource(int n);
  int GetRaysPerSource() const;
  void SetMaxBounces(int n);
  int GetMaxBounces() const;
  void SetQuality(double q);
  double GetQuality() const;

  void SetAmbienceLevel(double level);
  double GetAmbienceLevel() const;
  void SetDryWet(double dry, double wet);
  void GetDryWet(double& dry, double& wet) const;

  void SetAutoRayUpdateEnabled(bool on);
  bool GetAutoRayUpdateEnabled() const;

  // Next number of the engine's generator, in [0, 1).
  double RandomDouble();
  // A copy of the impulses of the batch being rendered.
  std::vector<ARS_Impulse> GetImpulses() const;
  // Does nothing.
  void Reset();

  // --- Tracing ---
  // Requests a trace of the current settings (any thread, the audio thread included).
  // Never waits for a trace and allocates nothing.
  void UpdateRays();
  // Blocks until the newest request has been traced and published, or dropped, or until
  // the timeout passes. True when nothing requested is still outstanding. Not for the
  // audio thread: offline hosts and tests use it to render deterministically.
  bool WaitForTraces(std::chrono::milliseconds timeout);
  // Number of the newest request (0 before the first UpdateRays).
  std::uint64_t GetRequestedGeneration() const;

  // Traces `state` into `batch` and `rays` (both emptied first; `rays` records the first
  // kMaxRecordedSegments segments), drawing random numbers from `seed`. Returns false as
  // soon as `generation` is no longer the newest request.
  // Reads no engine member but the request counter; called by the worker thread.
  bool GenerateImpulseBatch(const RayUpdateState& state, ImpulseBatch& batch,
                            std::vector<ARS_Ray>& rays, unsigned int& seed,
                            unsigned long long generation) const;
  // Nearest wall ahead of `ray` in the current room (the tracer's own wall search, on the
  // live roomSize and ceilingRemoved). Takes paramMutex to read them, so it is safe beside
  // the setters; not for the audio thread.
  ARS_Collision FindCollision(const ARS_Ray& ray) const;
  // Whether `ray` enters the capture sphere around `listener` (radius listenerRadius +
  // rayBubbleRadius, read under paramMutex) before `maxDistance`; on true writes the entry
  // distance in metres, on false leaves it alone. A radius that is not a number captures
  // nothing.
  bool CheckListenerCollision(const ARS_Ray& ray, double maxDistance, const ARS_Point3D& listener,
                              double& entryDistance) const;

  // --- Rendering (audio thread) ---
  // Renders n samples: feeds inputs[0] and inputs[1] into the delay lines, writes the dry
  // signal times dryLevel and adds every impulse of the current batch (crossfading from
  // the previous one after a publication). Any channel pointer may be null; inputs and
  // outputs may be the same buffers. Holds `paramMutex` for the whole block.
  void Process(double** inputs, double** outputs, int n);

 private:
  friend struct AdvancedRoomSimulationTestPeer;

  using SteadyTime = std::chrono::steady_clock::time_point;
  using TraceClock = SteadyTime (*)();

  void RayUpdateThreadMain();
  // GenerateImpulseBatch with a time limit on supersession: a newer request stops the trace
  // only while `clock` reads before `supersedeUntil`; after that the trace runs to its end.
  bool TraceBatch(const RayUpdateState& state, ImpulseBatch& batch, std::vector<ARS_Ray>& rays,
                  unsigned int& seed, unsigned long long generation, TraceClock clock,
                  SteadyTime supersedeUntil) const;
  // Callers hold paramMutex.
  void DeriveEarsLocked();
  double SuggestedRayBubbleRadiusLocked() const;
  RayUpdateState SnapshotLocked() const;
  // Worker: makes a finished batch current, or leaves it waiting while a fade sounds. On
  // return `batch` holds what left the engine, for the caller to free after the lock.
  void HandOverLocked(ImpulseBatch& batch);
  // Audio thread, at the start of a block: takes in a waiting batch when no fade runs.
  void TakeWaitingBatchLocked();
  // Builds `batch.plan` from its impulses and filter lists (worker thread, allocates).
  static void PrepareBatch(ImpulseBatch& batch);

  double sampleRate = 44100.0;  // Hz
  ARS_Point3D roomSize{5.0, 5.0, 3.0};
  std::int32_t numSources = 2;
  ARS_Point3D sources[kMaxSources];
  ARS_Point3D listeners[kMaxListeners] = {{2.5, 2.5, 1.5}, {2.5, 2.5, 1.5}};
  ARS_ListenerMode listenerMode = ARS_LISTENER_MONO;
  ARS_Point3D headPosition{2.5, 2.5, 1.5};
  double headRotationDeg = 0.0;
  double headWidth = 0.18;       // metres between the ears
  double listenerRadius = 0.2;   // metres
  double rayBubbleRadius = 0.0;  // metres added to listenerRadius for capture
  bool autoBubbleEnergyScale = false;
  bool autoBubbleRayScaling = false;
  ARS_Wall walls[6];
  std::vector<ARS_Ray> rays;  // first segments of the last trace handed over
  ImpulseBatch currentBatch;
  ImpulseBatch previousBatch;
  bool crossfadeActive = false;
  std::int32_t crossfadePos = 0;
  std::int32_t crossfadeLength = 2205;  // samples
  // A finished batch that arrived while a crossfade was sounding waits here (batchWaiting)
  // and is taken in by the first block without a fade. Once taken, the slot holds the batch
  // that left the engine until the worker frees it: the audio thread never frees storage.
  ImpulseBatch waitingBatch;
  bool batchWaiting = false;
  std::int32_t raysPerSource = 10000;
  std::int32_t maxBounces = 5000;
  double ambienceLevel = 1.0;
  double dryLevel = 1.0;
  double wetLevel = 1.0;
  double quality = 1.0;
  bool ceilingRemoved = false;
  bool autoRayUpdateEnabled = true;
  std::uint32_t rngState = kTraceSeed;  // RandomDouble's generator; traces never touch it
  SimpleDelay delayLines[2];
  std::vector<double> scratch;
  mutable std::mutex paramMutex;

  std::thread workerThread;
  std::mutex workerMutex;
  std::condition_variable workerCv;
  bool stopRequested = false;
  bool updatePending = false;
  RayUpdateState pendingState;
  std::atomic<std::uint64_t> requestedGeneration{0};
  std::uint64_t pendingGeneration = 0;
  // Generation of the last request the worker finished with (published, discarded or
  // failed); WaitForTraces waits on tracesDoneCv until it catches up. Guarded by
  // workerMutex.
  std::uint64_t finishedGeneration = 0;
  std::condition_variable tracesDoneCv;
  // The worker's clock for the supersession limit; tests replace it. Guarded by workerMutex.
  TraceClock traceClock = &std::chrono::steady_clock::now;
  // Storage of an earlier segment list, reused by the next trace: a long list written into
  // fresh memory costs more in page faults than in tracing. The worker's own; others read
  // it only once WaitForTraces has returned with no request after it.
  std::vector<ARS_Ray> spareSegments;
  // Whether the tracer may trace several rays at once with vector instructions where the
  // processor has them (same results either way); tests compare both ways.
  static std::atomic<bool> vectorTracing;
  // Batches the worker has handed over (published, waiting, or replacing one not yet heard).
  // Guarded by paramMutex.
  std::uint64_t handOvers = 0;
};
