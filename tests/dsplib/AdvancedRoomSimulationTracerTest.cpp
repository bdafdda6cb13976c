// Ray tracer: ray counts, impulse cap, directions, determinism, capture and wall search.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "AdvancedRoomSimulation.h"
#include "AdvancedRoomSimulationTestPeer.h"

namespace {

using Peer = AdvancedRoomSimulationTestPeer;
using Batch = AdvancedRoomSimulation::ImpulseBatch;

struct Trace {
  bool complete = false;
  Batch batch;
  std::vector<ARS_Ray> rays;
  unsigned int seed = 0;
};

// Traces the engine's current settings the way the worker would, on this thread.
Trace TraceNow(const AdvancedRoomSimulation& e, unsigned int seed = 12345) {
  Trace t;
  t.seed = seed;
  // Passing the engine's own requested generation keeps the trace from counting as superseded. The
  // seed member is handed over for update, so afterwards t.seed holds the generator state the
  // trace left behind.
  t.complete = e.GenerateImpulseBatch(Peer::Snapshot(e), t.batch, t.rays, t.seed,
                                      e.GetRequestedGeneration());
  return t;
}

// The first segment of every ray starts at the source with no path behind it.
std::vector<ARS_Ray> FirstSegments(const Trace& t) {
  std::vector<ARS_Ray> first;
  for (const ARS_Ray& r : t.rays) {
    // Each later segment's pathLength has a wall distance above 1e-6 added to it (see
    // TraceReference). A zero path length therefore marks exactly the segment that left the
    // source.
    if (r.pathLength == 0.0) first.push_back(r);
  }
  return first;
}

void SetAllWalls(AdvancedRoomSimulation& e, double reflection, double diffusion) {
  for (int w = 0; w < 6; ++w) {
    // Both bands get the same reflection and diffusion, and both crossovers are 700 Hz, so the
    // bands behave alike. Reflection 0 ends every ray at its first wall, because its energy drops
    // to zero there.
    e.SetWallPropertiesBandSplit(w, reflection, reflection, diffusion, diffusion, 700, 700);
  }
}

// The tracing algorithm written out plainly (full dot products, the general reflection
// formula, no precomputed wall terms), starting from the generator state every trace starts
// from. The engine's tracer must give exactly the same impulses, segments and final
// generator state.
struct Reference {
  std::vector<ARS_Impulse> impulses;
  std::vector<ARS_Ray> rays;
  unsigned int seed = 0;
};

Reference TraceReference(const AdvancedRoomSimulation::RayUpdateState& st) {
  // The generator always starts from 12345, not from the snapshot's rngState. Comparisons with an
  // engine seeded from rngState hold only while the snapshot carries that same value.
  unsigned int seed = 12345;
  using P = ARS_Point3D;
  // Normals point into the room and are indexed by wall number: 0 and 1 are x = 0 and x = X, 2 and
  // 3 are y = Y and y = 0, 4 is the ceiling z = Z and 5 the floor z = 0.
  const P normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  auto dot = [](const P& a, const P& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  // lim returns a NaN v unchanged, because both comparisons are false.
  auto lim = [](double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); };
  // Each draw advances the seed by a multiply-add kept to 31 bits and returns it divided by 2^31,
  // a value in [0, 1). The number and order of draws therefore fix the final seed compared with
  // the engine's.
  auto draw = [&seed] {
    seed = (seed * 1103515245u + 12345u) & 0x7fffffffu;
    return seed / 2147483648.0;
  };
  const bool open = st.ceilingRemoved;
  const double X = st.roomSize.x, Y = st.roomSize.y, Z = st.roomSize.z;
  const double q = lim(st.quality, 0, 1);
  const double R = std::max(st.raysPerSource, 1);
  const int S = st.numSources >= 2 ? 2 : 1;
  // The scale s grows with the floor diagonal. A 5 x 5 floor gives (7.071 / 18)^0.9 ≈ 0.4313; open
  // air multiplies it by 1.15 before the clamp to 0.22..8.
  double s = std::pow(std::max(std::hypot(X, Y) / 18, 0.05), 0.9);
  if (open) s *= 1.15;
  s = lim(s, 0.22, 8);
  // Captures quieter than floorAmp are dropped without counting toward a share. Rooms with s above
  // 1 lower the floor by sqrt(s), but it never falls below 2e-7.
  const double floorAmp = std::max((open ? 7e-7 : 1.4e-6) / std::sqrt(std::max(s, 1.0)), 2e-7);
  const double k = std::min(0.25 * s, 1.0) * 0.08;
  const double rc = st.listenerRadius + st.rayBubbleRadius;
  const bool bubble = st.listenerRadius > 0 && rc > 0;
  // rc is the capture radius. For example, a listener radius of 0.2 and a bubble of 0.3 give rc
  // 0.5 and ratio 0.4. With no listener radius the bubble is off and ratio stays 1.
  const double ratio = bubble ? st.listenerRadius / rc : 1.0;
  const double T = std::round(R * S * s);
  const double a = std::max(std::round(2200 * s), 800.0);
  const double b = std::max(std::min(std::max(std::round(300 * s), 180.0), 1600.0),
                            std::round(T * (0.45 + 0.3 * q)));
  // The cap is the smaller of a and b. In the default 5 x 5 room, a = round(2200 × 0.4313) = 949.
  // With thousands of rays, b is at least round(T × 0.45), far above that, so the cap is 949.
  double cap = std::min(std::min(a, b), 500000.0);
  if (open) cap = std::round(cap * 0.85);
  // Mono traces listener 0 only; every other mode traces listeners 0 and 1.
  const int listeners = st.listenerMode == ARS_LISTENER_MONO ? 1 : 2;

  Reference out;
  // Each source records at most its share of the cap (the remainder goes to source 0).
  bool full = false;
  std::size_t count = 0;
  std::size_t share = 0;
  // Each kept impulse counts toward the current source's share, with its delay taken as distance
  // over 343. Reaching the share sets full, which stops that source's listener, ray and bounce
  // loops.
  auto record = [&](double d, double amp, double lp, double hp, int src, int lis) {
    if (amp < floorAmp) return;
    out.impulses.push_back({d, d / 343, amp, lp, hp, src, lis});
    full = ++count >= share;
  };
  for (int src = 0; src < S; ++src) {
    const auto whole = static_cast<std::size_t>(cap);
    // With a cap of 949 and two sources, the shares are 475 and 474. With one source, the single
    // share is the whole 949.
    share = whole / S + (src == 0 ? whole % S : 0);
    count = 0;
    full = false;
    // The ray count is raysPerSource scaled by s and kept within 1..12000. For example, 5 rays in
    // the default room give round(5 × 0.4313) = 2, and a negative setting gives 1.
    double n = lim(std::round(st.raysPerSource * s), 1, 12000);
    if (st.autoBubbleRayScaling && bubble) {
      const double f = std::min(0.7, (open ? 0.5 : 0.28) + k);
      // With automatic ray scaling and an active bubble, the count drops to the larger of ratio ×
      // n and f × n. Here f is 0.28 (0.5 in open air) plus up to 0.08 growing with room size,
      // never above 0.7.
      n = lim(std::max(std::round(ratio * n), std::round(f * n)), 1, 12000);
    }
    // Every ray carries an equal part of a total of 100. The divisor is the traced count when ray
    // scaling is on, otherwise R. Energy scaling further multiplies by ratio while the bubble is
    // active.
    double E = 100 / (st.autoBubbleRayScaling ? n : R) *
               (st.autoBubbleEnergyScale && bubble ? ratio : 1.0);
    if (open) E *= 1.45;
    const P o = st.sources[src];
    // Each source records its direct sound first, one impulse per listener in listener order. The
    // distance is at least 0.1 m, so a source placed on the listener still gets a finite distance.
    for (int l = 0; l < listeners && !full; ++l) {
      const P w{st.listeners[l].x - o.x, st.listeners[l].y - o.y, st.listeners[l].z - o.z};
      const double d = std::max(std::sqrt(dot(w, w)), 0.1);
      record(d, std::exp(-0.01 * d) * E, 20000, 20, src, l);
    }
    for (int i = 0; i < static_cast<int>(n) && !full; ++i) {
      // Directions lie on a spiral running from y = 1 for ray 0 to y = −1 for the last ray. With
      // one ray, t0 is 0 and the ray points along +y; r = 0 at both ends puts those rays exactly
      // on the y axis.
      const double t0 = i / std::max(n - 1, 1.0);
      const double y = 1 - 2 * t0, r = std::sqrt(1 - y * y), phi = i * 2.399963229728653;
      ARS_Ray ray;
      ray.origin = o;
      ray.direction = {r * std::cos(phi), y, r * std::sin(phi)};
      // In open air every starting direction is turned level or downward, keeping its length.
      if (open) ray.direction.z = -std::fabs(r * std::sin(phi));
      // Bounces are clamped to 1..10000, so a maxBounces of 1 << 30 traces at most 10000.
      const int B = std::min(std::max(st.maxBounces, 1), 10000);
      for (int bounce = 0; bounce < B && !full; ++bounce) {
        P& d = ray.direction;
        const P& O = ray.origin;
        double best = 1e30;
        int wall = -1;
        P hit{};
        // consider keeps the nearest hit with t above 1e-6 whose other two coordinates lie on the
        // wall face. Because t < best is strict, a tie keeps the first wall tested, so at an x/y
        // edge the x wall wins.
        auto consider = [&](int wl, double t, double u, double uMax, double v, double vMax) {
          if (t > 1e-6 && t < best && u >= 0 && u <= uMax && v >= 0 && v <= vMax) {
            best = t;
            wall = wl;
            hit = {O.x + t * d.x, O.y + t * d.y, O.z + t * d.z};
          }
        };
        // A component within ±1e-6 counts as parallel to that pair of walls. A ray starting on a
        // wall and moving out gets t = 0, which is rejected.
        if (d.x > 1e-6 || d.x < -1e-6) {
          const double t = d.x > 1e-6 ? (X - O.x) / d.x : -O.x / d.x;
          consider(d.x > 1e-6 ? 1 : 0, t, O.y + t * d.y, Y, O.z + t * d.z, Z);
        }
        if (d.y > 1e-6 || d.y < -1e-6) {
          const double t = d.y > 1e-6 ? (Y - O.y) / d.y : -O.y / d.y;
          consider(d.y > 1e-6 ? 2 : 3, t, O.x + t * d.x, X, O.z + t * d.z, Z);
        }
        // Without a ceiling, a rising ray tests no z wall, so it either meets a side wall below
        // the top or finds nothing.
        if ((d.z > 1e-6 && !open) || d.z < -1e-6) {
          const double t = d.z > 1e-6 ? (Z - O.z) / d.z : -O.z / d.z;
          consider(d.z > 1e-6 ? 4 : 5, t, O.x + t * d.x, X, O.y + t * d.y, Y);
        }
        // Capture starts at bounce 1 because the direct sound already stands for the segment
        // leaving the source. p is the distance along the ray to its closest approach to the
        // listener, and m is the squared miss distance.
        for (int l = 0; l < listeners && bounce >= 1 && !full; ++l) {
          const P w{st.listeners[l].x - O.x, st.listeners[l].y - O.y, st.listeners[l].z - O.z};
          const double p = dot(w, d);
          const double m = dot(w, w) - p * p;
          if (p < 0 || m > rc * rc) continue;
          // e is where the ray enters the sphere of radius rc, or 0 when the origin is already
          // inside. For example, a listener 0.1 off the axis, 2 m ahead, with rc 0.2, gives e = 2
          // − sqrt(0.03). A wall nearer than e blocks the capture; a wall at exactly e does not.
          const double e = std::max(0.0, p - std::sqrt(rc * rc - m));
          if (best < e) continue;
          record(std::max(e + ray.pathLength, 0.1), E * ray.energy, ray.lowpassHz, ray.highpassHz,
                 src, l);
        }
        // If the share filled during this segment's captures, the segment is not stored and the
        // source ends.
        if (full) break;
        // Segments are stored before the reflection changes direction and energy, so each one
        // holds the state it was traced with.
        out.rays.push_back(ray);
        // A ray that found no wall, whether parallel or leaving the open top, ends here with its
        // last segment already stored.
        if (wall < 0) break;
        const ARS_Wall& wp = st.walls[wall];
        const P& nv = normals[wall];
        double wLow = 0.5, wHigh = 0.5;
        if (wp.useCrossover) {
          // wLow = ln(crossoverHz / 20) / 6.9078, clamped to 0..1, so 700 Hz gives about 0.515.
          // Without useCrossover both bands weigh 0.5.
          wLow = lim(std::log(lim(wp.crossoverHz, 20, 20000) / 20) / 6.907755278982137, 0, 1);
          wHigh = 1 - wLow;
        }
        // Cut-offs only tighten: the ray keeps the lowest lowpass and the highest highpass of
        // every wall it has met.
        if (wp.lowpassHz < ray.lowpassHz) ray.lowpassHz = wp.lowpassHz;
        if (wp.highpassHz > ray.highpassHz) ray.highpassHz = wp.highpassHz;
        auto mirror = [&] {
          const double dn = dot(d, nv);
          d = {d.x - 2 * dn * nv.x, d.y - 2 * dn * nv.y, d.z - 2 * dn * nv.z};
        };
        mirror();
        // Diffusion is at least bounce / 200, up to 0.9. From bounce 1 on, every bounce scatters
        // and uses three draws even on walls with zero diffusion. Bounce 0 draws only when the
        // wall's mixed diffusion is positive.
        const double D = std::max(std::min(bounce / 200.0, 0.9),
                                  wp.diffusionLow * wLow + wp.diffusionHigh * wHigh);
        if (D > 0) {
          const double u1 = draw(), u2 = draw(), u3 = draw();
          P v{2 * u1 - 1, 2 * u2 - 1, 2 * u3 - 1};
          const double vl = std::sqrt(dot(v, v));
          if (vl > 1e-9) v = {v.x / vl, v.y / vl, v.z / vl};
          // The mirrored direction is pushed by D along a random direction and renormalised. If
          // that turns it into the wall, mirroring again sends it back into the room.
          d = {d.x + D * v.x, d.y + D * v.y, d.z + D * v.z};
          const double dl = std::sqrt(dot(d, d));
          if (dl > 1e-9) d = {d.x / dl, d.y / dl, d.z / dl};
          if (dot(d, nv) < 0) mirror();
        }
        // Each band keeps sqrt(reflection) of its energy per bounce, with negatives counted as 0.
        // Once the weighted energy is 1e-6 or less, the ray ends without adding this path.
        ray.energyLow *= std::sqrt(std::max(wp.reflectionLow, 0.0));
        ray.energyHigh *= std::sqrt(std::max(wp.reflectionHigh, 0.0));
        ray.energy = wLow * ray.energyLow + wHigh * ray.energyHigh;
        if (ray.energy <= 1e-6) break;
        ray.pathLength += best;
        // The next origin sits 0.0001 m inside the room along the normal, off the wall just hit.
        ray.origin = {hit.x + 0.0001 * nv.x, hit.y + 0.0001 * nv.y, hit.z + 0.0001 * nv.z};
      }
    }
  }
  double sum = 0;
  for (const ARS_Impulse& i : out.impulses) sum += i.amplitude * i.amplitude;
  if (sum > 1e-18) {
    // The gain brings the impulses' root sum of squares to 1.35. It never exceeds min(80, 20 ×
    // sqrt(s)), which is 20 when s ≤ 1, and never falls below 0.2. A sum of 1e-18 or less leaves
    // the amplitudes unscaled.
    const double gain = std::min(std::min(80.0, 20 * std::sqrt(std::max(s, 1.0))),
                                 std::max(0.2, 1.35 / std::sqrt(sum)));
    for (ARS_Impulse& i : out.impulses) i.amplitude *= gain;
  }
  out.seed = seed;
  return out;
}

// The plug-in's tracing settings in a 5 x 6 x 3 m room with stereo microphones, every
// surface's four values at `surface` (0..1).
void PluginSettings(AdvancedRoomSimulation& e, double surface) {
  e.SetRoomDimensions(5, 6, 3);
  e.SetListenerMode(ARS_LISTENER_STEREO);
  e.SetSourcePosition(0, 1.5, 1.5, 1.5);
  e.SetSourcePosition(1, 3.5, 1.5, 1.5);
  e.SetListenerPosition(0, 2.25, 4.5, 1.5);
  e.SetListenerPosition(1, 2.75, 4.5, 1.5);
  e.SetRaysPerSource(12000);
  e.SetMaxBounces(10000);
  e.SetAutoBubbleEnergyScale(true);
  e.SetAutoBubbleRayScaling(true);
  // The bubble radius is set after the room, sources and listeners, at 0.9 of what the engine
  // suggests at that point.
  e.SetRayBubbleRadius(0.9 * e.GetSuggestedRayBubbleRadius());
  for (int w = 0; w < 6; ++w) {
    e.SetWallPropertiesBandSplit(w, surface, surface, surface, surface, 700, 700);
  }
}

// A reverberant hall's surfaces as the plug-in's rooms give them: the side walls alike, the
// other surfaces each with values of their own (percent: reflection low and high, diffusion
// low and high), so rays lose energy at different rates and draw unevenly.
void HallSurfaces(AdvancedRoomSimulation& e) {
  const double values[6][4] = {{88, 80, 45, 60}, {88, 80, 45, 60}, {90, 82, 50, 65},
                               {92, 85, 55, 70}, {75, 68, 48, 62}, {70, 62, 42, 55}};
  for (int w = 0; w < 6; ++w) {
    const double* v = values[w];
    // Percentages are divided by 100 into the 0..1 values the setter takes; every surface crosses
    // over at 700 Hz.
    e.SetWallPropertiesBandSplit(w, v[0] / 100, v[1] / 100, v[2] / 100, v[3] / 100, 700, 700);
  }
}

// Chooses the tracer's vector or scalar path for the scope.
class VectorTracing {
 public:
  // SetVectorTracing returns the previous choice, which the destructor restores so later tests see
  // the setting unchanged. Copying is deleted so the restore runs once.
  explicit VectorTracing(bool on) : before(Peer::SetVectorTracing(on)) {}
  ~VectorTracing() { Peer::SetVectorTracing(before); }
  VectorTracing(const VectorTracing&) = delete;
  VectorTracing& operator=(const VectorTracing&) = delete;

 private:
  bool before;
};

// Whether two lists hold the same bytes (records of doubles and integers, no padding).
template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  // memcmp compares bytes, which is stricter than ==: 0.0 and -0.0 differ, and NaNs with equal
  // bits match.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Compares field by field with ==. Unlike SameBits, 0.0 equals -0.0 here, and a NaN never matches.
bool SameRay(const ARS_Ray& a, const ARS_Ray& b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.origin.z == b.origin.z &&
         a.direction.x == b.direction.x && a.direction.y == b.direction.y &&
         a.direction.z == b.direction.z && a.energy == b.energy && a.energyLow == b.energyLow &&
         a.energyHigh == b.energyHigh && a.pathLength == b.pathLength &&
         a.lowpassHz == b.lowpassHz && a.highpassHz == b.highpassHz;
}

TEST(EngineTracer, MatchesTheAlgorithmWrittenOutPlainly) {
  // configure sets the engine up. edit, when not null, changes the snapshot directly to reach
  // values the setters would not produce.
  struct Case {
    const char* name;
    void (*configure)(AdvancedRoomSimulation&);
    void (*edit)(AdvancedRoomSimulation::RayUpdateState&);
  };
  const Case cases[] = {
      {"plug-in settings, 5 x 6 x 3 room (reaches the cap)",
       [](AdvancedRoomSimulation& e) { PluginSettings(e, 0.5); }, nullptr},
      {"mono, mixed walls with cut-offs, few bounces",
       [](AdvancedRoomSimulation& e) {
         e.SetRaysPerSource(1500);
         e.SetMaxBounces(150);
         e.SetListenerRadius(0.3);
         e.SetSourcePosition(0, 1, 2, 1.5);
         e.SetSourcePosition(1, 4, 1, 1);
         e.SetWallPropertiesBandSplit(0, 1, 0.2, 0.1, 0.9, 700, 700);
         e.SetWallPropertiesBandSplit(1, 0.7, 0.7, 0, 0, 8000, 100);
         e.SetWallPropertiesBandSplit(2, 0.9, 0.4, 0.3, 0.6, 3000, 3000.5);
         e.SetWallProperties(3, 0.6, 0.2, 5000, 60);
         e.SetWallProperties(5, 0.8, 0.8, 20000, 20);
       },
       nullptr},
      {"stereo, open air, bubble switches",
       [](AdvancedRoomSimulation& e) {
         e.SetRoomDimensions(12, 9, 4);
         e.SetCeilingRemoved(true);
         e.SetListenerMode(ARS_LISTENER_STEREO);
         e.SetListenerPosition(0, 5, 6, 1.2);
         e.SetListenerPosition(1, 7, 6, 1.2);
         e.SetSourcePosition(0, 2, 2, 1);
         e.SetSourcePosition(1, 10, 2, 1);
         e.SetRaysPerSource(900);
         e.SetMaxBounces(400);
         e.SetRayBubbleRadius(0.1);
         e.SetAutoBubbleEnergyScale(true);
         e.SetAutoBubbleRayScaling(true);
         for (int w = 0; w < 6; ++w) e.SetWallPropertiesBandSplit(w, .8, .6, .4, .7, 700, 700);
       },
       nullptr},
      {"binaural, one source, low quality",
       [](AdvancedRoomSimulation& e) {
         e.SetRoomDimensions(20, 15, 6);
         e.SetNumSources(1);
         e.SetListenerMode(ARS_LISTENER_BINAURAL);
         e.SetHeadPosition(10, 9, 1.7);
         e.SetHeadRotation(30);
         e.SetSourcePosition(0, 4, 3, 1.5);
         e.SetQuality(0.1);
       },
       nullptr},
      {"a hall's surfaces, each with values of its own",
       [](AdvancedRoomSimulation& e) {
         PluginSettings(e, 0.5);
         HallSurfaces(e);
         e.SetRaysPerSource(700);
       },
       nullptr},
      {"hand-made snapshot beyond the setters' ranges",
       [](AdvancedRoomSimulation& e) {
         e.SetRoomDimensions(2, 2, 2);
         e.SetSourcePosition(0, 0.5, 0.5, 1);
         e.SetSourcePosition(1, 1.5, 0.5, 1);
         e.SetListenerPosition(0, 1, 1.5, 1);
       },
       [](AdvancedRoomSimulation::RayUpdateState& st) {
         // 30000 lies above the tracer's 12000-ray limit, so both tracers must clamp it the same
         // way.
         st.raysPerSource = 30000;
         st.maxBounces = 12;
         st.quality = 0.4;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdvancedRoomSimulation e;
    c.configure(e);
    auto state = Peer::Snapshot(e);
    if (c.edit != nullptr) c.edit(state);
    const Reference want = TraceReference(state);
    ASSERT_GT(want.impulses.size(), 2u);
    // Staying below the record bound means the engine keeps every segment, so the whole list can
    // be compared.
    ASSERT_LT(want.rays.size(), AdvancedRoomSimulation::kMaxRecordedSegments);  // all compared
    // Both the vector and the scalar path must reproduce the reference exactly.
    for (bool vector : {true, false}) {
      SCOPED_TRACE(vector ? "vector path" : "scalar path");
      const VectorTracing path(vector);
      Batch batch;
      std::vector<ARS_Ray> rays;
      unsigned int seed = state.rngState;  // as the worker seeds every trace
      ASSERT_TRUE(e.GenerateImpulseBatch(state, batch, rays, seed, e.GetRequestedGeneration()));
      EXPECT_TRUE(SameImpulses(batch.impulses, want.impulses))
          << batch.impulses.size() << " vs " << want.impulses.size();
      EXPECT_EQ(seed, want.seed);
      ASSERT_EQ(rays.size(), want.rays.size());
      for (std::size_t i = 0; i < rays.size(); ++i) {
        ASSERT_TRUE(SameRay(rays[i], want.rays[i])) << i;
      }
    }
  }
}

// Where the processor allows, the tracer follows several rays at once, each from the
// generator state the rays before it are predicted to leave, and falls back where the
// prediction fails. Both ways give the same bits in rooms that make predictions fail
// (mixed walls, open air, few or uneven rays) or end sources mid-way (the cap's shares).
TEST(EngineTracer, TracingSeveralRaysAtOnceGivesTheSameBits) {
  const struct {
    const char* name;
    void (*configure)(AdvancedRoomSimulation&);
  } cases[] = {
      {"plug-in settings, reflective, shares fill",
       [](AdvancedRoomSimulation& e) { PluginSettings(e, 0.9); }},
      {"every wall different, cut-offs, binaural",
       [](AdvancedRoomSimulation& e) {
         e.SetRoomDimensions(9, 7, 4);
         e.SetListenerMode(ARS_LISTENER_BINAURAL);
         e.SetHeadPosition(4, 5, 1.6);
         e.SetHeadRotation(-20);
         e.SetSourcePosition(0, 1, 1, 1);
         e.SetSourcePosition(1, 8, 2, 3);
         e.SetRaysPerSource(3000);
         e.SetMaxBounces(2000);
         e.SetListenerRadius(0.1);
         for (int w = 0; w < 6; ++w) {
           e.SetWallPropertiesBandSplit(w, 0.3 + 0.12 * w, 0.9 - 0.1 * w, 0.1 * w, 0.5, 500 + w,
                                        500 + w + (w % 2 ? 3000 : 0));
         }
       }},
      {"a hall at the plug-in's settings, each surface with values of its own",
       [](AdvancedRoomSimulation& e) {
         PluginSettings(e, 0.5);
         e.SetRoomDimensions(12, 18, 10);
         e.SetSourcePosition(0, 3.6, 5.94, 3);
         e.SetSourcePosition(1, 8.4, 5.94, 3);
         e.SetListenerPosition(0, 3.6, 12.6, 5);
         e.SetListenerPosition(1, 8.4, 12.6, 5);
         HallSurfaces(e);
       }},
      {"open air, rays leave upwards",
       [](AdvancedRoomSimulation& e) {
         e.SetRoomDimensions(15, 10, 6);
         e.SetCeilingRemoved(true);
         e.SetListenerMode(ARS_LISTENER_STEREO);
         e.SetListenerPosition(0, 6, 7, 1.5);
         e.SetListenerPosition(1, 8, 7, 1.5);
         e.SetSourcePosition(0, 3, 2, 1);
         e.SetSourcePosition(1, 12, 2, 1);
         e.SetRaysPerSource(2500);
         e.SetMaxBounces(10000);
         e.SetListenerRadius(0.3);
         for (int w = 0; w < 6; ++w) e.SetWallPropertiesBandSplit(w, 1, 1, 0, 0, 700, 700);
       }},
      {"few rays and a low bounce limit",
       [](AdvancedRoomSimulation& e) {
         e.SetRaysPerSource(13);
         e.SetMaxBounces(37);
         e.SetListenerRadius(1.0);
         e.SetSourcePosition(0, 1, 1, 1);
         e.SetSourcePosition(1, 4, 4, 2);
       }},
      {"a record that fills mid-way",
       [](AdvancedRoomSimulation& e) {
         e.SetRoomDimensions(20, 20, 5);
         e.SetNumSources(1);
         e.SetRaysPerSource(1000);
         e.SetMaxBounces(10000);
         e.SetListenerRadius(0.05);
         e.SetSourcePosition(0, 3, 4, 1.5);
         e.SetListenerPosition(0, 12, 14, 1.7);
         for (int w = 0; w < 6; ++w) e.SetWallProperties(w, 1.0, 0.6, 20000, 20);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AdvancedRoomSimulation e;
    c.configure(e);
    // TraceNow seeds both paths with 12345, so any difference in the draws shows up in the seeds
    // and the bits.
    Trace traced[2];
    for (bool vector : {true, false}) {
      const VectorTracing path(vector);
      traced[vector ? 0 : 1] = TraceNow(e);
    }
    const Trace& v = traced[0];
    const Trace& s = traced[1];
    ASSERT_TRUE(v.complete);
    ASSERT_TRUE(s.complete);
    EXPECT_EQ(v.seed, s.seed);
    ASSERT_EQ(v.batch.impulses.size(), s.batch.impulses.size());
    ASSERT_GT(s.batch.impulses.size(), 2u);
    // Byte comparison also catches a sign-of-zero difference that == would accept.
    EXPECT_TRUE(SameBits(v.batch.impulses, s.batch.impulses));
    EXPECT_TRUE(SameBits(v.batch.lowpassFilters, s.batch.lowpassFilters));
    EXPECT_TRUE(SameBits(v.batch.highpassFilters, s.batch.highpassFilters));
    ASSERT_EQ(v.rays.size(), s.rays.size());
    EXPECT_TRUE(SameBits(v.rays, s.rays));
  }
}

// A trace of more segments than the record keeps: the impulses and the generator state are
// those of the whole trace, the record holds its first segments, and its storage stays
// within the bound.
TEST(EngineTracer, TheRecordKeepsTheFirstSegmentsOfALongTrace) {
  AdvancedRoomSimulation e;
  e.SetRoomDimensions(20, 20, 5);
  e.SetNumSources(1);
  e.SetRaysPerSource(1000);
  e.SetMaxBounces(10000);
  e.SetListenerRadius(0.05);
  e.SetSourcePosition(0, 3, 4, 1.5);
  e.SetListenerPosition(0, 12, 14, 1.7);
  for (int w = 0; w < 6; ++w) e.SetWallProperties(w, 1.0, 0.6, 20000, 20);
  const auto state = Peer::Snapshot(e);
  const Reference want = TraceReference(state);
  constexpr std::size_t kLimit = AdvancedRoomSimulation::kMaxRecordedSegments;
  // Exceeding 1.5 times the bound makes sure a long tail of segments is left out of the record.
  ASSERT_GT(want.rays.size(), kLimit + kLimit / 2);

  // The storage of the first record is reused by the second and never grows past the bound.
  std::vector<ARS_Ray> rays;
  // rays lives outside the loop, so the second trace writes into the first trace's storage.
  for (bool reused : {false, true}) {
    SCOPED_TRACE(reused);
    Batch batch;
    unsigned int seed = state.rngState;
    ASSERT_TRUE(e.GenerateImpulseBatch(state, batch, rays, seed, e.GetRequestedGeneration()));
    EXPECT_TRUE(SameImpulses(batch.impulses, want.impulses));
    EXPECT_EQ(seed, want.seed);
    ASSERT_EQ(rays.size(), kLimit);
    // The record never grows its storage past the bound, even though the whole trace is longer.
    EXPECT_LE(rays.capacity(), kLimit);
    for (std::size_t i = 0; i < kLimit; ++i) ASSERT_TRUE(SameRay(rays[i], want.rays[i])) << i;
  }
}

TEST(EngineTracer, DefaultRoomTraces4313RaysPerSource) {
  AdvancedRoomSimulation e;
  SetAllWalls(e, 0, 0);  // short rays: the count is what matters here
  e.SetListenerRadius(0);
  e.SetSourcePosition(0, 1, 1, 1.5);
  e.SetSourcePosition(1, 4, 1, 1.5);
  // A 5 x 5 floor gives s ≈ 0.4313, and a zero listener radius turns the bubble off. Each source's
  // count is then raysPerSource × s rounded, and first segments come source by source.
  const Trace t = TraceNow(e);
  ASSERT_TRUE(t.complete);
  const auto first = FirstSegments(t);
  ASSERT_EQ(first.size(), 2u * 4313u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].origin.x, i < 4313 ? 1.0 : 4.0);
  }
  // Ray 0 points along +y, the last one along -y.
  EXPECT_EQ(first[0].direction.y, 1.0);
  EXPECT_EQ(first[4312].direction.y, -1.0);
}

TEST(EngineTracer, DefaultRoomCapsAt949Impulses) {
  AdvancedRoomSimulation e;
  e.SetListenerRadius(1.0);  // catches plenty; the cap does not depend on the radius
  e.SetSourcePosition(0, 1, 1, 1.5);
  e.SetSourcePosition(1, 4, 1, 1.5);
  const Trace t = TraceNow(e);
  ASSERT_TRUE(t.complete);
  // a = round(2200 × 0.4313) = 949 is below b, so the cap is 949. Each impulse also gets one
  // lowpass and one highpass record.
  EXPECT_EQ(t.batch.impulses.size(), 949u);
  EXPECT_EQ(t.batch.lowpassFilters.size(), 949u);
  EXPECT_EQ(t.batch.highpassFilters.size(), 949u);
}

// A room whose first source alone would fill the cap: each source records its share (the
// cap divided by the sources, the remainder to source 0), so both reach the listeners.
TEST(EngineTracer, TheImpulseCapIsSharedBetweenTheSources) {
  const struct {
    int sources;
    std::size_t perSource[2];
  } cases[] = {{2, {475, 474}}, {1, {949, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sources);
    AdvancedRoomSimulation e;
    e.SetNumSources(c.sources);
    e.SetSourcePosition(0, 1, 1, 1.5);
    e.SetSourcePosition(1, 4, 1, 1.5);
    e.SetListenerMode(ARS_LISTENER_STEREO);
    e.SetListenerPosition(0, 2, 4, 1.5);
    e.SetListenerPosition(1, 3, 4, 1.5);
    e.SetRaysPerSource(12000);
    e.SetMaxBounces(10000);
    e.SetListenerRadius(0.2);
    e.SetRayBubbleRadius(0.027);
    e.SetAutoBubbleEnergyScale(true);
    e.SetAutoBubbleRayScaling(true);
    // Quality 1 makes b = round(T × 0.75). With one source, T = round(12000 × 0.4313) = 5176, so b
    // = 3882 and the cap stays at a = 949.
    if (c.sources == 1) e.SetQuality(1.0);  // 8000 rays: the cap stays 949 with one source
    const Trace t = TraceNow(e);
    ASSERT_TRUE(t.complete);
    std::size_t count[2] = {0, 0};
    double sum = 0.0;
    int lastSource = 0;
    for (const ARS_Impulse& i : t.batch.impulses) {
      ASSERT_TRUE(i.sourceIndex == 0 || i.sourceIndex == 1);
      EXPECT_GE(i.sourceIndex, lastSource);  // source 0 before source 1
      lastSource = i.sourceIndex;
      ++count[i.sourceIndex];
      EXPECT_GT(i.amplitude, 0.0);
      // Every delay is the distance over 343 m/s.
      EXPECT_NEAR(i.delay, i.distance / 343.0, 1e-15);
      sum += i.amplitude * i.amplitude;
    }
    EXPECT_EQ(count[0], c.perSource[0]);
    EXPECT_EQ(count[1], c.perSource[1]);
    EXPECT_EQ(t.batch.lowpassFilters.size(), t.batch.impulses.size());
    // Normalised to an overall level of 1.35.
    EXPECT_NEAR(std::sqrt(sum), 1.35, 1e-9);
    // Each source starts with its direct sound, left then right microphone.
    for (int s = 0; s < c.sources; ++s) {
      const std::size_t first = s == 0 ? 0 : count[0];
      EXPECT_EQ(t.batch.impulses[first].listenerIndex, 0);
      EXPECT_EQ(t.batch.impulses[first + 1].listenerIndex, 1);
      // Listener 0 sits at (2, 4). Source 0 at (1, 1) is hypot(1, 3) away from it, and source 1 at
      // (4, 1) is hypot(2, 3) away.
      EXPECT_NEAR(t.batch.impulses[first].distance, std::hypot(s == 0 ? 1.0 : 2.0, 3.0), 1e-12);
    }
    // Rays run in spiral order from +y and a full share ends its source early, so every
    // source traced only rays that started towards +y.
    const auto first = FirstSegments(t);
    ASSERT_FALSE(first.empty());
    for (const ARS_Ray& r : first) EXPECT_GT(r.direction.y, 0.0);
  }
}

TEST(EngineTracer, RayDirectionsForOneAndTwoRays) {
  const struct {
    int raysSetting;
    std::vector<double> ys;
  } cases[] = {{1, {1.0}}, {5, {1.0, -1.0}}};
  // A setting of 1 gives one ray along +y. A setting of 5 gives round(5 × 0.4313) = 2 rays at the
  // spiral's two ends.
  for (const auto& c : cases) {
    AdvancedRoomSimulation e;
    e.SetNumSources(1);
    e.SetRaysPerSource(c.raysSetting);
    e.SetSourcePosition(0, 1, 1, 1);
    const Trace t = TraceNow(e);
    const auto first = FirstSegments(t);
    ASSERT_EQ(first.size(), c.ys.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(first[i].direction.x, 0.0);
      EXPECT_EQ(first[i].direction.y, c.ys[i]);
      EXPECT_EQ(first[i].direction.z, 0.0);
      // Fresh rays start with energy 1 and open cut-offs of 20000 and 20 Hz.
      EXPECT_EQ(first[i].energy, 1.0);
      EXPECT_EQ(first[i].lowpassHz, 20000.0);
      EXPECT_EQ(first[i].highpassHz, 20.0);
    }
  }
}

TEST(EngineTracer, SpiralDirectionsAreUnitAndNeverUpwardWithoutCeiling) {
  AdvancedRoomSimulation e;
  e.SetRaysPerSource(300);
  e.SetSourcePosition(0, 2, 2, 1);
  e.SetSourcePosition(1, 3, 3, 1);
  // Zero reflection ends each ray at its first wall.
  SetAllWalls(e, 0, 0);
  for (bool open : {false, true}) {
    e.SetCeilingRemoved(open);
    const Trace t = TraceNow(e);
    const auto first = FirstSegments(t);
    ASSERT_GT(first.size(), 100u);
    bool anyUp = false;
    for (const ARS_Ray& r : first) {
      const ARS_Point3D& d = r.direction;
      EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0, 1e-12);
      anyUp = anyUp || d.z > 1e-9;
    }
    // A closed room must have some upward starting direction; open air must have none.
    EXPECT_EQ(anyUp, !open);
    // Without a ceiling a ray going up leaves the room after its last recorded segment.
    if (open) {
      bool leftUpward = false;
      for (const ARS_Ray& r : t.rays) leftUpward = leftUpward || r.direction.z > 1e-3;
      EXPECT_TRUE(leftUpward);
    }
  }
}

TEST(EngineTracer, DirectSoundAtTheListenerAndSingleImpulseGain) {
  // With a zero capture radius only the direct sound is recorded: one impulse of
  // amplitude a = exp(-0.001) * 100 / rays, scaled by min(80, 20, max(0.2, 1.35 / a)).
  const struct {
    int rays;
    double expected;
  } cases[] = {
      {1000, 1.35},                             // 1.35 / a within the bounds
      {10000, 20.0 * std::exp(-0.001) * 0.01},  // gain capped at 20
      {1, 0.2 * std::exp(-0.001) * 100.0},      // gain raised to 0.2
  };
  for (const auto& c : cases) {
    AdvancedRoomSimulation e;
    e.SetNumSources(1);
    e.SetRaysPerSource(c.rays);
    e.SetListenerRadius(0);
    e.SetSourcePosition(0, 2.5, 2.5, 1.5);  // on the listener
    SetAllWalls(e, 0, 0);
    const Trace t = TraceNow(e);
    ASSERT_TRUE(t.complete);
    ASSERT_EQ(t.batch.impulses.size(), 1u) << c.rays;
    const ARS_Impulse& i = t.batch.impulses[0];
    // A zero source–listener distance is raised to the 0.1 m floor.
    EXPECT_EQ(i.distance, 0.1);
    EXPECT_EQ(i.delay, 0.1 / 343.0);
    EXPECT_NEAR(i.amplitude, c.expected, 1e-12) << c.rays;
    EXPECT_EQ(i.lowpassHz, 20000.0);
    EXPECT_EQ(i.highpassHz, 20.0);
  }
}

TEST(EngineTracer, MonoModeUsesListenerZeroOnly) {
  AdvancedRoomSimulation e;
  e.SetRaysPerSource(2000);
  e.SetSourcePosition(0, 1, 1, 1.5);
  e.SetSourcePosition(1, 4, 1, 1.5);
  // In mono mode only listener 0 is traced, so moving listener 1 must change nothing.
  e.SetListenerPosition(1, 4, 4, 1.5);  // moves listener 1 alone in mono mode
  Trace t = TraceNow(e);
  ASSERT_GT(t.batch.impulses.size(), 2u);
  for (const ARS_Impulse& i : t.batch.impulses) EXPECT_EQ(i.listenerIndex, 0);

  e.SetListenerMode(ARS_LISTENER_STEREO);
  t = TraceNow(e);
  bool anyRight = false;
  int lastSource = 0;
  for (const ARS_Impulse& i : t.batch.impulses) {
    anyRight = anyRight || i.listenerIndex == 1;
    EXPECT_GE(i.sourceIndex, lastSource);  // source 0 before source 1
    lastSource = i.sourceIndex;
  }
  EXPECT_TRUE(anyRight);
  EXPECT_EQ(lastSource, 1);
}

TEST(EngineTracer, SameSnapshotAndSeedGiveTheSameBatch) {
  AdvancedRoomSimulation e;
  e.SetRaysPerSource(1500);
  e.SetSourcePosition(0, 1, 2, 1.5);
  e.SetSourcePosition(1, 4, 1, 1);
  const Trace a = TraceNow(e, 777);
  const Trace b = TraceNow(e, 777);
  ASSERT_TRUE(a.complete);
  EXPECT_TRUE(SameImpulses(a.batch.impulses, b.batch.impulses));
  EXPECT_EQ(a.seed, b.seed);
  // The seed must have advanced, because bounces after the first always draw.
  EXPECT_NE(a.seed, 777u);
  EXPECT_EQ(a.rays.size(), b.rays.size());

  const Trace c = TraceNow(e, 778);
  // A different starting seed scatters rays differently, so the impulses differ.
  EXPECT_FALSE(SameImpulses(a.batch.impulses, c.batch.impulses));
}

TEST(EngineTracer, ImpulsesCarryWallCutOffsAndFilterRecords) {
  AdvancedRoomSimulation e;
  e.SetSampleRate(48000);
  e.SetNumSources(1);
  e.SetRaysPerSource(500);
  e.SetSourcePosition(0, 1, 1, 1.5);
  // The walls' lowpass values run 6000..6500 Hz and their highpass values 100..150 Hz.
  for (int w = 0; w < 6; ++w) e.SetWallProperties(w, 0.5, 0.5, 6000 + 100 * w, 100 + 10 * w);
  const Trace t = TraceNow(e);
  ASSERT_TRUE(t.complete);
  ASSERT_GT(t.batch.impulses.size(), 10u);
  const ARS_Impulse& direct = t.batch.impulses[0];
  EXPECT_EQ(direct.lowpassHz, 20000.0);
  EXPECT_EQ(direct.highpassHz, 20.0);
  for (std::size_t i = 0; i < t.batch.impulses.size(); ++i) {
    const ARS_Impulse& imp = t.batch.impulses[i];
    if (i > 0) {  // captured after at least one wall
      // Every captured impulse has met at least one wall. It carries the lowest lowpass and the
      // highest highpass met, so the lowpass is at most 6500 and the highpass at least 100.
      EXPECT_LE(imp.lowpassHz, 6500.0);
      EXPECT_GE(imp.highpassHz, 100.0);
    }
    rcFilter lp, hp;
    lp.setLowpass(imp.lowpassHz, 48000);
    hp.setHighpass(imp.highpassHz, 48000);
    // Each record must match an rcFilter freshly set at 48 kHz for that impulse, with its history
    // at zero.
    EXPECT_EQ(t.batch.lowpassFilters[i].b0, lp.b0);
    EXPECT_EQ(t.batch.lowpassFilters[i].a1, lp.a1);
    EXPECT_EQ(t.batch.highpassFilters[i].b1, hp.b1);
    EXPECT_EQ(t.batch.lowpassFilters[i].y[0], 0.0);
    EXPECT_EQ(t.batch.highpassFilters[i].x[0], 0.0);
  }
}

TEST(EngineTracer, SupersededGenerationStopsBeforeTheFirstSource) {
  AdvancedRoomSimulation e;
  const auto state = Peer::Snapshot(e);
  Batch batch;
  batch.impulses.resize(3);  // previous contents are released
  std::vector<ARS_Ray> rays(5);
  unsigned int seed = 12345;
  // A generation one past the requested one counts as superseded. The call returns false, empties
  // every output and leaves the seed unchanged.
  EXPECT_FALSE(e.GenerateImpulseBatch(state, batch, rays, seed, e.GetRequestedGeneration() + 1));
  EXPECT_TRUE(batch.impulses.empty());
  EXPECT_TRUE(batch.lowpassFilters.empty());
  EXPECT_TRUE(rays.empty());
  EXPECT_EQ(seed, 12345u);
}

TEST(EngineTracer, OutOfRangeSnapshotValuesAreAbsorbed) {
  AdvancedRoomSimulation e;
  auto state = Peer::Snapshot(e);
  state.raysPerSource = -5;
  state.maxBounces = 1 << 30;
  state.quality = std::nan("");
  state.listenerRadius = std::nan("");
  state.numSources = 9;
  state.walls[0].reflectionLow = std::nan("");
  Batch batch;
  std::vector<ARS_Ray> rays;
  unsigned int seed = 1;
  ASSERT_TRUE(e.GenerateImpulseBatch(state, batch, rays, seed, e.GetRequestedGeneration()));
  // numSources 9 counts as two sources and raysPerSource −5 as one ray each, giving two first
  // segments.
  EXPECT_EQ(FirstSegments(Trace{true, batch, rays, seed}).size(), 2u);  // one ray per source
  for (const ARS_Impulse& i : batch.impulses) EXPECT_TRUE(std::isfinite(i.amplitude));
}

TEST(EngineTracer, WallSearch) {
  AdvancedRoomSimulation e;  // 5 x 5 x 3
  // Worked cases: from (4, 4, 1.5) along (0.5, 0.5, 0), the x = 5 and y = 5 walls both lie 2
  // ahead, and the strict comparison keeps x. A component of 1e-6 counts as zero. A ray on the y =
  // 0 wall moving out gets t = 0 and finds no hit.
  const struct {
    ARS_Point3D origin, direction;
    bool hit;
    int wall;
    double distance;
    ARS_Point3D point;
  } cases[] = {
      {{2.5, 2.5, 1.5}, {0, 1, 0}, true, 2, 2.5, {2.5, 5, 1.5}},
      {{2.5, 2.5, 1.5}, {0, -1, 0}, true, 3, 2.5, {2.5, 0, 1.5}},
      {{1, 2, 1}, {-1, 0, 0}, true, 0, 1, {0, 2, 1}},
      {{1, 2, 1}, {1, 0, 0}, true, 1, 4, {5, 2, 1}},
      {{1, 2, 1}, {0, 0, 1}, true, 4, 2, {1, 2, 3}},
      {{1, 2, 1}, {0, 0, -1}, true, 5, 1, {1, 2, 0}},
      {{4, 4, 1.5}, {0.5, 0.5, 0}, true, 1, 2, {5, 5, 1.5}},  // edge: the x wall wins
      {{4, 4, 2}, {0.5, 0.5, 0.5}, true, 1, 2, {5, 5, 3}},    // corner
      {{1, 4, 1}, {-0.5, 0.5, 0}, true, 0, 2, {0, 5, 1}},
      {{4.9, 2, 1}, {1e-6, 1, 0}, true, 2, 3, {4.900003, 5, 1}},  // tiny x never hits
      {{2, 2, 1}, {1e-6, 0, -1e-6}, false, -1, 1e30, {0, 0, 0}},
      {{2, 2, 1}, {0, 0, 0}, false, -1, 1e30, {0, 0, 0}},
      {{2, 0, 1}, {0, -1, 0}, false, -1, 1e30, {0, 0, 0}},  // on the wall, moving out
  };
  for (const auto& c : cases) {
    ARS_Ray ray;
    ray.origin = c.origin;
    ray.direction = c.direction;
    const ARS_Collision hit = e.FindCollision(ray);
    SCOPED_TRACE(testing::Message()
                 << "origin " << c.origin.x << "," << c.origin.y << "," << c.origin.z << " dir "
                 << c.direction.x << "," << c.direction.y << "," << c.direction.z);
    EXPECT_EQ(hit.hit, c.hit);
    EXPECT_EQ(hit.wall, c.wall);
    EXPECT_NEAR(hit.distance, c.distance, 1e-9);
    EXPECT_NEAR(hit.point.x, c.point.x, 1e-9);
    EXPECT_NEAR(hit.point.y, c.point.y, 1e-9);
    EXPECT_NEAR(hit.point.z, c.point.z, 1e-9);
  }

  e.SetCeilingRemoved(true);
  ARS_Ray up;
  up.origin = {2, 2, 1};
  up.direction = {0, 0, 1};
  EXPECT_FALSE(e.FindCollision(up).hit);
  // Reaching x = 5 takes t = 3 / 0.6 = 5, where z = 1 + 4 = 5 lies above the 3 m walls. With no
  // ceiling to test, there is no hit.
  up.direction = {0.6, 0, 0.8};  // reaches x = 5 above the walls: leaves the room
  EXPECT_FALSE(e.FindCollision(up).hit);
  // From x = 4, t = 1 / 0.6 ≈ 1.667 gives z ≈ 2.33, which is on the wall.
  up.origin = {4, 2, 1};
  EXPECT_EQ(e.FindCollision(up).wall, 1);
}

TEST(EngineTracer, ListenerCaptureTest) {
  AdvancedRoomSimulation e;  // capture radius 0.2 + 0
  ARS_Ray ray;
  ray.origin = {1, 1, 1};
  ray.direction = {0, 1, 0};
  // The ray runs along +y from (1, 1, 1) with rc 0.2. For a listener at (1, 3, 1), p = 2 and m =
  // 0, so entry is 1.8. A limit of 1.5 blocks the capture, while exactly 1.8 still allows it. An
  // offset of 0.3 gives m = 0.09 > 0.04, a miss, and a listener behind the origin has p < 0.
  const struct {
    ARS_Point3D listener;
    double maxDistance;
    bool captured;
    double entry;
  } cases[] = {
      {{1, 3, 1}, 1e30, true, 1.8},   {{1.1, 3, 1}, 1e30, true, 2 - std::sqrt(0.03)},
      {{1, 1.1, 1}, 1e30, true, 0.0},                                  // starts inside the sphere
      {{1, 3, 1}, 1.5, false, -1},                                     // the wall comes first
      {{1, 3, 1}, 1.8, true, 1.8},    {{1.3, 3, 1}, 1e30, false, -1},  // passes beside it
      {{1, 0.5, 1}, 1e30, false, -1},                                  // behind
  };
  for (const auto& c : cases) {
    double entry = -1;
    EXPECT_EQ(e.CheckListenerCollision(ray, c.maxDistance, c.listener, entry), c.captured)
        << c.listener.x << "," << c.listener.y;
    EXPECT_NEAR(entry, c.entry, 1e-12);
  }
  e.SetRayBubbleRadius(0.3);  // radius 0.5 now
  double entry = -1;
  EXPECT_TRUE(e.CheckListenerCollision(ray, 1e30, {1.3, 3, 1}, entry));
  // rc is now 0.5, so the 0.3 offset gives m = 0.09 < 0.25 and entry 2 − sqrt(0.16) = 1.6.
  EXPECT_NEAR(entry, 2 - std::sqrt(0.25 - 0.09), 1e-12);
}

}  // namespace
