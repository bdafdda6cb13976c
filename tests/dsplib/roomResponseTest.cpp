/*
 * Checks the room model that turns room and listener geometry into a side shelf, a room shelf and
 * a reverb level, then processes stereo audio through the shelves and a reverb. Make applies the
 * geometry in the order the setters need, RunBlocks feeds buffers in fixed-size blocks, and
 * MeasureDc reads the steady DC gain of the mid and side paths with the reverb muted. The tests
 * cover worked geometry cases, ignored incomplete input, setter effects on the reverb, the
 * decaying tail, block-size independence, bad buffers and allocation-free processing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "AllocationCounter.h"
#include "roomResponse.h"

namespace {

// A low rate keeps the reverb's delay lines small.
constexpr int kRate = 8000;  // keeps the reverb's 140 lines small (18 MB)

double DbToGain(double db) {
  return std::pow(10.0, db / 20.0);
}

struct Geometry {
  int w, l, d, s;
};

// Width and length first: only the distance setters recompute the shelves.
std::unique_ptr<roomResponse> Make(const Geometry& g, int rate = kRate) {
  auto m = std::make_unique<roomResponse>();
  m->setSamplerate(rate);
  m->setWidth(g.w);
  m->setLenght(g.l);
  m->setLstDistance(g.d);
  m->setSpkDistanceFromWall(g.s);
  return m;
}

void RunBlocks(roomResponse& m, std::vector<double>& left, std::vector<double>& right, int block) {
  for (std::size_t start = 0; start < left.size(); start += static_cast<std::size_t>(block)) {
    // The final block may be shorter than the block size.
    const int n = static_cast<int>(std::min<std::size_t>(block, left.size() - start));
    double* ch[2] = {left.data() + start, right.data() + start};
    m.process(ch, n);
  }
}

// Steady-state DC gains of the mid path (room shelf) and the side path (room x side shelf),
// with the reverberant part muted.
struct DcGains {
  double mid, side;
};
DcGains MeasureDc(roomResponse& m) {
  // Muting the ambience leaves only the shelves.
  m.setRoomAmbience(0.0);
  const std::size_t frames = kRate / 2;  // the 40 Hz shelf settles within a few ms
  std::vector<double> l(frames, 1.0), r(frames, 1.0);
  // Equal channels carry mid only.
  RunBlocks(m, l, r, 512);
  std::vector<double> l2(frames, 1.0), r2(frames, -1.0);
  // Opposite channels carry side only.
  RunBlocks(m, l2, r2, 512);
  // Each path must act identically on both channels, so only the left outputs are returned.
  EXPECT_NEAR(r.back(), l.back(), 1e-9);
  EXPECT_NEAR(r2.back(), -l2.back(), 1e-9);
  return {l.back(), l2.back()};
}

TEST(roomResponse, WorkedExampleGeometryAndShelfGainsAtDc) {
  auto m = Make({500, 700, 350, 100});
  EXPECT_EQ(m->getSpkFromSide(), 116);
  // The reverb level follows 0.1 + 0.9 · min(1, (d - s) / (l / 2)); here (350 - 100) / 350 =
  // 250/350.
  EXPECT_NEAR(m->reverbLevel, 0.1 + 0.9 * 250.0 / 350.0, 1e-12);  // about 0.743
  // Angle 28.08 degrees: side shelf -9.29 dB; room shelf 1.93 + 2.13 + 0 = 4.06 dB.
  const double roomDb = 4.056660996743272;
  const double sideDb = -9.288201528386649;
  const DcGains dc = MeasureDc(*m);
  EXPECT_NEAR(dc.mid / DbToGain(roomDb), 1.0, 1e-3);
  EXPECT_NEAR(dc.side / DbToGain(roomDb + sideDb), 1.0, 1e-3);
  EXPECT_NEAR(20.0 * std::log10(dc.mid), 4.06, 0.01);
  EXPECT_NEAR(20.0 * std::log10(dc.side / dc.mid), -9.29, 0.01);
}

TEST(roomResponse, GeometryTermsAtTheirLimits) {
  struct Case {
    const char* name;
    Geometry g;
    int spkFromSide;
    double roomDb, sideDb, reverbLevel;
  };
  const Case cases[] = {
      // Listener at the loudspeakers' distance: 90 degrees, loudspeakers past 0.4 l.
      {"d = s", {500, 700, 300, 300}, 116, 0.4285714285714287, -4.5, 0.1},
      // Angle above 60 degrees, loudspeakers past 280 cm, listener past half the length.
      {"all terms 0", {500, 700, 400, 330}, 116, 0.0, -4.5, 0.28},
      // Listener half the length behind the loudspeakers: full reverb level.
      {"far listener", {500, 700, 500, 50}, 116, 5.363725135184525, -11.023738697022326, 1.0},
      {"small room", {400, 600, 200, 50}, 85, 4.887592620374365, -7.903333395842322, 0.55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = Make(c.g);
    EXPECT_EQ(m->getSpkFromSide(), c.spkFromSide);
    EXPECT_NEAR(m->reverbLevel, c.reverbLevel, 1e-12);
    const DcGains dc = MeasureDc(*m);
    EXPECT_NEAR(dc.mid / DbToGain(c.roomDb), 1.0, 1e-3);
    EXPECT_NEAR(dc.side / DbToGain(c.roomDb + c.sideDb), 1.0, 1e-3);
  }
}

TEST(roomResponse, IncompleteGeometryOrNoRateChangesNothing) {
  auto m = Make({500, 700, 350, 100});
  const double level = m->reverbLevel;
  // Any zero among the geometry values: shelves, offset and level stay.
  m->setLstDistance(0);
  m->setSpkDistanceFromWall(40);
  EXPECT_EQ(m->reverbLevel, level);
  EXPECT_EQ(m->getSpkFromSide(), 116);
  m->setSpkDistanceFromWall(100);
  m->setLstDistance(350);
  m->setSpkDistanceFromWall(0);
  m->setWidth(0);
  // With the width and loudspeaker distance now zero, a cut-off change also leaves the level and
  // offset as they were.
  m->setSpkCutoff(80);
  EXPECT_EQ(m->reverbLevel, level);
  EXPECT_EQ(m->getSpkFromSide(), 116);
  const DcGains dc = MeasureDc(*m);
  // The DC gain still matches the room shelf of the worked example.
  EXPECT_NEAR(dc.mid / DbToGain(4.056660996743272), 1.0, 1e-3);

  // Before a rate is set nothing is computed and the shelves pass the signal unchanged.
  roomResponse fresh;
  fresh.setWidth(500);
  fresh.setLenght(700);
  fresh.setLstDistance(350);
  fresh.setSpkDistanceFromWall(100);
  // Without a sample rate the level keeps its default of 1 and the offset its default of 0.
  EXPECT_EQ(fresh.reverbLevel, 1.0);
  EXPECT_EQ(fresh.getSpkFromSide(), 0);
  fresh.setRoomAmbience(0.0);
  std::vector<double> l(64, 0.25), r(64, -0.5);
  RunBlocks(fresh, l, r, 64);
  EXPECT_NEAR(l.back(), 0.25, 1e-9);
  EXPECT_NEAR(r.back(), -0.5, 1e-9);
}

TEST(roomResponse, SettersStoreAndRetuneTheReverb) {
  roomResponse m;
  EXPECT_EQ(m.getWidth(), 1);
  EXPECT_EQ(m.getLenght(), 1);
  m.setSamplerate(44100);
  // Setting the rate builds the reverb: 5 lines per group, 2 s buffers (88200 samples at 44.1
  // kHz), and a 3 m default room dimension.
  EXPECT_EQ(m.reverb.linesPerGroup, 5);
  EXPECT_EQ(m.reverb.roomSize[0], 3.0);
  EXPECT_EQ(m.reverb.branchGain, 0.612);
  EXPECT_EQ(m.reverb.feedback, 1.0);
  EXPECT_EQ(m.reverb.axialLines[0].lowpassHz, 5200.0);
  EXPECT_TRUE(m.reverb.axialLines[0].lowpassOn);
  EXPECT_NEAR(m.reverb.axialLines[0].highpassHz, 165.0, 1e-9);
  EXPECT_EQ(m.reverb.axialLines[0].buffer.size(), 88200u);

  m.setWidth(500);
  EXPECT_EQ(m.getWidth(), 500);
  // Width is in centimetres: 500 gives 5.0 in the reverb's room size.
  EXPECT_EQ(m.reverb.roomSize[1], 5.0);
  // 44100 / 34.3 ≈ 1285.7, rounded to 1286 samples.
  EXPECT_EQ(m.reverb.axialLines[10].clearInterval, 1286u);  // 34.3 Hz at 44.1 kHz
  m.setLenght(550);
  EXPECT_EQ(m.getLenght(), 550);
  EXPECT_EQ(m.reverb.roomSize[2], 5.5);
  m.setSpkCutoff(45);
  EXPECT_EQ(m.getSpkCutoff(), 45);
  m.setRoomAmbience(0.3);
  m.setRoomAmbience(std::numeric_limits<double>::quiet_NaN());
  // A NaN ambience is ignored, so the earlier 0.3 stays.
  EXPECT_EQ(m.getRoomAmbience(), 0.3);
  m.setSamplerate(0);
  m.setSamplerate(-48000);
  // Zero and negative rates are ignored; the rate and the buffer sizes stay as they were.
  EXPECT_EQ(m.sampleRate, 44100);
  EXPECT_EQ(m.reverb.axialLines[0].buffer.size(), 88200u);
}

TEST(roomResponse, AmbienceAddsADecayingReverberantTail) {
  auto dry = Make({500, 700, 350, 100});
  auto wet = Make({500, 700, 350, 100});
  dry->setRoomAmbience(0.0);
  wet->setRoomAmbience(1.0);
  const std::size_t frames = kRate;  // 1 s
  std::vector<double> dl(frames, 0.0), dr(frames, 0.0);
  dl[0] = 1.0;
  std::vector<double> wl = dl, wr = dr;
  RunBlocks(*dry, dl, dr, 256);
  RunBlocks(*wet, wl, wr, 256);
  std::vector<double> energy(10, 0.0);
  for (std::size_t i = 0; i < frames; ++i) {
    ASSERT_TRUE(std::isfinite(wl[i]) && std::isfinite(wr[i]));
    // Subtracting the dry output leaves only the reverberant part, whose energy is summed in ten
    // bins of a tenth of a second each.
    const double tl = wl[i] - dl[i], tr = wr[i] - dr[i];
    energy[i * 10 / frames] += tl * tl + tr * tr;
  }
  EXPECT_GT(energy[0], 1e-6);
  // The tail must be well started in the first tenth and decayed by at least 60 dB of energy in
  // the last.
  EXPECT_LT(energy[9], energy[0] * 1e-6);
  // The dry path alone has no tail beyond the shelves' short ringing.
  double late = 0.0;
  for (std::size_t i = frames / 2; i < frames; ++i) late += dl[i] * dl[i] + dr[i] * dr[i];
  EXPECT_LT(late, 1e-12);
}

TEST(roomResponse, LongBlocksAreSplitAndGiveTheSameResult) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  const std::size_t frames = 10000;
  std::vector<double> l(frames), r(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    l[i] = dist(rng);
    r[i] = dist(rng);
  }
  std::vector<std::vector<double>> results;
  for (int block : {10000, 5000, 4096, 64}) {
    auto m = Make({500, 700, 350, 100});
    std::vector<double> bl = l, br = r;
    RunBlocks(*m, bl, br, block);
    // Appends the right channel to the left so one comparison covers both.
    bl.insert(bl.end(), br.begin(), br.end());
    results.push_back(bl);
  }
  // Every block size, including blocks longer than 4096, must give bit-identical output.
  for (std::size_t k = 1; k < results.size(); ++k) EXPECT_EQ(results[k], results[0]) << k;
}

TEST(roomResponse, BadBuffersAndNonFiniteSamples) {
  auto m = Make({500, 700, 350, 100});
  // A null channel array, a null channel pointer and a zero frame count each leave the buffers
  // untouched.
  m->process(nullptr, 64);
  double a[4] = {1, 2, 3, 4};
  double* half[2] = {a, nullptr};
  m->process(half, 4);
  EXPECT_EQ(a[0], 1.0);
  double* both[2] = {a, a};
  m->process(both, 0);
  EXPECT_EQ(a[3], 4.0);

  std::vector<double> l(3000, 0.5), r(3000, -0.25);
  l[10] = std::numeric_limits<double>::quiet_NaN();
  r[20] = std::numeric_limits<double>::infinity();
  // A NaN and an infinity in the input must not make any output non-finite.
  RunBlocks(*m, l, r, 1024);
  for (std::size_t i = 0; i < l.size(); ++i) {
    ASSERT_TRUE(std::isfinite(l[i])) << i;
    ASSERT_TRUE(std::isfinite(r[i])) << i;
  }
}

TEST(roomResponse, ProcessDoesNotAllocate) {
  auto m = Make({500, 700, 350, 100});
  std::vector<double> l(6000, 0.1), r(6000, 0.2);
  double* ch[2] = {l.data(), r.data()};
  tarvik::test::AllocationScope scope;
  // One long block and one short block are processed with the allocation counter active.
  m->process(ch, 6000);
  m->process(ch, 64);
  EXPECT_EQ(scope.Count(), 0u);
}

}  // namespace
