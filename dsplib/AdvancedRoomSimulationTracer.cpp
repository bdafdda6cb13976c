// Ray tracer: turns one settings snapshot into a batch of impulses (worker thread, no lock).
//
// Rays leave each source on a golden-angle spiral, reflect specularly with a random diffuse
// part, lose energy per wall in two bands and collect the walls' cut-offs. Every time a
// segment (other than the first of a ray) passes through a listener's capture sphere an
// impulse is recorded. The same snapshot and seed always give the same batch.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "AdvancedRoomSimulation.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define TARVIK_TRACER_AVX2 1
#endif

namespace {

constexpr double kSpeedOfSound = 343.0;             // m/s
constexpr double kNoHit = 1e30;                     // metres, "no wall ahead"
constexpr double kAxisEpsilon = 1e-6;               // direction components within it never hit
constexpr double kGoldenAngle = 2.399963229728653;  // radians
constexpr double kLn1000 = 6.907755278982137;
constexpr double kSurfaceOffset = 0.0001;  // metres a reflected ray starts inside the room
constexpr double kEnergyFloor = 1e-6;
constexpr std::size_t kRecordLimit = AdvancedRoomSimulation::kMaxRecordedSegments;

#if TARVIK_TRACER_AVX2
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

constexpr ARS_Point3D kNormals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0},
                                     {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

double Dot(const ARS_Point3D& a, const ARS_Point3D& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// v limited to [lo, hi]; NaN gives lo.
double Limited(double v, double lo, double hi) {
  if (v > hi) return hi;
  if (v > lo) return v;
  return lo;
}

// Nearest wall ahead of a segment starting at o in direction d, in the room [0, room].
// Per axis at most one wall is tested; at equal distances the earlier axis (x, y, z) wins.
inline ARS_Collision NearestWall(const ARS_Point3D& room, bool ceilingRemoved, const ARS_Point3D& o,
                                 const ARS_Point3D& d) {
  ARS_Collision best;
  // A candidate is taken when it is ahead, nearer than the best so far, and its hit point
  // lies on the wall's rectangle (bounds included).
  if (d.x > kAxisEpsilon || d.x < -kAxisEpsilon) {
    const bool right = d.x > kAxisEpsilon;
    const double t = right ? (room.x - o.x) / d.x : -o.x / d.x;
    if (t > kAxisEpsilon && t < best.distance) {
      const double y = o.y + t * d.y;
      const double z = o.z + t * d.z;
      if (y >= 0.0 && y <= room.y && z >= 0.0 && z <= room.z) {
        best = {true, t, {o.x + t * d.x, y, z}, right ? 1 : 0};
      }
    }
  }
  if (d.y > kAxisEpsilon || d.y < -kAxisEpsilon) {
    const bool front = d.y > kAxisEpsilon;
    const double t = front ? (room.y - o.y) / d.y : -o.y / d.y;
    if (t > kAxisEpsilon && t < best.distance) {
      const double x = o.x + t * d.x;
      const double z = o.z + t * d.z;
      if (x >= 0.0 && x <= room.x && z >= 0.0 && z <= room.z) {
        best = {true, t, {x, o.y + t * d.y, z}, front ? 2 : 3};
      }
    }
  }
  const bool up = d.z > kAxisEpsilon && !ceilingRemoved;
  if (up || d.z < -kAxisEpsilon) {
    const double t = up ? (room.z - o.z) / d.z : -o.z / d.z;
    if (t > kAxisEpsilon && t < best.distance) {
      const double x = o.x + t * d.x;
      const double y = o.y + t * d.y;
      if (x >= 0.0 && x <= room.x && y >= 0.0 && y <= room.y) {
        best = {true, t, {x, y, o.z + t * d.z}, up ? 4 : 5};
      }
    }
  }
  return best;
}

// Capture test of a segment (origin o, unit direction d, wall ahead at wallDistance) against
// the sphere of radius sqrt(radiusSq) around the listener. A radius that is not a number
// captures nothing.
inline bool Captures(const ARS_Point3D& o, const ARS_Point3D& d, double wallDistance,
                     const ARS_Point3D& listener, double radiusSq, double& entry) {
  const ARS_Point3D w{listener.x - o.x, listener.y - o.y, listener.z - o.z};
  const double p = Dot(w, d);
  if (p < 0.0) return false;
  const double m = Dot(w, w) - p * p;
  if (!(m <= radiusSq)) return false;
  const double e = std::max(0.0, p - std::sqrt(radiusSq - m));
  if (wallDistance < e) return false;
  entry = e;
  return true;
}

// What the tracer needs of one wall, computed once per trace.
struct WallTerms {
  double sign;  // +1 or -1: the inward normal's direction along its axis
  double weightLow;
  double weightHigh;
  double diffusion;  // band-weighted diffusion, before the bounce-count floor
  double gainLow;    // sqrt(reflectionLow)
  double gainHigh;   // sqrt(reflectionHigh)
  double lowpassHz;
  double highpassHz;
  double offset;  // kSurfaceOffset * sign
};

// Random unit vectors for the diffuse part of reflections, three draws each, computed ahead
// in batches. They depend on the generator alone, so a loop of their own (which the compiler
// vectorises) takes the draws, a square root and three divisions off the bounce chain.
class DiffusionDraws {
 public:
  explicit DiffusionDraws(unsigned int seed) : ahead(seed) {}

  // Continues from generator state `seed` (after draws made elsewhere).
  void Restart(unsigned int seed) {
    ahead = seed;
    next = kBatch;
  }

  // The next vector; `seed` becomes the generator state after its three draws.
  ARS_Point3D Next(unsigned int& seed) {
    if (next == kBatch) Refill();
    seed = seedAfter[next];
    const ARS_Point3D v{x[next], y[next], z[next]};
    ++next;
    return v;
  }

 private:
  static constexpr int kBatch = 64;
  static unsigned int Step(unsigned int s) { return (s * 1103515245u + 12345u) & 0x7fffffffu; }
  void Refill();

  unsigned int ahead;  // generator state after the last vector computed
  int next = kBatch;
  double x[kBatch];
  double y[kBatch];
  double z[kBatch];
  unsigned int seedAfter[kBatch];
};

void DiffusionDraws::Refill() {
  // States stay below 2^31, so they convert through int exactly.
  std::int32_t a[kBatch], b[kBatch], c[kBatch];
  unsigned int s = ahead;
  for (int k = 0; k < kBatch; ++k) {
    s = Step(s);
    a[k] = static_cast<std::int32_t>(s);
    s = Step(s);
    b[k] = static_cast<std::int32_t>(s);
    s = Step(s);
    c[k] = static_cast<std::int32_t>(s);
    seedAfter[k] = s;
  }
  ahead = s;
  constexpr double kScale = 4.656612873077393e-10;  // 2^-31
  for (int k = 0; k < kBatch; ++k) {
    const double vx = 2.0 * (static_cast<double>(a[k]) * kScale) - 1.0;
    const double vy = 2.0 * (static_cast<double>(b[k]) * kScale) - 1.0;
    const double vz = 2.0 * (static_cast<double>(c[k]) * kScale) - 1.0;
    const double len = std::sqrt(vx * vx + vy * vy + vz * vz);
    const bool scale = len > 1e-9;
    const double qx = vx / len;
    const double qy = vy / len;
    const double qz = vz / len;
    x[k] = scale ? qx : vx;
    y[k] = scale ? qy : vy;
    z[k] = scale ? qz : vz;
  }
  next = 0;
}

// The generator advanced by a number of steps in one go. Every step is x -> (a x + c) mod 2^31,
// so k steps are x -> (A x + C) mod 2^31 for the A and C of the composed map.
struct GeneratorJump {
  std::uint64_t a = 1;
  std::uint64_t c = 0;

  static GeneratorJump Steps(std::uint64_t k) {
    GeneratorJump result;
    GeneratorJump power{1103515245u, 12345u};
    constexpr std::uint64_t kMask = 0x7fffffffu;
    while (k != 0) {
      if (k & 1u) {  // result after power: x -> power.a (result.a x + result.c) + power.c
        result = {(power.a * result.a) & kMask, (power.a * result.c + power.c) & kMask};
      }
      power = {(power.a * power.a) & kMask, (power.a * power.c + power.c) & kMask};
      k >>= 1;
    }
    return result;
  }
  unsigned int operator()(unsigned int x) const {
    return static_cast<unsigned int>((a * x + c) & 0x7fffffffu);
  }
};

class Tracer {
 public:
  using Clock = std::chrono::steady_clock::time_point (*)();
  using Time = std::chrono::steady_clock::time_point;

  Tracer(const AdvancedRoomSimulation::RayUpdateState& state,
         AdvancedRoomSimulation::ImpulseBatch& batch, std::vector<ARS_Ray>& rays, unsigned int seed,
         unsigned long long generation, const std::atomic<std::uint64_t>& requested, Clock clock,
         Time supersedeUntil, bool vectors)
      : st(state),
        batch(batch),
        rays(rays),
        seed(seed),
        draws(seed),
        generation(generation),
        requested(requested),
        clock(clock),
        supersedeUntil(supersedeUntil)
#if TARVIK_TRACER_AVX2
        ,
        vectorPath(vectors && kHasAvx2)
#endif
  {
    (void)vectors;
  }

  // Outcome of a trace: aborted, or complete (also when the impulse cap ended it early).
  enum class Result { Complete, Aborted };

  Result Run();
  void Finalise();
  unsigned int Seed() const {
    return seed;
  }

 private:
  // Whether a newer request stops this trace: only until supersedeUntil; a trace running
  // past it is finished.
  bool Superseded() {
    if (committed || requested.load() == generation) return false;
    if (clock() < supersedeUntil) return true;
    committed = true;
    return false;
  }
  // Appends an impulse unless it is below the amplitude floor; true when the source being
  // traced has filled its share of the impulse cap.
  bool Record(double distance, double amplitude, double lowpassHz, double highpassHz, int source,
              int listener);
  enum class RayEnd { Done, Aborted, ShareFull };
  RayEnd TraceRay(int source, int i, int rayCount, double energyUnit);
#if TARVIK_TRACER_AVX2
  // Traces rays first, first + 1, ... (up to four per vector of `blocks`, below rayCount)
  // side by side, each lane from the generator state the rays before it would leave if each
  // drew as many numbers as the last ray traced. Commits, in ray order, every ray whose
  // predicted start state was right (always the first): its impulses, segments and the
  // generator state it leaves. Returns the number of rays committed, or 0 when the trace was
  // superseded; `shareFull` tells that the source's share of the cap filled (no further ray).
  int TraceGroup(int blocks, int source, int first, int rayCount, double energyUnit,
                 bool& shareFull);
  template <int B>
  int TraceGroupOf(int source, int first, int rayCount, double energyUnit, bool& shareFull);
  template <int B, bool kUniform, bool kFilters>
  int TraceGroupAs(int source, int first, int rayCount, double energyUnit, bool& shareFull);
  bool uniformWalls = false;  // every wall has the same band weights, gains and diffusion
  bool wallFilters = false;   // some wall lowers a ray's low-pass or raises its high-pass

  static constexpr int kBlocks = 4;  // vectors of four lanes traced together (wide groups)
  static constexpr int kLanes = 4 * kBlocks;
  static constexpr int kSegmentFields = 12;  // doubles of one ARS_Ray
  struct LaneCapture {
    ARS_Impulse impulse;
    int iteration;      // bounce-loop iteration of the capture
    unsigned int seed;  // generator state at the capture
  };
  std::vector<LaneCapture> laneCaptures[kLanes];
  // Segments of the group's rays while the record is not full, by iteration, field, lane.
  std::vector<double> laneSegments;
  std::uint64_t stepsPredicted = 0;  // generator steps the last ray traced took
  int narrowRaysLeft = 0;            // rays to trace in one-vector groups before a wide one
  int narrowRun = kLanes;            // the length of the next such run
  int scalarRaysLeft = 0;            // rays to trace one by one before the next group
  int scalarRun = 4;                 // the length of the next such run
  bool drawsInStep = true;           // `draws` continues from `seed` (no group traced since)
  GeneratorJump jumpPredicted;
  // Wall terms by wall index (two spare entries), for gathers.
  alignas(32) double wallSign[8] = {};
  alignas(32) double wallWeightLow[8] = {};
  alignas(32) double wallWeightHigh[8] = {};
  alignas(32) double wallDiffusion[8] = {};
  alignas(32) double wallGainLow[8] = {};
  alignas(32) double wallGainHigh[8] = {};
  alignas(32) double wallLowpass[8] = {};
  alignas(32) double wallHighpass[8] = {};
  alignas(32) double wallOffset[8] = {};
#endif

  const AdvancedRoomSimulation::RayUpdateState& st;
  AdvancedRoomSimulation::ImpulseBatch& batch;
  std::vector<ARS_Ray>& rays;
  unsigned int seed;  // generator state after the last draw the trace used
  DiffusionDraws draws;
  std::uint64_t raySteps = 0;  // generator steps of the ray being traced one by one
  const unsigned long long generation;
  const std::atomic<std::uint64_t>& requested;
  const Clock clock;
  const Time supersedeUntil;
  bool committed = false;
#if TARVIK_TRACER_AVX2
  const bool vectorPath;
#endif

  double roomFactor = 1.0;  // s
  double amplitudeFloor = 0.0;
  std::size_t impulseCap = 0;
  // The impulse cap is shared between the sources, so every source reaches the listeners:
  // the source being traced records at most `sourceShare` impulses from `sourceFirst` on.
  std::size_t sourceFirst = 0;
  std::size_t sourceShare = 0;
  double captureRadiusSq = 0.0;
  int listenerCount = 1;
  int bounceLimit = 1;
  WallTerms walls[6];
  // min(bounce / 200, 0.9): the diffusion every reflection has at least.
  static constexpr int kDiffusionRamp = 180;
  double diffusionByBounce[kDiffusionRamp + 1];
};

bool Tracer::Record(double distance, double amplitude, double lowpassHz, double highpassHz,
                    int source, int listener) {
  if (!(amplitude >= amplitudeFloor)) return false;  // NaN from a damaged snapshot: dropped
  ARS_Impulse impulse;
  impulse.distance = distance;
  impulse.delay = distance / kSpeedOfSound;
  impulse.amplitude = amplitude;
  impulse.lowpassHz = lowpassHz;
  impulse.highpassHz = highpassHz;
  impulse.sourceIndex = source;
  impulse.listenerIndex = listener;
  batch.impulses.push_back(impulse);
  return batch.impulses.size() - sourceFirst >= sourceShare;
}

Tracer::Result Tracer::Run() {
  batch = AdvancedRoomSimulation::ImpulseBatch{};
  rays.clear();

  const double q = Limited(st.quality, 0.0, 1.0);
  const double R = static_cast<double>(std::max(st.raysPerSource, 1));
  const int S = st.numSources >= 2 ? 2 : 1;
  const ARS_Point3D& room = st.roomSize;

  // No source traces more than ARS_MAX_RAYS rays, so the reservation never needs more.
  const long long raysSetting =
      std::min<long long>(std::max(st.raysPerSource, 1), AdvancedRoomSimulation::ARS_MAX_RAYS);
  rays.reserve(std::min(static_cast<std::size_t>(10 * raysSetting * S), kRecordLimit));

  double s = std::pow(std::max(std::hypot(room.x, room.y) / 18.0, 0.05), 0.9);
  if (st.ceilingRemoved) s *= 1.15;
  s = Limited(s, 0.22, 8.0);
  roomFactor = s;
  amplitudeFloor =
      std::max((st.ceilingRemoved ? 7e-7 : 1.4e-6) / std::sqrt(std::max(s, 1.0)), 2e-7);
  const double k = std::min(0.25 * s, 1.0) * 0.08;
  const double rc = st.listenerRadius + st.rayBubbleRadius;
  captureRadiusSq = rc * rc;
  const bool bubble = st.listenerRadius > 0.0 && rc > 0.0;
  const double bubbleRatio = bubble ? st.listenerRadius / rc : 1.0;

  // Impulse cap: grows with the room and the number of rays.
  const double total = std::round(R * S * s);
  const double a = std::max(std::round(2200.0 * s), 800.0);
  const double b = std::max(std::min(std::max(std::round(300.0 * s), 180.0), 1600.0),
                            std::round(total * (0.45 + 0.3 * q)));
  double cap = std::min({a, b, 500000.0});
  if (st.ceilingRemoved) cap = std::round(cap * 0.85);
  impulseCap = static_cast<std::size_t>(cap);
  // Two impulses per ray, but never more than the cap lets through.
  batch.impulses.reserve(std::min(static_cast<std::size_t>(2 * raysSetting * S), impulseCap));

  listenerCount = st.listenerMode == ARS_LISTENER_MONO ? 1 : 2;
  bounceLimit = std::min(std::max(st.maxBounces, 1), AdvancedRoomSimulation::ARS_MAX_BOUNCES_CAP);

  for (int w = 0; w < 6; ++w) {
    const ARS_Wall& wall = st.walls[w];
    WallTerms& terms = walls[w];
    terms.sign = kNormals[w].x + kNormals[w].y + kNormals[w].z;
    terms.weightLow = 0.5;
    terms.weightHigh = 0.5;
    if (wall.useCrossover) {
      const double fc = Limited(wall.crossoverHz, 20.0, 20000.0);
      terms.weightLow = Limited(std::log(fc / 20.0) / kLn1000, 0.0, 1.0);
      terms.weightHigh = 1.0 - terms.weightLow;
    }
    terms.diffusion = wall.diffusionLow * terms.weightLow + wall.diffusionHigh * terms.weightHigh;
    terms.gainLow = std::sqrt(std::max(wall.reflectionLow, 0.0));
    terms.gainHigh = std::sqrt(std::max(wall.reflectionHigh, 0.0));
    terms.lowpassHz = wall.lowpassHz;
    terms.highpassHz = wall.highpassHz;
    terms.offset = kSurfaceOffset * terms.sign;
#if TARVIK_TRACER_AVX2
    wallSign[w] = terms.sign;
    wallWeightLow[w] = terms.weightLow;
    wallWeightHigh[w] = terms.weightHigh;
    wallDiffusion[w] = terms.diffusion;
    wallGainLow[w] = terms.gainLow;
    wallGainHigh[w] = terms.gainHigh;
    wallLowpass[w] = terms.lowpassHz;
    wallHighpass[w] = terms.highpassHz;
    wallOffset[w] = terms.offset;
#endif
  }
  for (int bounce = 0; bounce <= kDiffusionRamp; ++bounce) {
    diffusionByBounce[bounce] = std::min(bounce / 200.0, 0.9);
  }
#if TARVIK_TRACER_AVX2
  uniformWalls = true;
  wallFilters = false;
  for (const WallTerms& w : walls) {
    // Compared as bits, so a NaN term never passes for uniform.
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    uniformWalls = uniformWalls && same(w.weightLow, walls[0].weightLow) &&
                   same(w.weightHigh, walls[0].weightHigh) && same(w.gainLow, walls[0].gainLow) &&
                   same(w.gainHigh, walls[0].gainHigh) && same(w.diffusion, walls[0].diffusion);
    wallFilters = wallFilters || !(w.lowpassHz >= 20000.0) || !(w.highpassHz <= 20.0);
  }
#endif

  for (int source = 0; source < S; ++source) {
    if (Superseded()) return Result::Aborted;
    // Each source's share is the cap divided by the number of sources, rounded down; the
    // remainder goes to source 0.
    sourceFirst = batch.impulses.size();
    sourceShare = impulseCap / S + (source == 0 ? impulseCap % S : 0);

    double n = Limited(std::round(st.raysPerSource * s), 1.0, AdvancedRoomSimulation::ARS_MAX_RAYS);
    if (st.autoBubbleRayScaling && bubble) {
      const double f = std::min(0.7, (st.ceilingRemoved ? 0.5 : 0.28) + k);
      n = std::max(std::round(bubbleRatio * n), std::round(f * n));
      n = Limited(n, 1.0, AdvancedRoomSimulation::ARS_MAX_RAYS);
    }
    const int rayCount = static_cast<int>(n);

    const double c = st.autoBubbleRayScaling ? n : R;
    double energyUnit = 100.0 / c * (st.autoBubbleEnergyScale && bubble ? bubbleRatio : 1.0);
    if (st.ceilingRemoved) energyUnit *= 1.45;

    const ARS_Point3D& src = st.sources[source];
    bool shareFull = false;
    for (int l = 0; l < listenerCount && !shareFull; ++l) {
      const ARS_Point3D& lis = st.listeners[l];
      const double d =
          std::max(std::sqrt((lis.x - src.x) * (lis.x - src.x) + (lis.y - src.y) * (lis.y - src.y) +
                             (lis.z - src.z) * (lis.z - src.z)),
                   0.1);
      shareFull = Record(d, std::exp(-0.01 * d) * energyUnit, 20000.0, 20.0, source, l);
    }

    for (int i = 0; i < rayCount && !shareFull;) {
#if TARVIK_TRACER_AVX2
      if (vectorPath && scalarRaysLeft == 0) {
        // Rays that draw unevenly (open air, walls of different reflection) defeat the
        // prediction. A wide group that commits few of its rays costs more than a group of
        // one vector, which runs about as long as its first ray; when even those commit one
        // ray only, tracing rays one by one is faster still. Either way a run of rays is
        // traced so, longer each time it happens again.
        const int blocks = narrowRaysLeft > 0 ? 1 : kBlocks;
        // Abort check before every ray whose index is a multiple of 256.
        const int last = std::min(i + 4 * blocks, rayCount) - 1;
        if ((i + 255) / 256 * 256 <= last && Superseded()) return Result::Aborted;
        const int traced = TraceGroup(blocks, source, i, rayCount, energyUnit, shareFull);
        if (traced == 0) return Result::Aborted;
        drawsInStep = false;
        // Poor: fewer than a quarter of a wide group's rays, or than half of a narrow one's.
        const bool poor =
            !shareFull && traced * (blocks == 1 ? 2 : 4) < std::min(4 * blocks, rayCount - i);
        if (blocks == 1) {
          narrowRaysLeft = std::max(narrowRaysLeft - traced, 0);
          if (poor) {
            scalarRaysLeft = scalarRun;
            scalarRun = std::min(2 * scalarRun, 4096);
          } else {
            scalarRun = 4;
          }
        } else if (poor) {
          narrowRaysLeft = narrowRun;
          narrowRun = std::min(2 * narrowRun, 4096);
        } else {
          narrowRun = kLanes;
        }
        i += traced;
        continue;
      }
      if (!drawsInStep) {
        draws.Restart(seed);
        drawsInStep = true;
      }
      if (scalarRaysLeft > 0) --scalarRaysLeft;
#endif
      if (i % 256 == 0 && Superseded()) return Result::Aborted;
      raySteps = 0;
      switch (TraceRay(source, i, rayCount, energyUnit)) {
        case RayEnd::Aborted:
          return Result::Aborted;
        case RayEnd::ShareFull:
          shareFull = true;
          break;
        case RayEnd::Done:
          break;
      }
#if TARVIK_TRACER_AVX2
      if (raySteps != stepsPredicted) {
        stepsPredicted = raySteps;
        jumpPredicted = GeneratorJump::Steps(stepsPredicted);
      }
#endif
      ++i;
    }
  }
  return Result::Complete;
}

Tracer::RayEnd Tracer::TraceRay(int source, int i, int rayCount, double energyUnit) {
  const double t = static_cast<double>(i) / static_cast<double>(std::max(rayCount - 1, 1));
  const double y = 1.0 - 2.0 * t;
  const double r = std::sqrt(1.0 - y * y);
  const double phi = static_cast<double>(i) * kGoldenAngle;
  double dx = r * std::cos(phi);
  double dy = y;
  double dz = r * std::sin(phi);
  if (st.ceilingRemoved) dz = -std::fabs(r * std::sin(phi));
  double ox = st.sources[source].x;
  double oy = st.sources[source].y;
  double oz = st.sources[source].z;
  double energy = 1.0;
  double energyLow = 1.0;
  double energyHigh = 1.0;
  double pathLength = 0.0;
  double lowpassHz = 20000.0;
  double highpassHz = 20.0;

  const double rx = st.roomSize.x;
  const double ry = st.roomSize.y;
  const double rz = st.roomSize.z;
  const bool ceiling = !st.ceilingRemoved;

  // The ray lives in locals; the wall search and capture test are those of NearestWall and
  // Captures, operation for operation, with all three axes computed and the nearest taken.
  for (int bounce = 0; bounce < bounceLimit; ++bounce) {
    if (bounce % 64 == 0 && Superseded()) return RayEnd::Aborted;

    const bool right = dx > kAxisEpsilon;
    const bool xOn = right | (dx < -kAxisEpsilon);
    const double tx = (right ? rx - ox : -ox) / dx;
    const double yAtX = oy + tx * dy;
    const double zAtX = oz + tx * dz;
    const bool xHit = xOn & (tx > kAxisEpsilon) & (tx < kNoHit) & (yAtX >= 0.0) & (yAtX <= ry) &
                      (zAtX >= 0.0) & (zAtX <= rz);

    const bool front = dy > kAxisEpsilon;
    const bool yOn = front | (dy < -kAxisEpsilon);
    const double ty = (front ? ry - oy : -oy) / dy;
    const double xAtY = ox + ty * dx;
    const double zAtY = oz + ty * dz;
    const bool yHit =
        yOn & (ty > kAxisEpsilon) & (xAtY >= 0.0) & (xAtY <= rx) & (zAtY >= 0.0) & (zAtY <= rz);

    const bool up = (dz > kAxisEpsilon) & ceiling;
    const bool zOn = up | (dz < -kAxisEpsilon);
    const double tz = (up ? rz - oz : -oz) / dz;
    const double xAtZ = ox + tz * dx;
    const double yAtZ = oy + tz * dy;
    const bool zHit =
        zOn & (tz > kAxisEpsilon) & (xAtZ >= 0.0) & (xAtZ <= rx) & (yAtZ >= 0.0) & (yAtZ <= ry);

    // At equal distances the earlier axis keeps the hit.
    double distance = xHit ? tx : kNoHit;
    int wallIndex = xHit ? (right ? 1 : 0) : -1;
    const bool takeY = yHit & (ty < distance);
    distance = takeY ? ty : distance;
    wallIndex = takeY ? (front ? 2 : 3) : wallIndex;
    const bool takeZ = zHit & (tz < distance);
    distance = takeZ ? tz : distance;
    wallIndex = takeZ ? (up ? 4 : 5) : wallIndex;

    if (bounce >= 1) {
      for (int l = 0; l < listenerCount; ++l) {
        const ARS_Point3D& lis = st.listeners[l];
        const double wx = lis.x - ox;
        const double wy = lis.y - oy;
        const double wz = lis.z - oz;
        const double p = wx * dx + wy * dy + wz * dz;
        const double m = (wx * wx + wy * wy + wz * wz) - p * p;
        if (!(p < 0.0) & (m <= captureRadiusSq)) {
          const double entry = std::max(0.0, p - std::sqrt(captureRadiusSq - m));
          if (!(distance < entry) && Record(std::max(entry + pathLength, 0.1), energyUnit * energy,
                                            lowpassHz, highpassHz, source, l)) {
            return RayEnd::ShareFull;
          }
        }
      }
    }

    if (rays.size() < kRecordLimit) {
      if (rays.size() == rays.capacity()) {
        rays.reserve(std::min(std::max<std::size_t>(2 * rays.capacity(), 1024), kRecordLimit));
      }
      rays.push_back(ARS_Ray{{ox, oy, oz},
                             {dx, dy, dz},
                             energy,
                             energyLow,
                             energyHigh,
                             pathLength,
                             lowpassHz,
                             highpassHz});
    }
    if (wallIndex < 0) return RayEnd::Done;

    const double px = ox + distance * dx;
    const double py = oy + distance * dy;
    const double pz = oz + distance * dz;

    const WallTerms& wall = walls[wallIndex];
    lowpassHz = wall.lowpassHz < lowpassHz ? wall.lowpassHz : lowpassHz;
    highpassHz = wall.highpassHz > highpassHz ? wall.highpassHz : highpassHz;

    // Every normal is a unit axis vector s e_a: d - 2 (d . n) n negates component a and
    // leaves the others as they are, and d . n is s d_a, exactly as the full products give.
    const int axis = wallIndex >> 1;
    dx = axis == 0 ? -dx : dx;
    dy = axis == 1 ? -dy : dy;
    dz = axis == 2 ? -dz : dz;

    const double diffusion =
        std::max(diffusionByBounce[std::min(bounce, kDiffusionRamp)], wall.diffusion);
    if (diffusion > 0.0) {
      const ARS_Point3D v = draws.Next(seed);
      raySteps += 3;
      dx = dx + diffusion * v.x;
      dy = dy + diffusion * v.y;
      dz = dz + diffusion * v.z;
      const double dLen = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (dLen > 1e-9) {
        dx = dx / dLen;
        dy = dy / dLen;
        dz = dz / dLen;
      }
      const double inward = axis == 0 ? dx : (axis == 1 ? dy : dz);
      const bool mirror = wall.sign * inward < 0.0;  // would leave the room: mirror again
      dx = mirror & (axis == 0) ? -dx : dx;
      dy = mirror & (axis == 1) ? -dy : dy;
      dz = mirror & (axis == 2) ? -dz : dz;
    }

    energyLow *= wall.gainLow;
    energyHigh *= wall.gainHigh;
    energy = wall.weightLow * energyLow + wall.weightHigh * energyHigh;
    if (!(energy > kEnergyFloor)) return RayEnd::Done;

    pathLength += distance;
    ox = axis == 0 ? px + wall.offset : px;
    oy = axis == 1 ? py + wall.offset : py;
    oz = axis == 2 ? pz + wall.offset : pz;
  }
  return RayEnd::Done;
}

#if TARVIK_TRACER_AVX2
#define TARVIK_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

TARVIK_AVX2_INLINE __m256d Negate(__m256d v) {
  return _mm256_xor_pd(v, _mm256_set1_pd(-0.0));
}

TARVIK_AVX2_INLINE __m256d NegateWhere(__m256d v, __m256d where) {
  return _mm256_xor_pd(v, _mm256_and_pd(where, _mm256_set1_pd(-0.0)));
}

// lo <= v <= hi with lo = 0, as the scalar tests do.
TARVIK_AVX2_INLINE __m256d InRange(__m256d v, __m256d hi) {
  return _mm256_and_pd(_mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_GE_OQ),
                       _mm256_cmp_pd(v, hi, _CMP_LE_OQ));
}

// (ax bx + ay by) + az bz.
TARVIK_AVX2_INLINE __m256d Dot(__m256d ax, __m256d ay, __m256d az, __m256d bx, __m256d by,
                               __m256d bz) {
  return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ax, bx), _mm256_mul_pd(ay, by)),
                       _mm256_mul_pd(az, bz));
}

// The 64-bit integer `yes` where `where` is set, else `no`, in the bits of a double vector.
TARVIK_AVX2_INLINE __m256d Choose(std::int64_t yes, std::int64_t no, __m256d where) {
  return _mm256_blendv_pd(_mm256_castsi256_pd(_mm256_set1_epi64x(no)),
                          _mm256_castsi256_pd(_mm256_set1_epi64x(yes)), where);
}

TARVIK_AVX2_INLINE __m256d AsDouble(__m256i v) {
  return _mm256_castsi256_pd(v);
}

TARVIK_AVX2_INLINE __m256d AllBits() {
  return _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
}

// One generator step per lane (one state per 64-bit lane).
TARVIK_AVX2_INLINE __m256i GeneratorStep(__m256i state) {
  const __m256i product = _mm256_mul_epu32(state, _mm256_set1_epi64x(1103515245));
  return _mm256_and_si256(_mm256_add_epi64(product, _mm256_set1_epi64x(12345)),
                          _mm256_set1_epi64x(0x7fffffff));
}

// The number drawn with generator state x, as 2 (x / 2^31) - 1 the way the scalar tracer
// computes it.
TARVIK_AVX2_INLINE __m256d DrawnNumber(__m256i x) {
  // x < 2^31 as a double: the bits of 2^52 + x, less 2^52.
  const __m256d v =
      _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, _mm256_set1_epi64x(0x4330000000000000))),
                    _mm256_set1_pd(4503599627370496.0));
  return _mm256_sub_pd(
      _mm256_mul_pd(_mm256_set1_pd(2.0), _mm256_mul_pd(v, _mm256_set1_pd(4.656612873077393e-10))),
      _mm256_set1_pd(1.0));
}

// The room for the vector wall search: its size and whether it has a ceiling (all bits).
struct BoxAvx2 {
  __m256d x, y, z, ceiling;
};

// Nearest wall ahead of four segments, with the hit point as TraceRay computes it.
struct WallHit {
  __m256d distance;  // 1e30 where nothing is hit
  __m256d wall;      // the wall's number as a 64-bit integer, -1 where nothing is hit
  __m256d px, py, pz;
};

// One axis of NearestWall: the distance t to its wall ahead (the high one when `high`), and
// whether that wall is hit (t beyond the threshold, below "no hit", and the hit point's other
// two coordinates b and c inside the wall).
struct AxisHit {
  __m256d t, hit;
};

TARVIK_AVX2_INLINE AxisHit AxisWall(__m256d o, __m256d d, __m256d size, __m256d on, __m256d high,
                                    __m256d ob, __m256d db, __m256d sizeB, __m256d oc, __m256d dc,
                                    __m256d sizeC) {
  AxisHit a;
  a.t = _mm256_div_pd(_mm256_blendv_pd(Negate(o), _mm256_sub_pd(size, o), high), d);
  const __m256d b = _mm256_add_pd(ob, _mm256_mul_pd(a.t, db));
  const __m256d c = _mm256_add_pd(oc, _mm256_mul_pd(a.t, dc));
  a.hit = _mm256_and_pd(on, _mm256_cmp_pd(a.t, _mm256_set1_pd(kAxisEpsilon), _CMP_GT_OQ));
  a.hit = _mm256_and_pd(a.hit, _mm256_cmp_pd(a.t, _mm256_set1_pd(kNoHit), _CMP_LT_OQ));
  a.hit = _mm256_and_pd(a.hit, _mm256_and_pd(InRange(b, sizeB), InRange(c, sizeC)));
  return a;
}

// NearestWall for four segments, operation for operation.
TARVIK_AVX2_INLINE WallHit NearestWallAvx2(const BoxAvx2& box, __m256d ox, __m256d oy, __m256d oz,
                                           __m256d dx, __m256d dy, __m256d dz) {
  const __m256d eps = _mm256_set1_pd(kAxisEpsilon);
  const __m256d negEps = _mm256_set1_pd(-kAxisEpsilon);
  const __m256d noHit = _mm256_set1_pd(kNoHit);
  const __m256d right = _mm256_cmp_pd(dx, eps, _CMP_GT_OQ);
  const __m256d front = _mm256_cmp_pd(dy, eps, _CMP_GT_OQ);
  const __m256d up = _mm256_and_pd(_mm256_cmp_pd(dz, eps, _CMP_GT_OQ), box.ceiling);
  const __m256d xOn = _mm256_or_pd(right, _mm256_cmp_pd(dx, negEps, _CMP_LT_OQ));
  const __m256d yOn = _mm256_or_pd(front, _mm256_cmp_pd(dy, negEps, _CMP_LT_OQ));
  const __m256d zOn = _mm256_or_pd(up, _mm256_cmp_pd(dz, negEps, _CMP_LT_OQ));
  const AxisHit x = AxisWall(ox, dx, box.x, xOn, right, oy, dy, box.y, oz, dz, box.z);
  const AxisHit y = AxisWall(oy, dy, box.y, yOn, front, ox, dx, box.x, oz, dz, box.z);
  const AxisHit z = AxisWall(oz, dz, box.z, zOn, up, ox, dx, box.x, oy, dy, box.y);
  const __m256d tx = x.t, ty = y.t, tz = z.t;
  const __m256d xHit = x.hit, yHit = y.hit, zHit = z.hit;

  // At equal distances the earlier axis keeps the hit.
  WallHit hit;
  hit.distance = _mm256_blendv_pd(noHit, tx, xHit);
  hit.wall = _mm256_blendv_pd(AsDouble(_mm256_set1_epi64x(-1)), Choose(1, 0, right), xHit);
  const __m256d takeY = _mm256_and_pd(yHit, _mm256_cmp_pd(ty, hit.distance, _CMP_LT_OQ));
  hit.distance = _mm256_blendv_pd(hit.distance, ty, takeY);
  hit.wall = _mm256_blendv_pd(hit.wall, Choose(2, 3, front), takeY);
  const __m256d takeZ = _mm256_and_pd(zHit, _mm256_cmp_pd(tz, hit.distance, _CMP_LT_OQ));
  hit.distance = _mm256_blendv_pd(hit.distance, tz, takeZ);
  hit.wall = _mm256_blendv_pd(hit.wall, Choose(4, 5, up), takeZ);
  hit.px = _mm256_add_pd(ox, _mm256_mul_pd(hit.distance, dx));
  hit.py = _mm256_add_pd(oy, _mm256_mul_pd(hit.distance, dy));
  hit.pz = _mm256_add_pd(oz, _mm256_mul_pd(hit.distance, dz));
  return hit;
}

// The bounce loop of TraceRay for kLanes rays at once, four per vector, with the same
// operations in the same order on every lane, so each lane's results are those of TraceRay
// bit for bit. The vectors of a group are independent, so their long chains of divisions
// and square roots overlap. Lanes whose ray has ended are masked out; the group runs until
// all have ended. Captures are rare and handled lane by lane.
//
// kUniform: all six walls weight, diffuse and reflect alike, so every ray of the group has
// the same energy and diffusion at every bounce (one value for the group, no lookups).
// kFilters: some wall has a cut-off, so rays carry their low-pass and high-pass.
template <int B, bool kUniform, bool kFilters>
__attribute__((target("avx2"))) int Tracer::TraceGroupAs(int source, int first, int rayCount,
                                                         double energyUnit, bool& shareFull) {
  const int lanes = std::min(4 * B, rayCount - first);
  const bool recording = rays.size() < kRecordLimit;
  const std::size_t segmentStride = std::size_t{kSegmentFields} * kLanes;  // per iteration

  // Start states: the first lane's is exact, each further lane's assumes the ray before it
  // takes as many generator steps as the last ray traced.
  alignas(32) std::int64_t startSeed[kLanes];
  alignas(32) double dirX[kLanes], dirY[kLanes], dirZ[kLanes];
  alignas(32) std::int64_t laneOn[kLanes];
  unsigned int s = seed;
  for (int j = 0; j < 4 * B; ++j) {
    startSeed[j] = s;
    s = jumpPredicted(s);
    laneCaptures[j].clear();
    laneOn[j] = j < lanes ? -1 : 0;
    const int i = std::min(first + j, rayCount - 1);
    const double t = static_cast<double>(i) / static_cast<double>(std::max(rayCount - 1, 1));
    const double y = 1.0 - 2.0 * t;
    const double r = std::sqrt(1.0 - y * y);
    const double phi = static_cast<double>(i) * kGoldenAngle;
    dirX[j] = r * std::cos(phi);
    dirY[j] = y;
    dirZ[j] = st.ceilingRemoved ? -std::fabs(r * std::sin(phi)) : r * std::sin(phi);
  }

  const __m256d zero = _mm256_setzero_pd();
  BoxAvx2 box;
  box.x = _mm256_set1_pd(st.roomSize.x);
  box.y = _mm256_set1_pd(st.roomSize.y);
  box.z = _mm256_set1_pd(st.roomSize.z);
  box.ceiling = st.ceilingRemoved ? zero : AllBits();
  const __m256d radiusSq = _mm256_set1_pd(captureRadiusSq);
  const __m256d floorEnergy = _mm256_set1_pd(kEnergyFloor);
  const __m256d tiny = _mm256_set1_pd(1e-9);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256i none = _mm256_set1_epi64x(-1);
  const WallTerms& anyWall = walls[0];
  __m256d listenerX[2], listenerY[2], listenerZ[2];
  for (int l = 0; l < 2; ++l) {
    listenerX[l] = _mm256_set1_pd(st.listeners[l].x);
    listenerY[l] = _mm256_set1_pd(st.listeners[l].y);
    listenerZ[l] = _mm256_set1_pd(st.listeners[l].z);
  }

  const ARS_Point3D& src = st.sources[source];
  __m256d ox[B], oy[B], oz[B], dx[B], dy[B], dz[B], pathLength[B], active[B];
  __m256d energy[kUniform ? 1 : B], energyLow[kUniform ? 1 : B], energyHigh[kUniform ? 1 : B];
  __m256d lowpass[kFilters ? B : 1], highpass[kFilters ? B : 1];
  __m256i state[B], steps[B];
  // With uniform walls one energy serves the whole group.
  double groupEnergy = 1.0, groupEnergyLow = 1.0, groupEnergyHigh = 1.0;
  for (int k = 0; k < B; ++k) {
    ox[k] = _mm256_set1_pd(src.x);
    oy[k] = _mm256_set1_pd(src.y);
    oz[k] = _mm256_set1_pd(src.z);
    dx[k] = _mm256_load_pd(dirX + 4 * k);
    dy[k] = _mm256_load_pd(dirY + 4 * k);
    dz[k] = _mm256_load_pd(dirZ + 4 * k);
    pathLength[k] = zero;
    active[k] = _mm256_load_pd(reinterpret_cast<const double*>(laneOn + 4 * k));
    state[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(startSeed + 4 * k));
    steps[k] = _mm256_setzero_si256();
    if constexpr (!kUniform) energy[k] = energyLow[k] = energyHigh[k] = one;
    if constexpr (kFilters) {
      lowpass[k] = _mm256_set1_pd(20000.0);
      highpass[k] = _mm256_set1_pd(20.0);
    }
  }
  int iterations[kLanes] = {};  // per lane: bounce-loop iterations run, 0 while it runs
  int head = 0;                 // the first lane that has not ended or that was mispredicted

  for (int bounce = 0; bounce < bounceLimit; ++bounce) {
    int anyActive = 0;
    for (int k = 0; k < B; ++k) anyActive |= _mm256_movemask_pd(active[k]);
    if (anyActive == 0) break;
    if (bounce % 64 == 0 && Superseded()) return 0;
    const double ramp = diffusionByBounce[std::min(bounce, kDiffusionRamp)];
    const __m256d energyNow = _mm256_set1_pd(groupEnergy);  // uniform walls only
    WallHit hits[B];
    __m256d draw[B], diffusion[B], axisX[B], axisY[B], axisZ[B], high[B], ending[B];
    __m256i indices[B];  // wall numbers, 0 where nothing was hit (safe to look up)

    // The random unit vector each lane gets if it draws at this bounce. It depends on the
    // generator state alone, so it is computed first, off the chain of the ray's direction.
    __m256i stateAfter[B];
    __m256d ux[B], uy[B], uz[B];
    for (int k = 0; k < B; ++k) {
      const __m256i s1 = GeneratorStep(state[k]);
      const __m256i s2 = GeneratorStep(s1);
      stateAfter[k] = GeneratorStep(s2);
      const __m256d vx = DrawnNumber(s1);
      const __m256d vy = DrawnNumber(s2);
      const __m256d vz = DrawnNumber(stateAfter[k]);
      const __m256d len = _mm256_sqrt_pd(Dot(vx, vy, vz, vx, vy, vz));
      const __m256d scaleV = _mm256_cmp_pd(len, tiny, _CMP_GT_OQ);
      ux[k] = _mm256_blendv_pd(vx, _mm256_div_pd(vx, len), scaleV);
      uy[k] = _mm256_blendv_pd(vy, _mm256_div_pd(vy, len), scaleV);
      uz[k] = _mm256_blendv_pd(vz, _mm256_div_pd(vz, len), scaleV);
    }

    for (int k = 0; k < B; ++k) {
      hits[k] = NearestWallAvx2(box, ox[k], oy[k], oz[k], dx[k], dy[k], dz[k]);
    }

    for (int k = 0; k < B; ++k) {
      const __m256d distance = hits[k].distance;
      const __m256i wallIndex = _mm256_castpd_si256(hits[k].wall);
      const __m256d laneEnergy = kUniform ? energyNow : energy[k];

      // Capture test: the cheap part on all lanes, the rest on the few lanes that pass.
      if (bounce >= 1) {
        for (int l = 0; l < listenerCount; ++l) {
          const __m256d wx = _mm256_sub_pd(listenerX[l], ox[k]);
          const __m256d wy = _mm256_sub_pd(listenerY[l], oy[k]);
          const __m256d wz = _mm256_sub_pd(listenerZ[l], oz[k]);
          const __m256d p = Dot(wx, wy, wz, dx[k], dy[k], dz[k]);
          const __m256d m = _mm256_sub_pd(Dot(wx, wy, wz, wx, wy, wz), _mm256_mul_pd(p, p));
          __m256d candidate = _mm256_andnot_pd(_mm256_cmp_pd(p, zero, _CMP_LT_OQ), active[k]);
          candidate = _mm256_and_pd(candidate, _mm256_cmp_pd(m, radiusSq, _CMP_LE_OQ));
          int bits = _mm256_movemask_pd(candidate);
          if (bits == 0) continue;
          alignas(32) double pL[4], mL[4], distL[4], pathL[4], energyL[4], lowL[4], highL[4];
          alignas(32) std::int64_t seedL[4];
          _mm256_store_pd(pL, p);
          _mm256_store_pd(mL, m);
          _mm256_store_pd(distL, distance);
          _mm256_store_pd(pathL, pathLength[k]);
          _mm256_store_pd(energyL, laneEnergy);
          _mm256_store_pd(lowL, kFilters ? lowpass[k] : _mm256_set1_pd(20000.0));
          _mm256_store_pd(highL, kFilters ? highpass[k] : _mm256_set1_pd(20.0));
          _mm256_store_si256(reinterpret_cast<__m256i*>(seedL), state[k]);
          for (; bits != 0; bits &= bits - 1) {
            const int j = __builtin_ctz(static_cast<unsigned>(bits));
            const double entry = std::max(0.0, pL[j] - std::sqrt(captureRadiusSq - mL[j]));
            if (distL[j] < entry) continue;
            const double amplitude = energyUnit * energyL[j];
            if (!(amplitude >= amplitudeFloor)) continue;
            const double d = std::max(entry + pathL[j], 0.1);
            LaneCapture c;
            c.impulse.distance = d;
            c.impulse.delay = d / kSpeedOfSound;
            c.impulse.amplitude = amplitude;
            c.impulse.lowpassHz = lowL[j];
            c.impulse.highpassHz = highL[j];
            c.impulse.sourceIndex = source;
            c.impulse.listenerIndex = l;
            c.iteration = bounce;
            c.seed = static_cast<unsigned int>(seedL[j]);
            laneCaptures[4 * k + j].push_back(c);
          }
        }
      }

      if (recording) {
        // Storage for the iterations the group reaches, grown as it goes.
        const std::size_t needed = static_cast<std::size_t>(bounce + 1) * segmentStride;
        if (laneSegments.size() < needed)
          laneSegments.resize(std::max(needed, 2 * laneSegments.size()));
        double* seg =
            laneSegments.data() + static_cast<std::size_t>(bounce) * segmentStride + 4 * k;
        const __m256d fields[kSegmentFields] = {
            ox[k],
            oy[k],
            oz[k],
            dx[k],
            dy[k],
            dz[k],
            laneEnergy,
            kUniform ? _mm256_set1_pd(groupEnergyLow) : energyLow[k],
            kUniform ? _mm256_set1_pd(groupEnergyHigh) : energyHigh[k],
            pathLength[k],
            kFilters ? lowpass[k] : _mm256_set1_pd(20000.0),
            kFilters ? highpass[k] : _mm256_set1_pd(20.0)};
        for (int f = 0; f < kSegmentFields; ++f) _mm256_storeu_pd(seg + f * kLanes, fields[f]);
      }

      // Lanes whose segment leaves the room end here.
      const __m256d hitWall = _mm256_castsi256_pd(_mm256_cmpgt_epi64(wallIndex, none));
      ending[k] = _mm256_andnot_pd(hitWall, active[k]);
      active[k] = _mm256_and_pd(active[k], hitWall);

      const __m256i index = _mm256_and_si256(wallIndex, _mm256_castpd_si256(hitWall));
      indices[k] = index;
      if constexpr (kFilters) {
        const __m256d wallLow = _mm256_i64gather_pd(wallLowpass, index, 8);
        const __m256d wallHigh = _mm256_i64gather_pd(wallHighpass, index, 8);
        lowpass[k] =
            _mm256_blendv_pd(lowpass[k], wallLow, _mm256_cmp_pd(wallLow, lowpass[k], _CMP_LT_OQ));
        highpass[k] = _mm256_blendv_pd(highpass[k], wallHigh,
                                       _mm256_cmp_pd(wallHigh, highpass[k], _CMP_GT_OQ));
      }

      // Specular reflection: negate the direction along the wall's axis. Walls 1, 2 and 4
      // lie on the high side of their axis (inward normal negative).
      const __m256i axis = _mm256_srli_epi64(index, 1);
      axisX[k] = _mm256_castsi256_pd(_mm256_cmpeq_epi64(axis, _mm256_set1_epi64x(0)));
      axisY[k] = _mm256_castsi256_pd(_mm256_cmpeq_epi64(axis, _mm256_set1_epi64x(1)));
      axisZ[k] = _mm256_castsi256_pd(_mm256_cmpeq_epi64(axis, _mm256_set1_epi64x(2)));
      const __m256i oddWall = _mm256_and_si256(index, _mm256_set1_epi64x(1));
      high[k] =
          _mm256_xor_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(oddWall, _mm256_set1_epi64x(1))),
                        _mm256_or_pd(axisY[k], axisZ[k]));
      dx[k] = NegateWhere(dx[k], axisX[k]);
      dy[k] = NegateWhere(dy[k], axisY[k]);
      dz[k] = NegateWhere(dz[k], axisZ[k]);

      if constexpr (kUniform) {
        diffusion[k] = _mm256_set1_pd(std::max(ramp, anyWall.diffusion));
      } else {
        const __m256d rampFloor = _mm256_set1_pd(ramp);
        const __m256d wallDiff = _mm256_i64gather_pd(wallDiffusion, index, 8);
        diffusion[k] =
            _mm256_blendv_pd(rampFloor, wallDiff, _mm256_cmp_pd(rampFloor, wallDiff, _CMP_LT_OQ));
      }
      draw[k] = _mm256_and_pd(active[k], _mm256_cmp_pd(diffusion[k], zero, _CMP_GT_OQ));
    }

    // The diffuse part of the reflection, on every lane that draws.
    int anyDraw = 0;
    for (int k = 0; k < B; ++k) anyDraw |= _mm256_movemask_pd(draw[k]);
    if (anyDraw != 0) {
      __m256d nx[B], ny[B], nz[B], dLen[B];
      for (int k = 0; k < B; ++k) {
        // Three steps per draw: the mask is -1 on drawing lanes.
        state[k] = _mm256_castpd_si256(_mm256_blendv_pd(
            _mm256_castsi256_pd(state[k]), _mm256_castsi256_pd(stateAfter[k]), draw[k]));
        const __m256i drawn = _mm256_castpd_si256(draw[k]);
        steps[k] =
            _mm256_sub_epi64(steps[k], _mm256_add_epi64(drawn, _mm256_add_epi64(drawn, drawn)));
        nx[k] = _mm256_add_pd(dx[k], _mm256_mul_pd(diffusion[k], ux[k]));
        ny[k] = _mm256_add_pd(dy[k], _mm256_mul_pd(diffusion[k], uy[k]));
        nz[k] = _mm256_add_pd(dz[k], _mm256_mul_pd(diffusion[k], uz[k]));
        dLen[k] = _mm256_sqrt_pd(Dot(nx[k], ny[k], nz[k], nx[k], ny[k], nz[k]));
      }
      for (int k = 0; k < B; ++k) {
        const __m256d scaleD = _mm256_cmp_pd(dLen[k], tiny, _CMP_GT_OQ);
        __m256d ex = _mm256_blendv_pd(nx[k], _mm256_div_pd(nx[k], dLen[k]), scaleD);
        __m256d ey = _mm256_blendv_pd(ny[k], _mm256_div_pd(ny[k], dLen[k]), scaleD);
        __m256d ez = _mm256_blendv_pd(nz[k], _mm256_div_pd(nz[k], dLen[k]), scaleD);
        // Would leave the room (sign x inward < 0): mirror again.
        const __m256d inward = _mm256_blendv_pd(_mm256_blendv_pd(ez, ey, axisY[k]), ex, axisX[k]);
        const __m256d mirror = _mm256_blendv_pd(_mm256_cmp_pd(inward, zero, _CMP_LT_OQ),
                                                _mm256_cmp_pd(inward, zero, _CMP_GT_OQ), high[k]);
        ex = NegateWhere(ex, _mm256_and_pd(mirror, axisX[k]));
        ey = NegateWhere(ey, _mm256_and_pd(mirror, axisY[k]));
        ez = NegateWhere(ez, _mm256_and_pd(mirror, axisZ[k]));
        dx[k] = _mm256_blendv_pd(dx[k], ex, draw[k]);
        dy[k] = _mm256_blendv_pd(dy[k], ey, draw[k]);
        dz[k] = _mm256_blendv_pd(dz[k], ez, draw[k]);
      }
    }

    if constexpr (kUniform) {
      groupEnergyLow *= anyWall.gainLow;
      groupEnergyHigh *= anyWall.gainHigh;
      groupEnergy = anyWall.weightLow * groupEnergyLow + anyWall.weightHigh * groupEnergyHigh;
    }
    const bool groupSpent = kUniform && !(groupEnergy > kEnergyFloor);
    for (int k = 0; k < B; ++k) {
      if constexpr (kUniform) {
        if (groupSpent) {
          ending[k] = _mm256_or_pd(ending[k], active[k]);
          active[k] = zero;
        }
      } else {
        const __m256i index = indices[k];
        energyLow[k] = _mm256_mul_pd(energyLow[k], _mm256_i64gather_pd(wallGainLow, index, 8));
        energyHigh[k] = _mm256_mul_pd(energyHigh[k], _mm256_i64gather_pd(wallGainHigh, index, 8));
        energy[k] = _mm256_add_pd(
            _mm256_mul_pd(_mm256_i64gather_pd(wallWeightLow, index, 8), energyLow[k]),
            _mm256_mul_pd(_mm256_i64gather_pd(wallWeightHigh, index, 8), energyHigh[k]));
        const __m256d spent =
            _mm256_andnot_pd(_mm256_cmp_pd(energy[k], floorEnergy, _CMP_GT_OQ), active[k]);
        ending[k] = _mm256_or_pd(ending[k], spent);
        active[k] = _mm256_andnot_pd(spent, active[k]);
      }

      pathLength[k] = _mm256_add_pd(pathLength[k], hits[k].distance);
      const __m256d offset = _mm256_blendv_pd(_mm256_set1_pd(kSurfaceOffset),
                                              _mm256_set1_pd(-kSurfaceOffset), high[k]);
      ox[k] = _mm256_blendv_pd(hits[k].px, _mm256_add_pd(hits[k].px, offset), axisX[k]);
      oy[k] = _mm256_blendv_pd(hits[k].py, _mm256_add_pd(hits[k].py, offset), axisY[k]);
      oz[k] = _mm256_blendv_pd(hits[k].pz, _mm256_add_pd(hits[k].pz, offset), axisZ[k]);

      for (int bits = _mm256_movemask_pd(ending[k]); bits != 0; bits &= bits - 1) {
        iterations[4 * k + __builtin_ctz(static_cast<unsigned>(bits))] = bounce + 1;
      }
    }

    // Rays are committed in order: once a ray has ended and the next one did not start from
    // the state it left, nothing traced after it can be kept.
    bool chainBroken = false;
    while (iterations[head] != 0 && head + 1 < lanes) {
      alignas(32) std::int64_t left[4];
      _mm256_store_si256(reinterpret_cast<__m256i*>(left), state[B == 1 ? 0 : head / 4]);
      if (left[head % 4] != startSeed[head + 1]) {
        chainBroken = true;
        break;
      }
      ++head;
    }
    if (chainBroken) break;
  }

  alignas(32) std::int64_t endSeed[kLanes], laneSteps[kLanes];
  for (int k = 0; k < B; ++k) {
    for (int bits = _mm256_movemask_pd(active[k]); bits != 0; bits &= bits - 1) {
      iterations[4 * k + __builtin_ctz(static_cast<unsigned>(bits))] = bounceLimit;
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(endSeed + 4 * k), state[k]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(laneSteps + 4 * k), steps[k]);
  }

  // Commit the rays in order, as long as each started from the state the one before left.
  int committedRays = 0;
  for (int j = 0; j < lanes; ++j) {
    if (static_cast<unsigned int>(startSeed[j]) != seed) break;
    int segments = iterations[j];
    for (const LaneCapture& c : laneCaptures[j]) {
      batch.impulses.push_back(c.impulse);
      if (batch.impulses.size() - sourceFirst >= sourceShare) {
        // The share is full: the ray stops at this capture, before recording its segment.
        shareFull = true;
        seed = c.seed;
        segments = c.iteration;
        break;
      }
    }
    if (recording) {
      for (int it = 0; it < segments && rays.size() < kRecordLimit; ++it) {
        if (rays.size() == rays.capacity()) {
          rays.reserve(std::min(std::max<std::size_t>(2 * rays.capacity(), 1024), kRecordLimit));
        }
        const double* seg = laneSegments.data() + static_cast<std::size_t>(it) * segmentStride + j;
        rays.push_back(ARS_Ray{{seg[0], seg[kLanes], seg[2 * kLanes]},
                               {seg[3 * kLanes], seg[4 * kLanes], seg[5 * kLanes]},
                               seg[6 * kLanes],
                               seg[7 * kLanes],
                               seg[8 * kLanes],
                               seg[9 * kLanes],
                               seg[10 * kLanes],
                               seg[11 * kLanes]});
      }
    }
    ++committedRays;
    if (shareFull) return committedRays;
    seed = static_cast<unsigned int>(endSeed[j]);
    if (static_cast<std::uint64_t>(laneSteps[j]) != stepsPredicted) {
      stepsPredicted = static_cast<std::uint64_t>(laneSteps[j]);
      jumpPredicted = GeneratorJump::Steps(stepsPredicted);
    }
  }
  return committedRays;
}

template <int B>
int Tracer::TraceGroupOf(int source, int first, int rayCount, double energyUnit, bool& shareFull) {
  if (uniformWalls) {
    return wallFilters
               ? TraceGroupAs<B, true, true>(source, first, rayCount, energyUnit, shareFull)
               : TraceGroupAs<B, true, false>(source, first, rayCount, energyUnit, shareFull);
  }
  return wallFilters
             ? TraceGroupAs<B, false, true>(source, first, rayCount, energyUnit, shareFull)
             : TraceGroupAs<B, false, false>(source, first, rayCount, energyUnit, shareFull);
}

int Tracer::TraceGroup(int blocks, int source, int first, int rayCount, double energyUnit,
                       bool& shareFull) {
  return blocks == 1 ? TraceGroupOf<1>(source, first, rayCount, energyUnit, shareFull)
                     : TraceGroupOf<kBlocks>(source, first, rayCount, energyUnit, shareFull);
}
#endif

void Tracer::Finalise() {
  std::vector<ARS_Impulse>& impulses = batch.impulses;
  double sum = 0.0;
  for (const ARS_Impulse& impulse : impulses) sum += impulse.amplitude * impulse.amplitude;
  if (sum > 1e-18) {
    const double gain = std::min(
        {80.0, 20.0 * std::sqrt(std::max(roomFactor, 1.0)), std::max(0.2, 1.35 / std::sqrt(sum))});
    for (ARS_Impulse& impulse : impulses) impulse.amplitude *= gain;
  }
  batch.lowpassFilters.resize(impulses.size());
  batch.highpassFilters.resize(impulses.size());
  for (std::size_t i = 0; i < impulses.size(); ++i) {
    batch.lowpassFilters[i].setLowpass(impulses[i].lowpassHz, st.sampleRate);
    batch.highpassFilters[i].setHighpass(impulses[i].highpassHz, st.sampleRate);
  }
}

}  // namespace

bool AdvancedRoomSimulation::GenerateImpulseBatch(const RayUpdateState& state, ImpulseBatch& batch,
                                                  std::vector<ARS_Ray>& rays, unsigned int& seed,
                                                  unsigned long long generation) const {
  return TraceBatch(state, batch, rays, seed, generation, &std::chrono::steady_clock::now,
                    SteadyTime::max());
}

bool AdvancedRoomSimulation::TraceBatch(const RayUpdateState& state, ImpulseBatch& batch,
                                        std::vector<ARS_Ray>& rays, unsigned int& seed,
                                        unsigned long long generation, TraceClock clock,
                                        SteadyTime supersedeUntil) const {
  Tracer tracer(state, batch, rays, seed, generation, requestedGeneration, clock, supersedeUntil,
                vectorTracing.load());
  const Tracer::Result result = tracer.Run();
  seed = tracer.Seed();
  if (result == Tracer::Result::Aborted) return false;
  tracer.Finalise();
  return true;
}

std::atomic<bool> AdvancedRoomSimulation::vectorTracing{true};

ARS_Collision AdvancedRoomSimulation::FindCollision(const ARS_Ray& ray) const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return NearestWall(roomSize, ceilingRemoved, ray.origin, ray.direction);
}

bool AdvancedRoomSimulation::CheckListenerCollision(const ARS_Ray& ray, double maxDistance,
                                                    const ARS_Point3D& listener,
                                                    double& entryDistance) const {
  double radius;
  {
    std::lock_guard<std::mutex> lock(paramMutex);
    radius = listenerRadius + rayBubbleRadius;
  }
  double entry = 0.0;
  if (!Captures(ray.origin, ray.direction, maxDistance, listener, radius * radius, entry)) {
    return false;
  }
  entryDistance = entry;
  return true;
}
