/*
 * Checks the band list container: how many bands a new equalizer holds and their defaults, how
 * removal and indexing treat good and bad indexes, and that process runs the enabled bands in
 * series. The series test replays the same signal through standalone reference bands configured
 * like the list's bands and requires bit-identical output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "equalizer.h"

namespace {

TEST(Equalizer, AddedBandsStartDisabledAsUnityBandShelf) {
  equalizer eq(2);
  ASSERT_EQ(eq.getNumBands(), 2);
  eqBand* b = eq.getBand(1);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->IsEnabled());
  EXPECT_EQ(b->GetType(), eqBand::kBandShelf);
  EXPECT_EQ(b->GetQ(), 1.0);
  EXPECT_EQ(b->GetFreq(), 1000);
  EXPECT_EQ(b->GetGainDB(), 0.0);
  // A negative band count yields an empty equalizer.
  EXPECT_EQ(equalizer(-3).getNumBands(), 0);
}

TEST(Equalizer, RemovingShiftsLaterBandsAndIgnoresBadIndexes) {
  equalizer eq(3);
  eqBand* second = eq.getBand(1);
  eqBand* third = eq.getBand(2);
  eq.removeBand(0);
  // Removal keeps the band objects: the pointers taken earlier now sit one index lower.
  EXPECT_EQ(eq.getBand(0), second);
  EXPECT_EQ(eq.getBand(1), third);
  // Index 2 no longer exists after the first removal, so both calls are ignored.
  eq.removeBand(2);
  eq.removeBand(-1);
  EXPECT_EQ(eq.getNumBands(), 2);
  EXPECT_EQ(eq.getBand(2), nullptr);
  EXPECT_EQ(eq.getBand(-1), nullptr);
  eq.removeAllBands();
  EXPECT_EQ(eq.getNumBands(), 0);
}

// Enabled bands run in series in list order; disabled ones are skipped.
TEST(Equalizer, ProcessRunsEnabledBandsInSeries) {
  equalizer eq(3);
  eq.setSampleRate(48000);
  eqBand* a = eq.getBand(0);
  eqBand* c = eq.getBand(2);
  a->SetType(eqBand::kLowShelf);
  a->SetGainDB(6);
  a->Enable(true);
  // This band stays disabled, so its -20 dB gain must not reach the output.
  eq.getBand(1)->SetGainDB(-20);  // disabled
  c->SetType(eqBand::kHighPass);
  c->SetFreq(200);
  c->Enable(true);

  eqBand ra, rc;
  for (eqBand* r : {&ra, &rc}) r->SetSampleRate(48000);
  ra.SetType(eqBand::kLowShelf);
  // Sets Q to 1 explicitly to match the default Q of bands created by the equalizer.
  ra.SetQ(1.0);
  ra.SetGainDB(6);
  ra.Enable(true);
  rc.SetType(eqBand::kHighPass);
  rc.SetQ(1.0);
  rc.SetFreq(200);
  rc.Enable(true);

  std::vector<double> l(1000), r(1000);
  for (int i = 0; i < 1000; ++i) l[i] = r[i] = std::sin(0.01 * i) + 0.2 * std::sin(0.7 * i);
  auto el = l, er = r;
  double* ch[] = {l.data(), r.data()};
  double* ech[] = {el.data(), er.data()};
  ra.Process(ch, 1000);
  rc.Process(ch, 1000);
  eq.process(ech, 1000);
  // Exact equality requires the same band order and the same arithmetic as the two reference bands
  // run one after the other.
  EXPECT_EQ(el, l);
  EXPECT_EQ(er, r);
}

}  // namespace
