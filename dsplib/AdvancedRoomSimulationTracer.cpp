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

#include "AdvancedRoomSimulation.h"

namespace {

constexpr double kSpeedOfSound = 343.0;             // m/s
constexpr double kNoHit = 1e30;                     // metres, "no wall ahead"
constexpr double kAxisEpsilon = 1e-6;               // direction components within it never hit
constexpr double kGoldenAngle = 2.399963229728653;  // radians
constexpr double kLn1000 = 6.907755278982137;
constexpr double kSurfaceOffset = 0.0001;  // metres a reflected ray starts inside the room
constexpr double kEnergyFloor = 1e-6;
constexpr std::size_t kRecordLimit = AdvancedRoomSimulation::kMaxRecordedSegments;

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

class Tracer {
 public:
  using Clock = std::chrono::steady_clock::time_point (*)();
  using Time = std::chrono::steady_clock::time_point;

  Tracer(const AdvancedRoomSimulation::RayUpdateState& state,
         AdvancedRoomSimulation::ImpulseBatch& batch, std::vector<ARS_Ray>& rays, unsigned int seed,
         unsigned long long generation, const std::atomic<std::uint64_t>& requested, Clock clock,
         Time supersedeUntil)
      : st(state),
        batch(batch),
        rays(rays),
        seed(seed),
        draws(seed),
        generation(generation),
        requested(requested),
        clock(clock),
        supersedeUntil(supersedeUntil) {}

  // Outcome of a trace: aborted, or complete (also when the impulse cap ended it early).
  enum class Result { Complete, Aborted };

  Result Run();
  void Finalise();
  unsigned int Seed() const { return seed; }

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

  const AdvancedRoomSimulation::RayUpdateState& st;
  AdvancedRoomSimulation::ImpulseBatch& batch;
  std::vector<ARS_Ray>& rays;
  unsigned int seed;  // generator state after the last draw the trace used
  DiffusionDraws draws;
  const unsigned long long generation;
  const std::atomic<std::uint64_t>& requested;
  const Clock clock;
  const Time supersedeUntil;
  bool committed = false;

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
  }
  for (int bounce = 0; bounce <= kDiffusionRamp; ++bounce) {
    diffusionByBounce[bounce] = std::min(bounce / 200.0, 0.9);
  }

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

    for (int i = 0; i < rayCount && !shareFull; ++i) {
      if (i % 256 == 0 && Superseded()) return Result::Aborted;
      switch (TraceRay(source, i, rayCount, energyUnit)) {
        case RayEnd::Aborted:
          return Result::Aborted;
        case RayEnd::ShareFull:
          shareFull = true;
          break;
        case RayEnd::Done:
          break;
      }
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
  Tracer tracer(state, batch, rays, seed, generation, requestedGeneration, clock, supersedeUntil);
  const Tracer::Result result = tracer.Run();
  seed = tracer.Seed();
  if (result == Tracer::Result::Aborted) return false;
  tracer.Finalise();
  return true;
}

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
