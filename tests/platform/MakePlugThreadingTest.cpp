/*
 * Checks the VST3 factory and a plug-in under concurrent use. Threads that race to acquire the
 * factory for the first time must all get the same object, with one reference each. A host thread
 * sets parameters while the main thread runs the timer, and the test passes if this completes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/formats/Vst3Factory.h"
#include "tests/platform/TestPlug.h"

namespace {

iplug::vst3::PluginFactory* BuildCountingFactory() {
  static std::atomic<int> builds{0};
  ++builds;
  return new iplug::vst3::PluginFactory(iplug::vst3::PFactoryInfo{"Maker", "", "", 0});
}

TEST(FormatGlueThreading, RacingFirstCallsShareOneFactory) {
  std::atomic<bool> go{false};
  std::vector<iplug::vst3::PluginFactory*> got(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      got[i] = iplug::vst3::AcquireFactory(&BuildCountingFactory);
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (auto* f : got) EXPECT_EQ(f, got[0]);
  ASSERT_NE(got[0], nullptr);
  // Each of the eight acquisitions added one reference, and the loop below gives them all back.
  EXPECT_EQ(got[0]->RefCount(), uint32_t(got.size()));
  for (auto* f : got) f->release();
}

TEST(FormatGlueThreading, TimersAndAutomationFromSeveralThreads) {
  auto* a = static_cast<TestPlug*>(iplug::MakePlug(nullptr));
  std::atomic<bool> stop{false};
  std::thread host([&] {
    // The host thread cycles parameters 0 to 2 through values 0.0 to 0.9 while the timer runs on
    // the main thread.
    for (int i = 0; i < 200; ++i) a->SetParameterFromHost(i % 3, (i % 10) / 10.0, 0);
    stop = true;
  });
  while (!stop.load()) a->OnTimer();
  host.join();
  // One more tick after the join handles whatever the host changed after the last tick in the
  // loop.
  a->OnTimer();
  delete a;
}

}  // namespace
