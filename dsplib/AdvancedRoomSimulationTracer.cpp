// Ray tracer: turns one settings snapshot into a batch of impulses (worker thread, no lock).
//
// Rays leave each source on a golden-angle spiral, reflect specularly with a random diffuse
// part, lose energy per wall in two bands and collect the walls' cut-offs. Every time a
// segment (other than the first of a ray) passes through a listener's capture sphere an
// impulse is recorded. The same snapshot and seed always give the same batch.

#include <algorithm>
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

constexpr ARS_Point3D kNormals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0},
                                     {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

inline double& Component(ARS_Point3D& p, int axis) {
  return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
}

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
  int axis;     // 0 x, 1 y, 2 z: the axis of the inward normal
  double sign;  // +1 or -1: its direction along that axis
  double weightLow;
  double weightHigh;
  double diffusion;  // band-weighted diffusion, before the bounce-count floor
  double gainLow;    // sqrt(reflectionLow)
  double gainHigh;   // sqrt(reflectionHigh)
  double lowpassHz;
  double highpassHz;
};

class Tracer {
 public:
  Tracer(const AdvancedRoomSimulation::RayUpdateState& state,
         AdvancedRoomSimulation::ImpulseBatch& batch, std::vector<ARS_Ray>& rays, unsigned int seed,
         unsigned long long generation, const std::atomic<std::uint64_t>& requested)
      : st(state),
        batch(batch),
        rays(rays),
        seed(seed),
        generation(generation),
        requested(requested) {}

  // Outcome of a trace: aborted, or complete (also when the impulse cap ended it early).
  enum class Result { Complete, Aborted };

  Result Run();
  void Finalise();
  unsigned int Seed() const { return seed; }

 private:
  bool Superseded() const { return requested.load() != generation; }
  double Draw() {
    seed = (seed * 1103515245u + 12345u) & 0x7fffffffu;
    return static_cast<double>(seed) * 4.656612873077393e-10;
  }
  // Appends an impulse unless it is below the amplitude floor; true when the cap is reached.
  bool Record(double distance, double amplitude, double lowpassHz, double highpassHz, int source,
              int listener);
  enum class RayEnd { Done, Aborted, CapReached };
  RayEnd TraceRay(int source, int i, int rayCount, double energyUnit);

  const AdvancedRoomSimulation::RayUpdateState& st;
  AdvancedRoomSimulation::ImpulseBatch& batch;
  std::vector<ARS_Ray>& rays;
  unsigned int seed;
  const unsigned long long generation;
  const std::atomic<std::uint64_t>& requested;

  double roomFactor = 1.0;  // s
  double amplitudeFloor = 0.0;
  std::size_t impulseCap = 0;
  double captureRadiusSq = 0.0;
  int listenerCount = 1;
  int bounceLimit = 1;
  WallTerms walls[6];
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
  return batch.impulses.size() >= impulseCap;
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
  rays.reserve(static_cast<std::size_t>(10 * raysSetting * S));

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
    terms.axis = w / 2;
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
  }

  for (int source = 0; source < S; ++source) {
    if (Superseded()) return Result::Aborted;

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
    for (int l = 0; l < listenerCount; ++l) {
      const ARS_Point3D& lis = st.listeners[l];
      const double d =
          std::max(std::sqrt((lis.x - src.x) * (lis.x - src.x) + (lis.y - src.y) * (lis.y - src.y) +
                             (lis.z - src.z) * (lis.z - src.z)),
                   0.1);
      if (Record(d, std::exp(-0.01 * d) * energyUnit, 20000.0, 20.0, source, l)) {
        return Result::Complete;
      }
    }

    for (int i = 0; i < rayCount; ++i) {
      if (i % 256 == 0 && Superseded()) return Result::Aborted;
      switch (TraceRay(source, i, rayCount, energyUnit)) {
        case RayEnd::Aborted:
          return Result::Aborted;
        case RayEnd::CapReached:
          return Result::Complete;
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
  ARS_Ray ray;
  ray.direction = {r * std::cos(phi), y, r * std::sin(phi)};
  if (st.ceilingRemoved) ray.direction.z = -std::fabs(r * std::sin(phi));
  ray.origin = st.sources[source];

  for (int bounce = 0; bounce < bounceLimit; ++bounce) {
    if (bounce % 64 == 0 && Superseded()) return RayEnd::Aborted;

    const ARS_Collision hit =
        NearestWall(st.roomSize, st.ceilingRemoved, ray.origin, ray.direction);

    if (bounce >= 1) {
      for (int l = 0; l < listenerCount; ++l) {
        double entry = 0.0;
        if (Captures(ray.origin, ray.direction, hit.distance, st.listeners[l], captureRadiusSq,
                     entry)) {
          if (Record(std::max(entry + ray.pathLength, 0.1), energyUnit * ray.energy, ray.lowpassHz,
                     ray.highpassHz, source, l)) {
            return RayEnd::CapReached;
          }
        }
      }
    }

    rays.push_back(ray);
    if (!hit.hit) return RayEnd::Done;

    const WallTerms& wall = walls[hit.wall];
    if (wall.lowpassHz < ray.lowpassHz) ray.lowpassHz = wall.lowpassHz;
    if (wall.highpassHz > ray.highpassHz) ray.highpassHz = wall.highpassHz;

    // Every normal is a unit axis vector s e_a: d - 2 (d . n) n negates component a and
    // leaves the others as they are, and d . n is s d_a, exactly as the full products give.
    ARS_Point3D& dir = ray.direction;
    double& along = Component(dir, wall.axis);
    along = -along;

    const double diffusion = std::max(std::min(bounce / 200.0, 0.9), wall.diffusion);
    if (diffusion > 0.0) {
      const double u1 = Draw();
      const double u2 = Draw();
      const double u3 = Draw();
      ARS_Point3D v{2.0 * u1 - 1.0, 2.0 * u2 - 1.0, 2.0 * u3 - 1.0};
      const double vLen = std::sqrt(Dot(v, v));
      if (vLen > 1e-9) v = {v.x / vLen, v.y / vLen, v.z / vLen};
      dir = {dir.x + diffusion * v.x, dir.y + diffusion * v.y, dir.z + diffusion * v.z};
      const double dLen = std::sqrt(Dot(dir, dir));
      if (dLen > 1e-9) dir = {dir.x / dLen, dir.y / dLen, dir.z / dLen};
      double& inward = Component(dir, wall.axis);
      if (wall.sign * inward < 0.0) inward = -inward;  // would leave the room: mirror again
    }

    ray.energyLow *= wall.gainLow;
    ray.energyHigh *= wall.gainHigh;
    ray.energy = wall.weightLow * ray.energyLow + wall.weightHigh * ray.energyHigh;
    if (!(ray.energy > kEnergyFloor)) return RayEnd::Done;

    ray.pathLength += hit.distance;
    ray.origin = hit.point;
    Component(ray.origin, wall.axis) += kSurfaceOffset * wall.sign;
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
  Tracer tracer(state, batch, rays, seed, generation, requestedGeneration);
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
