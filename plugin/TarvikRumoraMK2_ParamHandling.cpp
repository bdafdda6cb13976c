// Parameter handling: turns parameter values into the state of the room simulation engine,
// configures the engine for the host's channel layout.

#include <algorithm>
#include <cmath>
#include <string>

#include "plugin/TarvikRumoraMK2.h"

namespace {

// Used for the quarter turn of the equal-power dry/wet law.
constexpr double kPi = 3.14159265358979323846;

// Crossover frequency of every surface in Hz: the same value for both band-split arguments puts
// the engine's walls in crossover mode with no surface filtering.
constexpr double kWallCrossoverHz = 700.0;

// A position target from a plain percentage: a fraction of the room dimension.
double NormalisedFromPercent(double percent) {
  // No clamping: 25 gives 0.25, and a value outside 0 to 100 leaves the 0 to 1 range.
  return percent / 100.0;
}

// std::clamp returns NaN unchanged, which is why the position setters reject non-finite input
// before calling it.
double Clamp01(double v) {
  return std::clamp(v, 0.0, 1.0);
}

}  // namespace

// In the order the full update applies them.
const TarvikRumoraMK2::WallProperties TarvikRumoraMK2::kWallTable[6] = {
    {kWallBackReflectionLow, kWallBackReflectionHigh, kWallBackDiffusionLow, kWallBackDiffusionHigh,
     3, kWallCrossoverHz, kWallCrossoverHz},
    {kWallFrontReflectionLow, kWallFrontReflectionHigh, kWallFrontDiffusionLow,
     kWallFrontDiffusionHigh, 2, kWallCrossoverHz, kWallCrossoverHz},
    {kWallLeftReflectionLow, kWallLeftReflectionHigh, kWallLeftDiffusionLow, kWallLeftDiffusionHigh,
     0, kWallCrossoverHz, kWallCrossoverHz},
    {kWallRightReflectionLow, kWallRightReflectionHigh, kWallRightDiffusionLow,
     kWallRightDiffusionHigh, 1, kWallCrossoverHz, kWallCrossoverHz},
    {kWallCeilingReflectionLow, kWallCeilingReflectionHigh, kWallCeilingDiffusionLow,
     kWallCeilingDiffusionHigh, 4, kWallCrossoverHz, kWallCrossoverHz},
    {kWallFloorReflectionLow, kWallFloorReflectionHigh, kWallFloorDiffusionLow,
     kWallFloorDiffusionHigh, 5, kWallCrossoverHz, kWallCrossoverHz},
};

// The plain, unnormalised value in the parameter's own unit; every handler below reads parameters
// through it.
double TarvikRumoraMK2::plainValue(int paramIdx) const {
  return GetParam(paramIdx)->Value();
}

// Maps 0 to 100 % onto a quarter circle so that dry² + wet² stays 1: 50 % gives an angle of π/4
// and both gains of about 0.707. Only the targets change, and applySmoothing glides the gains
// towards them. The negated test also turns NaN into 0.
void TarvikRumoraMK2::setDryWetTargets(double percent) {
  double a = percent / 100.0;
  if (a > 1.0) a = 1.0;
  if (!(a >= 0.0)) a = 0.0;
  const double angle = a * kPi / 2.0;
  mDryTarget = std::cos(angle);
  mWetTarget = std::sin(angle);
}

// Sets targets and current values alike, so nothing glides after a full load. Head rotation and
// width have no parameters and restart at 0 degrees and 0.18 m. The engine's sample rate is stored
// before the rebuild, which reads it.
void TarvikRumoraMK2::initEngineFromParameters() {
  setDryWetTargets(plainValue(kDryWet));
  for (int s = 0; s < 2; ++s)
    for (int c = 0; c < 3; ++c) {
      // Parameters run X, Y, Z per source: source 1's Y is kSource0PositionX + 4.
      const double v = NormalisedFromPercent(plainValue(kSource0PositionX + 3 * s + c));
      mSourceTarget[s][c] = v;
      mSourceCurrent[s][c] = v;
    }
  for (int m = 0; m < 2; ++m)
    for (int c = 0; c < 3; ++c) {
      const double v = NormalisedFromPercent(plainValue(kMicLPositionX + 3 * m + c));
      mMicTarget[m][c] = v;
      mMicCurrent[m][c] = v;
    }
  for (int c = 0; c < 3; ++c) {
    const double v = NormalisedFromPercent(plainValue(kHeadPositionX + c));
    mHeadTarget[c] = v;
    mHeadCurrent[c] = v;
  }
  mHeadRotationTarget = 0.0;
  mHeadRotationCurrent = 0.0;
  mHeadWidthTarget = 0.18;
  mHeadWidthCurrent = 0.18;
  mSampleRateInt = sampleRateForEngine();
  updateAdvancedRoomSimulation();
}

// The branches depend on the order of the parameter enum. After the named cases, each index up to
// kWallFloorDiffusionHigh rebuilds the room, and the next two ranges are source and microphone
// coordinates. Every later index is taken as a head coordinate. Position changes only move
// targets; the block processor glides them and pushes them to the engine.
void TarvikRumoraMK2::OnParamChange(int paramIdx) {
  if (paramIdx < 0 || paramIdx >= kNumParams) return;
  const double v = plainValue(paramIdx);

  if (paramIdx == kListeningMode) {
    // The current layout decides which listener modes are allowed, so it is reapplied before the
    // rebuild.
    configureAdvancedRoomForLayout(mChannelLayout);
    updateAdvancedRoomSimulation();
  } else if (paramIdx == kDryWet) {
    setDryWetTargets(v);
  } else if (paramIdx == kRoomWidth || paramIdx == kRoomDepth || paramIdx == kRoomHeight) {
    mRoom.SetRoomDimensions(plainValue(kRoomWidth), plainValue(kRoomDepth),
                            plainValue(kRoomHeight));
    updateAdvancedRoomSimulation();
    updateRoomView();
  } else if (paramIdx == kRemoveCeiling) {
    const bool on = v >= 0.5;
    // An unchanged state skips the rebuild.
    if (mRoom.GetCeilingRemoved() == on) return;
    mRoom.SetCeilingRemoved(on);
    updateAdvancedRoomSimulation();
  } else if (paramIdx <= kWallFloorDiffusionHigh) {
    updateAdvancedRoomSimulation();
  } else if (paramIdx <= kSource1PositionZ) {
    const int i = paramIdx - kSource0PositionX;
    // i / 3 picks the source and i % 3 the axis: i = 4 is source 1, Y.
    mSourceTarget[i / 3][i % 3] = NormalisedFromPercent(v);
    // Forces the next push even if the glide stays under the movement thresholds.
    mSpatialDirty = true;
  } else if (paramIdx <= kMicRPositionZ) {
    const int i = paramIdx - kMicLPositionX;
    mMicTarget[i / 3][i % 3] = NormalisedFromPercent(v);
    mSpatialDirty = true;
  } else {
    mHeadTarget[paramIdx - kHeadPositionX] = NormalisedFromPercent(v);
    mSpatialDirty = true;
  }
}

// Rebuilds the whole simulation from the parameters and the glided current positions, not the
// targets, with one ray trace at the end. Afterwards the snapshot matches what was traced and the
// countdown is zero. The next block therefore pushes only if something moves.
void TarvikRumoraMK2::updateAdvancedRoomSimulation() {
  const double W = plainValue(kRoomWidth);
  const double D = plainValue(kRoomDepth);
  const double H = plainValue(kRoomHeight);

  // Off while many properties change, so that each setter does not start its own trace. UpdateRays
  // below traces once, and then automatic updates resume.
  mRoom.SetAutoRayUpdateEnabled(false);
  mRoom.SetSampleRate(static_cast<double>(mSampleRateInt.load()));
  mRoom.SetRoomDimensions(W, D, H);
  for (int s = 0; s < 2; ++s)
    mRoom.SetSourcePosition(s, mSourceCurrent[s][0] * W, mSourceCurrent[s][1] * D,
                            mSourceCurrent[s][2] * H);
  pushListenersToEngine(mRoom.GetListenerMode(), W, D, H);

  mRoom.SetAmbienceLevel(1.0);
  // The engine renders the reflections only; ProcessBlock mixes the dry signal.
  mRoom.SetDryWet(0.0, 1.0);
  mRoom.SetQuality(1.0);
  // Twice the rays of quality 1; the engine caps the request at its maximum.
  mRoom.SetRaysPerSource(static_cast<int>(std::lround(2.0 * mRoom.GetRaysPerSource())));
  mRoom.SetListenerRadius(0.2);
  mRoom.SetAutoBubbleRayScaling(true);
  mRoom.SetAutoBubbleEnergyScale(true);
  mRoom.SetRayBubbleRadius(0.9 * mRoom.GetSuggestedRayBubbleRadius());

  // The global amounts scale every wall: a wall reflection of 80 % with a global 50 % gives the
  // engine 0.4.
  const double gR = plainValue(kGlobalReflection) / 100.0;
  const double gD = plainValue(kGlobalDiffusion) / 100.0;
  for (const WallProperties& w : kWallTable) ApplyWallProperties(w, gR, gD);

  mRoom.UpdateRays();
  mRoom.SetAutoRayUpdateEnabled(true);

  // syncSpatialParamsToSimulation compares the glided values with this snapshot to detect
  // movement.
  takeSpatialSnapshot();
  mSpatialDirty = false;
  mSpatialCountdown = 0;
}

// Binaural listening uses the head only; stereo places both microphones, and mono only the first.
// Fractions are turned into metres with the given room size.
void TarvikRumoraMK2::pushListenersToEngine(ARS_ListenerMode mode, double W, double D, double H) {
  if (mode == ARS_LISTENER_BINAURAL) {
    mRoom.SetHeadPosition(mHeadCurrent[0] * W, mHeadCurrent[1] * D, mHeadCurrent[2] * H);
    mRoom.SetHeadWidth(mHeadWidthCurrent);
    mRoom.SetHeadRotation(mHeadRotationCurrent);
    return;
  }
  const int nMics = mode == ARS_LISTENER_STEREO ? 2 : 1;
  for (int m = 0; m < nMics; ++m)
    mRoom.SetListenerPosition(m, mMicCurrent[m][0] * W, mMicCurrent[m][1] * D,
                              mMicCurrent[m][2] * H);
}

// Fills 17 slots in the fixed order the movement check indexes: 0 to 5 sources, 6 to 11
// microphones, 12 to 14 head, 15 rotation, 16 width.
void TarvikRumoraMK2::takeSpatialSnapshot() {
  int k = 0;
  for (auto& source : mSourceCurrent)
    for (auto& c : source) mSpatialSnapshot[k++] = c.load();
  for (auto& mic : mMicCurrent)
    for (auto& c : mic) mSpatialSnapshot[k++] = c.load();
  for (auto& c : mHeadCurrent) mSpatialSnapshot[k++] = c.load();
  mSpatialSnapshot[k++] = mHeadRotationCurrent.load();
  mSpatialSnapshot[k++] = mHeadWidthCurrent.load();
}

void TarvikRumoraMK2::ApplyWallProperties(const WallProperties& w, double reflectionScale,
                                          double diffusionScale) {
  // Each wall's four percentages become fractions before the global scales multiply them; w.wall
  // is the engine's index for that surface.
  const double rl = plainValue(w.reflectionLowParam) / 100.0;
  const double rh = plainValue(w.reflectionHighParam) / 100.0;
  const double dl = plainValue(w.diffusionLowParam) / 100.0;
  const double dh = plainValue(w.diffusionHighParam) / 100.0;
  mRoom.SetWallPropertiesBandSplit(w.wall, rl * reflectionScale, rh * reflectionScale,
                                   dl * diffusionScale, dh * diffusionScale, w.lowpassHz,
                                   w.highpassHz);
}

// Picks the source count and listener mode from the layout. Mono to mono has one source and one
// microphone, and mono to stereo has one source and stereo microphones. Any other layout has two
// sources, with the mode parameter deciding how they are heard.
void TarvikRumoraMK2::configureAdvancedRoomForLayout(EChannelLayout layout) {
  switch (layout) {
    case kMonoToMono:
      mRoom.SetNumSources(1);
      mRoom.SetListenerMode(ARS_LISTENER_MONO);
      break;
    case kMonoToStereo:
      mRoom.SetNumSources(1);
      mRoom.SetListenerMode(ARS_LISTENER_STEREO);
      // Binaural listening needs two inputs: force "Stereo Mics" and tell the host. Runs on
      // whichever thread found the layout, the audio thread included.
      if (plainValue(kListeningMode) != 0.0) {
        iplug::IParam* mode = GetParam(kListeningMode);
        mode->Set(0.0);
        // The nested call finds the mode already at 0.0, so it skips this branch and the recursion
        // ends after one level.
        configureAdvancedRoomForLayout(mChannelLayout);
        updateAdvancedRoomSimulation();
        // The host is told the normalised value, clamped into 0 to 1.
        SetParameterValue(kListeningMode, Clamp01(mode->GetNormalized()));
      }
      break;
    case kStereoToStereo:
    default:
      mRoom.SetNumSources(2);
      // Only mode value 1 selects binaural; any other value gives stereo microphones.
      mRoom.SetListenerMode(static_cast<int>(plainValue(kListeningMode)) == 1
                                ? ARS_LISTENER_BINAURAL
                                : ARS_LISTENER_STEREO);
      break;
  }
}

// ---- position API: changes the targets the block processor glides towards ----

namespace {
bool AllFinite(double x, double y, double z) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}
}  // namespace

// Fills W, D and H even when it returns false.
bool TarvikRumoraMK2::roomDimensionsPositive(double& W, double& D, double& H) const {
  W = plainValue(kRoomWidth);
  D = plainValue(kRoomDepth);
  H = plainValue(kRoomHeight);
  return W > 0.0 && D > 0.0 && H > 0.0;
}

// Metres become fractions of the room, clamped inside it: x = 2.5 in a 5 m wide room gives 0.5.
// Non-finite input is dropped. Other indices, or a room without a positive size, go straight to
// the engine without gliding.
void TarvikRumoraMK2::SetSourcePosition(int index, double x, double y, double z) {
  double W, D, H;
  if ((index == 0 || index == 1) && roomDimensionsPositive(W, D, H)) {
    if (!AllFinite(x, y, z)) return;
    mSourceTarget[index][0] = Clamp01(x / W);
    mSourceTarget[index][1] = Clamp01(y / D);
    mSourceTarget[index][2] = Clamp01(z / H);
    mSpatialDirty = true;
  } else {
    mRoom.SetSourcePosition(index, x, y, z);
  }
}

void TarvikRumoraMK2::GetSourcePosition(int index, double& x, double& y, double& z) const {
  // Reads the engine, which holds the last pushed, glided position: right after SetSourcePosition
  // this still returns the old one.
  const ARS_Point3D p = mRoom.GetSourcePosition(index);
  x = p.x;
  y = p.y;
  z = p.z;
}

void TarvikRumoraMK2::SetListenerPosition(int index, double x, double y, double z) {
  double W, D, H;
  if ((index == 0 || index == 1) && roomDimensionsPositive(W, D, H)) {
    if (!AllFinite(x, y, z)) return;
    mMicTarget[index][0] = Clamp01(x / W);
    mMicTarget[index][1] = Clamp01(y / D);
    mMicTarget[index][2] = Clamp01(z / H);
    mSpatialDirty = true;
  } else {
    mRoom.SetListenerPosition(index, x, y, z);
  }
}

void TarvikRumoraMK2::GetListenerPosition(int index, double& x, double& y, double& z) const {
  const ARS_Point3D p = mRoom.GetListenerPosition(index);
  x = p.x;
  y = p.y;
  z = p.z;
}

// Same conversion and fallback as SetSourcePosition, for the single head.
void TarvikRumoraMK2::SetHeadPosition(double x, double y, double z) {
  double W, D, H;
  if (roomDimensionsPositive(W, D, H)) {
    if (!AllFinite(x, y, z)) return;
    mHeadTarget[0] = Clamp01(x / W);
    mHeadTarget[1] = Clamp01(y / D);
    mHeadTarget[2] = Clamp01(z / H);
    mSpatialDirty = true;
  } else {
    mRoom.SetHeadPosition(x, y, z);
  }
}

void TarvikRumoraMK2::GetHeadPosition(double& x, double& y, double& z) const {
  const ARS_Point3D p = mRoom.GetHeadPosition();
  x = p.x;
  y = p.y;
  z = p.z;
}

void TarvikRumoraMK2::SetHeadRotation(double degrees) {
  if (!std::isfinite(degrees)) return;
  // Degrees, neither wrapped nor clamped.
  mHeadRotationTarget = degrees;
  mSpatialDirty = true;
}

double TarvikRumoraMK2::GetHeadRotation() const {
  return mRoom.GetHeadRotation();
}

void TarvikRumoraMK2::SetHeadWidth(double metres) {
  if (!std::isfinite(metres)) return;
  // At least 1 cm: zero or a negative width becomes 0.01 m.
  mHeadWidthTarget = std::max(metres, 0.01);
  mSpatialDirty = true;
}

double TarvikRumoraMK2::GetHeadWidth() const {
  return mRoom.GetHeadWidth();
}

void TarvikRumoraMK2::SetListenerRadius(double metres) {
  // Goes to the engine directly, and each full rebuild resets it to 0.2 m.
  mRoom.SetListenerRadius(metres);
}

double TarvikRumoraMK2::GetListenerRadius() const {
  return mRoom.GetListenerRadius();
}

// The values are already fractions, so no room size is needed; out-of-range values are clamped and
// non-finite ones ignored.
void TarvikRumoraMK2::SetSourcePositionNormalized(int index, double x, double y, double z) {
  if (index == 0 || index == 1) {
    if (!AllFinite(x, y, z)) return;
    mSourceTarget[index][0] = Clamp01(x);
    mSourceTarget[index][1] = Clamp01(y);
    mSourceTarget[index][2] = Clamp01(z);
    mSpatialDirty = true;
  } else {
    mRoom.SetSourcePositionNormalized(index, x, y, z);
  }
}

void TarvikRumoraMK2::GetSourcePositionNormalized(int index, double& x, double& y,
                                                  double& z) const {
  // Reads the engine's pushed position, not the target.
  mRoom.GetSourcePositionNormalized(index, x, y, z);
}

void TarvikRumoraMK2::SetListenerPositionNormalized(int index, double x, double y, double z) {
  if (index == 0 || index == 1) {
    if (!AllFinite(x, y, z)) return;
    mMicTarget[index][0] = Clamp01(x);
    mMicTarget[index][1] = Clamp01(y);
    mMicTarget[index][2] = Clamp01(z);
    mSpatialDirty = true;
  } else {
    mRoom.SetListenerPositionNormalized(index, x, y, z);
  }
}

void TarvikRumoraMK2::GetListenerPositionNormalized(int index, double& x, double& y,
                                                    double& z) const {
  mRoom.GetListenerPositionNormalized(index, x, y, z);
}
