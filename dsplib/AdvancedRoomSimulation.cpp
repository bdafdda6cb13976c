// Data model and settings of the room engine, its worker thread and the batch hand-over.

#include "AdvancedRoomSimulation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Each of the delayLines is prepared for this many milliseconds of input at the integer sample
// rate. This happens in the constructor and again whenever the sample rate changes.
constexpr double kDelayLineMs = 10000.0;  // each delay line holds 10 s of input
// Sets both the crossfade length in samples and the length of the worker's supersede window.
constexpr double kCrossfadeSeconds = 0.05;
constexpr double kPi = 3.141592653589793;

// v clamped to [0, size]; NaN gives 0.
double RoomLimited(double v, double size) {
  // Both tests are false for NaN, so NaN falls through to the final 0.
  if (v > size) return size;
  if (v > 0.0) return v;
  return 0.0;
}

// v clamped to [0, 1]; NaN gives 0.
double UnitLimited(double v) {
  if (v > 1.0) return 1.0;
  if (v > 0.0) return v;
  return 0.0;
}

// v raised to at least m; NaN gives m.
double AtLeast(double v, double m) {
  return v > m ? v : m;
}

// Counts below 2 give 1, counts above limit give limit.
std::int32_t CountLimited(long long n, int limit) {
  // Zero and negative counts also give 1, so every count stored through this helper is at least 1.
  if (n < 2) return 1;
  if (n > limit) return limit;
  return static_cast<std::int32_t>(n);
}

// Integer sample rate for the delay lines; saturates instead of overflowing.
int TruncatedRate(double fs) {
  // The test is negated so that NaN and infinity, for which the comparison is false, also saturate
  // instead of reaching an undefined conversion.
  if (!(fs < static_cast<double>(std::numeric_limits<int>::max()))) {
    return std::numeric_limits<int>::max();
  }
  return static_cast<int>(fs);
}

std::int32_t CrossfadeLengthFor(double fs) {
  // At 48 kHz this is 0.05 x 48000 = 2400 samples; any fraction is truncated.
  const double samples = kCrossfadeSeconds * fs;
  if (!(samples < static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(samples);
}

void SetBatchCoefficients(AdvancedRoomSimulation::ImpulseBatch& batch, double fs) {
  // The filter vectors may hold fewer entries than the impulses, so each index is checked. The
  // coefficients are recomputed because they depend on the sample rate.
  for (std::size_t i = 0; i < batch.impulses.size(); ++i) {
    if (i < batch.lowpassFilters.size()) {
      batch.lowpassFilters[i].setLowpass(batch.impulses[i].lowpassHz, fs);
    }
    if (i < batch.highpassFilters.size()) {
      batch.highpassFilters[i].setHighpass(batch.impulses[i].highpassHz, fs);
    }
  }
}

}  // namespace

// The delay lines are prepared before the worker thread starts, and the thread is started last,
// after every member is initialised.
AdvancedRoomSimulation::AdvancedRoomSimulation() : scratch(8192, 0.0) {
  for (SimpleDelay& line : delayLines) {
    line.prepare(TruncatedRate(sampleRate), kDelayLineMs);
  }
  workerThread = std::thread(&AdvancedRoomSimulation::RayUpdateThreadMain, this);
}

AdvancedRoomSimulation::~AdvancedRoomSimulation() {
  {
    // The stop flag is set under workerMutex so the worker's wait predicate cannot miss it. The
    // join comes before the members are destroyed, so the worker never runs on a dead object.
    std::lock_guard<std::mutex> lock(workerMutex);
    stopRequested = true;
    updatePending = true;
  }
  workerCv.notify_one();
  if (workerThread.joinable()) {
    workerThread.join();
  }
}

// ---------------------------------------------------------------------------------------
// Settings

void AdvancedRoomSimulation::SetSampleRate(double fs) {
  // NaN, infinity, zero and negative rates are rejected before locking. An unchanged rate returns
  // early, so the delay lines are not prepared again.
  if (!std::isfinite(fs) || !(fs > 0.0)) return;
  std::lock_guard<std::mutex> lock(paramMutex);
  if (fs == sampleRate) return;
  sampleRate = fs;
  const int sr = TruncatedRate(fs);
  for (SimpleDelay& line : delayLines) {
    line.prepare(sr, kDelayLineMs);
  }
  crossfadeLength = CrossfadeLengthFor(fs);
  // The waiting batch is refreshed only while one is held; otherwise its slot may hold a batch
  // left behind for the worker to free.
  SetBatchCoefficients(currentBatch, fs);
  SetBatchCoefficients(previousBatch, fs);
  if (batchWaiting) SetBatchCoefficients(waitingBatch, fs);
}

void AdvancedRoomSimulation::SetRoomDimensions(double x, double y, double z) {
  std::lock_guard<std::mutex> lock(paramMutex);
  // Each side is at least 0.1 m, and NaN gives 0.1. Positions are only lowered, never raised:
  // shrinking the room pulls sources, listeners and the head inside it, and growing it leaves them
  // where they were.
  roomSize = {AtLeast(x, 0.1), AtLeast(y, 0.1), AtLeast(z, 0.1)};
  auto lower = [this](ARS_Point3D& p) {
    p.x = std::min(p.x, roomSize.x);
    p.y = std::min(p.y, roomSize.y);
    p.z = std::min(p.z, roomSize.z);
  };
  for (ARS_Point3D& p : sources) lower(p);
  for (ARS_Point3D& p : listeners) lower(p);
  lower(headPosition);
}

void AdvancedRoomSimulation::GetRoomDimensions(double& x, double& y, double& z) const {
  std::lock_guard<std::mutex> lock(paramMutex);
  x = roomSize.x;
  y = roomSize.y;
  z = roomSize.z;
}

void AdvancedRoomSimulation::SetSourcePosition(int i, double x, double y, double z) {
  if (i < 0 || i >= kMaxSources) return;
  std::lock_guard<std::mutex> lock(paramMutex);
  // Each coordinate is clamped to [0, room side]; a NaN coordinate lands at 0.
  sources[i] = {RoomLimited(x, roomSize.x), RoomLimited(y, roomSize.y), RoomLimited(z, roomSize.z)};
}

ARS_Point3D AdvancedRoomSimulation::GetSourcePosition(int i) const {
  if (i < 0 || i >= kMaxSources) return {};
  std::lock_guard<std::mutex> lock(paramMutex);
  return sources[i];
}

void AdvancedRoomSimulation::SetSourcePositionNormalized(int i, double x, double y, double z) {
  if (i < 0 || i >= kMaxSources) return;
  std::lock_guard<std::mutex> lock(paramMutex);
  // The fraction is clamped to [0, 1] and the product is clamped again. For example, x = 1.5 in a
  // 10 m room gives 10 m, and x = -0.2 gives 0.
  sources[i] = {RoomLimited(UnitLimited(x) * roomSize.x, roomSize.x),
                RoomLimited(UnitLimited(y) * roomSize.y, roomSize.y),
                RoomLimited(UnitLimited(z) * roomSize.z, roomSize.z)};
}

namespace {

void NormalizedIn(const ARS_Point3D& p, const ARS_Point3D& room, double& x, double& y, double& z) {
  // The room > 0 guard avoids a division by zero, and the quotient is clamped to [0, 1].
  x = UnitLimited(room.x > 0.0 ? p.x / room.x : 0.0);
  y = UnitLimited(room.y > 0.0 ? p.y / room.y : 0.0);
  z = UnitLimited(room.z > 0.0 ? p.z / room.z : 0.0);
}

}  // namespace

void AdvancedRoomSimulation::GetSourcePositionNormalized(int i, double& x, double& y,
                                                         double& z) const {
  if (i < 0 || i >= kMaxSources) {
    x = y = z = 0.0;
    return;
  }
  std::lock_guard<std::mutex> lock(paramMutex);
  NormalizedIn(sources[i], roomSize, x, y, z);
}

void AdvancedRoomSimulation::SetNumSources(int n) {
  std::lock_guard<std::mutex> lock(paramMutex);
  numSources = CountLimited(n, kMaxSources);
}

int AdvancedRoomSimulation::GetNumSources() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return numSources;
}

void AdvancedRoomSimulation::SetListenerMode(ARS_ListenerMode m) {
  std::lock_guard<std::mutex> lock(paramMutex);
  listenerMode = m;
  // Mono keeps listener 1 a copy of listener 0, and binaural recomputes both ears from the head.
  // Stereo leaves both positions as they are.
  if (m == ARS_LISTENER_MONO) {
    listeners[1] = listeners[0];
  } else if (m == ARS_LISTENER_BINAURAL) {
    DeriveEarsLocked();
  }
}

ARS_ListenerMode AdvancedRoomSimulation::GetListenerMode() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return listenerMode;
}

void AdvancedRoomSimulation::SetListenerPosition(int i, double x, double y, double z) {
  if (i < 0 || i >= kMaxListeners) return;
  std::lock_guard<std::mutex> lock(paramMutex);
  listeners[i] = {RoomLimited(x, roomSize.x), RoomLimited(y, roomSize.y),
                  RoomLimited(z, roomSize.z)};
  // In mono only a change to listener 0 is copied into listener 1. Setting listener 1 alone leaves
  // the two apart until listener 0 or the mode is set again.
  if (i == 0 && listenerMode == ARS_LISTENER_MONO) {
    listeners[1] = listeners[0];
  }
}

ARS_Point3D AdvancedRoomSimulation::GetListenerPosition(int i) const {
  if (i < 0 || i >= kMaxListeners) return {};
  std::lock_guard<std::mutex> lock(paramMutex);
  return listeners[i];
}

void AdvancedRoomSimulation::SetListenerPositionNormalized(int i, double x, double y, double z) {
  if (i < 0 || i >= kMaxListeners) return;
  std::lock_guard<std::mutex> lock(paramMutex);
  listeners[i] = {RoomLimited(UnitLimited(x) * roomSize.x, roomSize.x),
                  RoomLimited(UnitLimited(y) * roomSize.y, roomSize.y),
                  RoomLimited(UnitLimited(z) * roomSize.z, roomSize.z)};
  if (i == 0 && listenerMode == ARS_LISTENER_MONO) {
    listeners[1] = listeners[0];
  }
}

void AdvancedRoomSimulation::GetListenerPositionNormalized(int i, double& x, double& y,
                                                           double& z) const {
  if (i < 0 || i >= kMaxListeners) {
    x = y = z = 0.0;
    return;
  }
  std::lock_guard<std::mutex> lock(paramMutex);
  NormalizedIn(listeners[i], roomSize, x, y, z);
}

void AdvancedRoomSimulation::SetListenerPosition(double x, double y, double z) {
  std::lock_guard<std::mutex> lock(paramMutex);
  listeners[0] = {RoomLimited(x, roomSize.x), RoomLimited(y, roomSize.y),
                  RoomLimited(z, roomSize.z)};
  // Unlike the indexed overload, this one copies listener 0 into listener 1 in every mode except
  // stereo, binaural included.
  if (listenerMode != ARS_LISTENER_STEREO) {
    listeners[1] = listeners[0];
  }
}

ARS_Point3D AdvancedRoomSimulation::GetListenerPosition() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return listeners[0];
}

void AdvancedRoomSimulation::DeriveEarsLocked() {
  // Places the ears half the head width either side of the head, turned by the rotation in the
  // horizontal plane, at the head's height. Example: a head at (5, 5, 1.7) with width 0.2 m gives
  // ears at (4.9, 5, 1.7) and (5.1, 5, 1.7) at 0 degrees, and at (5, 4.9, 1.7) and (5, 5.1, 1.7)
  // at 90 degrees. Each ear is clamped to the room, so beside a wall both can land on it. Callers
  // hold paramMutex.
  const double theta = headRotationDeg * kPi / 180.0;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double h = 0.5 * headWidth;
  const ARS_Point3D& head = headPosition;
  listeners[0] = {RoomLimited(head.x - h * c, roomSize.x), RoomLimited(head.y - h * s, roomSize.y),
                  RoomLimited(head.z, roomSize.z)};
  listeners[1] = {RoomLimited(head.x + h * c, roomSize.x), RoomLimited(head.y + h * s, roomSize.y),
                  RoomLimited(head.z, roomSize.z)};
}

void AdvancedRoomSimulation::SetHeadPosition(double x, double y, double z) {
  std::lock_guard<std::mutex> lock(paramMutex);
  headPosition = {RoomLimited(x, roomSize.x), RoomLimited(y, roomSize.y),
                  RoomLimited(z, roomSize.z)};
  // Ears follow the head only in binaural mode; in other modes the head position is only stored.
  if (listenerMode == ARS_LISTENER_BINAURAL) DeriveEarsLocked();
}

ARS_Point3D AdvancedRoomSimulation::GetHeadPosition() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return headPosition;
}

void AdvancedRoomSimulation::SetHeadRotation(double degrees) {
  std::lock_guard<std::mutex> lock(paramMutex);
  headRotationDeg = degrees;
  if (listenerMode == ARS_LISTENER_BINAURAL) DeriveEarsLocked();
}

double AdvancedRoomSimulation::GetHeadRotation() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return headRotationDeg;
}

void AdvancedRoomSimulation::SetHeadWidth(double metres) {
  std::lock_guard<std::mutex> lock(paramMutex);
  // The width is at least 0.01 m; NaN gives 0.01.
  headWidth = AtLeast(metres, 0.01);
  if (listenerMode == ARS_LISTENER_BINAURAL) DeriveEarsLocked();
}

double AdvancedRoomSimulation::GetHeadWidth() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return headWidth;
}

void AdvancedRoomSimulation::SetListenerRadius(double metres) {
  std::lock_guard<std::mutex> lock(paramMutex);
  listenerRadius = metres;
}

double AdvancedRoomSimulation::GetListenerRadius() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return listenerRadius;
}

void AdvancedRoomSimulation::SetRayBubbleRadius(double metres) {
  std::lock_guard<std::mutex> lock(paramMutex);
  // Negative and NaN radii give 0.
  rayBubbleRadius = AtLeast(metres, 0.0);
}

double AdvancedRoomSimulation::GetRayBubbleRadius() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return rayBubbleRadius;
}

void AdvancedRoomSimulation::SetAutoBubbleEnergyScale(bool on) {
  std::lock_guard<std::mutex> lock(paramMutex);
  autoBubbleEnergyScale = on;
}

bool AdvancedRoomSimulation::GetAutoBubbleEnergyScale() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return autoBubbleEnergyScale;
}

void AdvancedRoomSimulation::SetAutoBubbleRayScaling(bool on) {
  std::lock_guard<std::mutex> lock(paramMutex);
  autoBubbleRayScaling = on;
}

bool AdvancedRoomSimulation::GetAutoBubbleRayScaling() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return autoBubbleRayScaling;
}

double AdvancedRoomSimulation::SuggestedRayBubbleRadiusLocked() const {
  // m is the smallest room side. c grows as the ray count falls, within [0.5, 2], and s grows with
  // the floor diagonal, within [1, 3], times 1.25 with no ceiling. The result is 0.02 x m x c x s,
  // at least 0.001 and at most the larger of 0.35 x m and 0.1. Example: 10 x 8 x 3 m with 1000
  // rays gives m = 3, c = 1, s = sqrt(12.8 / 12) = 1.03, so the radius is 0.062 m.
  const double w = roomSize.x;
  const double d = roomSize.y;
  const double h = roomSize.z;
  const double t = h < d ? h : d;
  const double m = w > t ? t : w;
  const double r = raysPerSource < 2 ? 1.0 : static_cast<double>(raysPerSource);
  const double c = std::min(2.0, std::max(0.5, std::sqrt(1000.0 / r)));
  double s = std::min(3.0, std::sqrt(std::max(std::sqrt(w * w + d * d) / 12.0, 1.0)));
  if (ceilingRemoved) s *= 1.25;
  return std::min(std::max(0.35 * m, 0.1), std::max(0.02 * m * c * s, 0.001));
}

double AdvancedRoomSimulation::GetSuggestedRayBubbleRadius() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return SuggestedRayBubbleRadiusLocked();
}

void AdvancedRoomSimulation::SetRayBubbleRadiusToSuggested() {
  double suggested;
  {
    std::lock_guard<std::mutex> lock(paramMutex);
    suggested = SuggestedRayBubbleRadiusLocked();
  }
  std::lock_guard<std::mutex> lock(paramMutex);
  rayBubbleRadius = suggested;
}

void AdvancedRoomSimulation::SetWallPropertiesBandSplit(int wall, double reflLow, double reflHigh,
                                                        double diffLow, double diffHigh,
                                                        double freqA, double freqB) {
  if (wall < 0 || wall >= 6) return;
  // Reflection maps [0, 1] to [0.1, 0.9] and diffusion maps it to [0.05, 0.9]. The single-band
  // values are the means of the two bands.
  const double rl = 0.1 + 0.8 * UnitLimited(reflLow);
  const double rh = 0.1 + 0.8 * UnitLimited(reflHigh);
  const double dl = 0.05 + 0.85 * UnitLimited(diffLow);
  const double dh = 0.05 + 0.85 * UnitLimited(diffHigh);
  std::lock_guard<std::mutex> lock(paramMutex);
  ARS_Wall& w = walls[wall];
  w.reflectionLow = rl;
  w.reflectionHigh = rh;
  w.diffusionLow = dl;
  w.diffusionHigh = dh;
  w.reflection = 0.5 * (rl + rh);
  w.diffusion = 0.5 * (dl + dh);
  // Frequencies within 1 Hz of each other select crossover mode: the split sits at their mean,
  // clamped to [20, 20000] Hz, and the filters open to 20 kHz and 20 Hz. For example, 500 and
  // 500.4 Hz give a 500.2 Hz crossover. Otherwise freqA is the low-pass, freqB is the high-pass,
  // and the crossover returns to 700 Hz.
  if (std::fabs(freqA - freqB) < 1.0) {
    w.useCrossover = true;
    w.crossoverHz = std::max(std::min(0.5 * (freqA + freqB), 20000.0), 20.0);
    w.lowpassHz = 20000.0;
    w.highpassHz = 20.0;
  } else {
    w.useCrossover = false;
    w.crossoverHz = 700.0;
    w.lowpassHz = freqA;
    w.highpassHz = freqB;
  }
}

void AdvancedRoomSimulation::SetWallProperties(int wall, double reflection, double diffusion,
                                               double lowpassHz, double highpassHz) {
  if (wall < 0 || wall >= 6) return;
  // Reflection maps to [0.1, 0.95] and diffusion to [0.05, 0.95], the same for both bands. The
  // filter frequencies are stored as given, and the crossover fields are left unchanged.
  const double r = 0.1 + 0.85 * UnitLimited(reflection);
  const double d = 0.05 + (0.95 - 0.05) * UnitLimited(diffusion);
  std::lock_guard<std::mutex> lock(paramMutex);
  ARS_Wall& w = walls[wall];
  w.reflection = w.reflectionLow = w.reflectionHigh = r;
  w.diffusion = w.diffusionLow = w.diffusionHigh = d;
  w.lowpassHz = lowpassHz;
  w.highpassHz = highpassHz;
}

ARS_Wall AdvancedRoomSimulation::GetWallProperties(int wall) const {
  if (wall < 0 || wall >= 6) return ARS_Wall{};
  std::lock_guard<std::mutex> lock(paramMutex);
  return walls[wall];
}

ARS_Point3D AdvancedRoomSimulation::GetWallNormal(int wall) const {
  // This fixed table is read without paramMutex because nothing writes it.
  static constexpr ARS_Point3D kNormals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0},
                                              {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  if (wall < 0 || wall >= 6) return {};
  return kNormals[wall];
}

void AdvancedRoomSimulation::SetCeilingRemoved(bool removed) {
  std::lock_guard<std::mutex> lock(paramMutex);
  ceilingRemoved = removed;
}

bool AdvancedRoomSimulation::GetCeilingRemoved() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return ceilingRemoved;
}

void AdvancedRoomSimulation::SetRaysPerSource(int n) {
  std::lock_guard<std::mutex> lock(paramMutex);
  raysPerSource = CountLimited(n, ARS_MAX_RAYS);
}

int AdvancedRoomSimulation::GetRaysPerSource() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return raysPerSource;
}

void AdvancedRoomSimulation::SetMaxBounces(int n) {
  std::lock_guard<std::mutex> lock(paramMutex);
  maxBounces = CountLimited(n, ARS_MAX_BOUNCES_CAP);
}

int AdvancedRoomSimulation::GetMaxBounces() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return maxBounces;
}

void AdvancedRoomSimulation::SetQuality(double q) {
  // The clamps let NaN through, since both comparisons are false for it. A NaN quality then keeps
  // one ray and one bounce, and NaN itself is stored as the quality.
  double limited = q;
  if (limited < 0.0) limited = 0.0;
  if (limited > 1.0) limited = 1.0;
  std::int32_t rays = 1;
  std::int32_t bounces = 1;
  if (!std::isnan(limited)) {
    // The counts are linear in the quality: 0 gives 80 rays and 120 bounces, and 0.5 gives 4040
    // rays and 10060 bounces, each capped by its limit. They are computed before the lock is
    // taken.
    rays = CountLimited(std::llround(80.0 + 7920.0 * limited), ARS_MAX_RAYS);
    bounces = CountLimited(std::llround(120.0 + 19880.0 * limited), ARS_MAX_BOUNCES_CAP);
  }
  std::lock_guard<std::mutex> lock(paramMutex);
  quality = limited;
  raysPerSource = rays;
  maxBounces = bounces;
}

double AdvancedRoomSimulation::GetQuality() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return quality;
}

void AdvancedRoomSimulation::SetAmbienceLevel(double level) {
  std::lock_guard<std::mutex> lock(paramMutex);
  // Negative and NaN levels give 0; there is no upper limit.
  ambienceLevel = AtLeast(level, 0.0);
}

double AdvancedRoomSimulation::GetAmbienceLevel() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return ambienceLevel;
}

void AdvancedRoomSimulation::SetDryWet(double dry, double wet) {
  std::lock_guard<std::mutex> lock(paramMutex);
  dryLevel = UnitLimited(dry);
  wetLevel = UnitLimited(wet);
}

void AdvancedRoomSimulation::GetDryWet(double& dry, double& wet) const {
  std::lock_guard<std::mutex> lock(paramMutex);
  dry = dryLevel;
  wet = wetLevel;
}

void AdvancedRoomSimulation::SetAutoRayUpdateEnabled(bool on) {
  std::lock_guard<std::mutex> lock(paramMutex);
  autoRayUpdateEnabled = on;
}

bool AdvancedRoomSimulation::GetAutoRayUpdateEnabled() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  return autoRayUpdateEnabled;
}

double AdvancedRoomSimulation::RandomDouble() {
  std::lock_guard<std::mutex> lock(paramMutex);
  // The shared generator advances under paramMutex. The mask keeps the state to 31 bits, and each
  // value depends on the one before.
  rngState = (rngState * 1103515245u + 12345u) & 0x7fffffffu;
  return static_cast<double>(rngState) * 4.656612873077393e-10;
}

std::vector<ARS_Impulse> AdvancedRoomSimulation::GetImpulses() const {
  std::lock_guard<std::mutex> lock(paramMutex);
  // Copies the current batch's impulses under the lock, so the caller gets a stable list.
  return currentBatch.impulses;
}

void AdvancedRoomSimulation::Reset() {}

// ---------------------------------------------------------------------------------------
// Requests and the worker thread

AdvancedRoomSimulation::RayUpdateState AdvancedRoomSimulation::SnapshotLocked() const {
  // Every setting the trace reads is captured under one lock, so the worker traces one consistent
  // room. More than two sources collapse to 2. The seed is reset to kTraceSeed on every snapshot,
  // so identical settings give identical traces.
  RayUpdateState snapshot;
  snapshot.sampleRate = sampleRate;
  snapshot.roomSize = roomSize;
  snapshot.numSources = numSources >= 2 ? 2 : 1;
  for (int i = 0; i < kMaxSources; ++i) snapshot.sources[i] = sources[i];
  for (int i = 0; i < kMaxListeners; ++i) snapshot.listeners[i] = listeners[i];
  snapshot.listenerMode = listenerMode;
  snapshot.listenerRadius = listenerRadius;
  snapshot.rayBubbleRadius = rayBubbleRadius;
  snapshot.autoBubbleEnergyScale = autoBubbleEnergyScale;
  snapshot.autoBubbleRayScaling = autoBubbleRayScaling;
  for (int w = 0; w < 6; ++w) snapshot.walls[w] = walls[w];
  snapshot.raysPerSource = raysPerSource;
  snapshot.maxBounces = maxBounces;
  snapshot.quality = quality;
  snapshot.ceilingRemoved = ceilingRemoved;
  snapshot.rngState = kTraceSeed;
  return snapshot;
}

void AdvancedRoomSimulation::HandOverLocked(ImpulseBatch& batch) {
  // Counts every hand-over, including those that only wait.
  ++handOvers;
  if (crossfadeActive && crossfadePos > 0) {
    // A fade is sounding: replacing either of its batches now would be heard as a step.
    // The new batch waits for the fade's end; an older one still waiting leaves unheard.
    std::swap(batch, waitingBatch);
    batchWaiting = true;
    return;
  }
  if (crossfadeActive) {
    // Published since the last block: nothing of the batch fading in has been heard yet,
    // so the new one takes its place and the fade keeps its starting point.
    std::swap(batch, currentBatch);
  } else {
    // Take a new batch N, a fading-out batch P and a current batch C. After the two swaps C fades
    // out, N fades in, and P is left in `batch` for the caller to free after the lock.
    std::swap(batch, previousBatch);
    std::swap(currentBatch, previousBatch);
    crossfadeActive = true;
    crossfadePos = 0;
  }
  if (batchWaiting) {
    // Finished before this one: superseded unheard.
    batchWaiting = false;
    // After this swap `waitingBatch` holds the displaced batch, with batchWaiting false; the
    // worker moves it out to free it outside the lock.
    std::swap(batch, waitingBatch);
  }
}

void AdvancedRoomSimulation::TakeWaitingBatchLocked() {
  // A waiting batch is promoted only when no fade is running. With slots W, P and C, W fades in, C
  // fades out and P stays in the waiting slot. Callers hold paramMutex.
  if (!batchWaiting || crossfadeActive) return;
  // Swaps only: the batch that leaves stays in the slot for the worker to free.
  std::swap(waitingBatch, previousBatch);
  std::swap(currentBatch, previousBatch);
  batchWaiting = false;
  crossfadeActive = true;
  crossfadePos = 0;
}

void AdvancedRoomSimulation::UpdateRays() {
  RayUpdateState snapshot;
  {
    // The snapshot's lock is released before workerMutex is taken, so this method never holds both
    // locks.
    std::lock_guard<std::mutex> lock(paramMutex);
    snapshot = SnapshotLocked();
  }
  {
    // The generation is drawn under workerMutex so that the slot always holds the request
    // with the highest number, even when two threads request at the same time.
    std::lock_guard<std::mutex> lock(workerMutex);
    const std::uint64_t g = requestedGeneration.fetch_add(1, std::memory_order_seq_cst) + 1;
    // There is a single pending slot: a request the worker has not yet picked up is overwritten by
    // the next one, so only the newest is traced.
    pendingState = snapshot;
    pendingGeneration = g;
    updatePending = true;
  }
  workerCv.notify_one();
}

bool AdvancedRoomSimulation::WaitForTraces(std::chrono::milliseconds timeout) {
  // Returns true once every generation requested so far has finished, or once the engine is
  // stopping, and false on timeout. A request made during the wait raises the target. Failed
  // traces also count as finished, so true does not mean that a new batch was published.
  std::unique_lock<std::mutex> lock(workerMutex);
  return tracesDoneCv.wait_for(lock, timeout, [this] {
    return stopRequested || finishedGeneration >= requestedGeneration.load();
  });
}

std::uint64_t AdvancedRoomSimulation::GetRequestedGeneration() const {
  // Read without a lock; the atomic load gives the latest request number.
  return requestedGeneration.load();
}

void AdvancedRoomSimulation::RayUpdateThreadMain() {
  RayUpdateState state;
  // Newer requests supersede running traces only for the length of a crossfade, counted
  // from the start of the first of a row of superseded traces: a trace still running then
  // is finished and published, so a drag or automation that requests faster than the room
  // traces is still heard, at least once per trace.
  const auto window = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(kCrossfadeSeconds));
  // streak and supersedeUntil persist across requests: a new window opens only after a trace that
  // was published or that failed.
  bool streak = false;  // the last trace was superseded: its window goes on
  SteadyTime supersedeUntil{};
  for (;;) {
    std::uint64_t g = 0;
    TraceClock clock = nullptr;
    {
      std::unique_lock<std::mutex> lock(workerMutex);
      // Stop takes precedence even when a request is pending.
      workerCv.wait(lock, [this] { return updatePending || stopRequested; });
      if (stopRequested) break;
      state = pendingState;
      g = pendingGeneration;
      updatePending = false;
      // The clock is copied under workerMutex and then called without it.
      clock = traceClock;
    }
    if (!streak) supersedeUntil = clock() + window;

    ImpulseBatch batch;
    // Reuses the storage of the last segment list: clear() keeps its capacity, so a trace of
    // similar size allocates nothing. The seed is a local copy, so `state` keeps its own seed.
    std::vector<ARS_Ray> segments = std::move(spareSegments);
    segments.clear();
    unsigned int seed = state.rngState;
    bool complete = false;
    bool failed = false;
    try {
      complete = TraceBatch(state, batch, segments, seed, g, clock, supersedeUntil);
      if (complete) PrepareBatch(batch);
    } catch (...) {
      // Storage ran out while the batch or the segment list grew: drop this request and
      // keep serving later ones; no exception leaves the worker thread.
      failed = true;
      // Swapping with an empty vector releases the capacity, which clear() would keep.
      std::vector<ARS_Ray>().swap(segments);
    }
    const std::size_t traced = segments.size();

    ImpulseBatch retired;
    // A complete trace is published if it is still the newest request, or once the window has run
    // out. Example: requests come every 10 ms and traces take 30 ms, with a 50 ms window from t =
    // 0. The trace done at 30 ms is superseded inside the window and dropped. The one started at
    // 30 ms ends at 60 ms, past the window, and is published although newer requests wait.
    const bool publish =
        complete && (g == requestedGeneration.load() || !(clock() < supersedeUntil));
    // A failed trace ends the streak, so the next trace opens a fresh window; an incomplete or
    // dropped trace keeps the current window running.
    streak = !publish && !failed;
    if (publish) {
      std::lock_guard<std::mutex> lock(paramMutex);
      // `segments` and `batch` leave with what the engine held before; their storage is
      // released (or kept for reuse) after the lock.
      rays.swap(segments);
      HandOverLocked(batch);
      if (!batchWaiting) std::swap(retired, waitingBatch);  // left behind by the audio thread
    }
    // Destroying the old batches here, after paramMutex is released, keeps their freeing outside
    // that lock.
    batch = ImpulseBatch{};
    retired = ImpulseBatch{};
    segments.clear();
    // Only a finished trace tells how much the room needs: a superseded one stopped early,
    // and freeing the storage then would make the next trace fault it all in again.
    if (complete && segments.capacity() > 2 * traced + 65536) {
      std::vector<ARS_Ray>().swap(segments);  // far larger than traces need now
    }
    spareSegments = std::move(segments);

    {
      std::lock_guard<std::mutex> lock(workerMutex);
      // max keeps finishedGeneration from moving back. It is also set for failed and dropped
      // traces, so waiters wake once the newest request is done either way.
      finishedGeneration = std::max(finishedGeneration, g);
    }
    tracesDoneCv.notify_all();
  }
  // Wakes anyone still in WaitForTraces, whose predicate now sees stopRequested.
  tracesDoneCv.notify_all();
}
