/*
 * Checks that plug-in construction through MakePlug is serialised by one global construction lock,
 * that two threads can construct at the same time and still get complete instances, and that
 * MakePlug can construct into storage the caller supplies.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/iplug/MakePlug.h"
#include "plugin/TarvikRumoraMK2.h"

namespace {

// Constructions are serialised: while another thread holds the construction lock, MakePlug
// cannot construct.
TEST(PluginConstructionThreading, MakePlugWaitsForTheConstructionLock) {
  // Atomic because the maker thread sets it while the main thread reads it.
  std::atomic<bool> constructed{false};
  std::unique_ptr<iplug::Plugin> plug;
  std::thread maker;
  {
    // The lock is taken before the thread starts, so MakePlug must block; the 200 ms sleep gives
    // an unserialised construction time to finish and show up in the flag.
    std::lock_guard lock(iplug::ConstructionMutex());
    maker = std::thread([&] {
      plug.reset(iplug::MakePlug(nullptr));
      constructed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(constructed.load());
  }
  maker.join();
  EXPECT_TRUE(constructed.load());
  EXPECT_NE(dynamic_cast<TarvikRumoraMK2*>(plug.get()), nullptr);
}

TEST(PluginConstructionThreading, TwoThreadsConstructAndDestroyInstances) {
  // Both threads spin on this flag, so their constructions start as close together as possible.
  std::atomic<bool> go{false};
  std::vector<std::unique_ptr<iplug::Plugin>> plugs(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      // Each thread fills only its own two slots, t*2 and t*2+1, so the shared vector needs no
      // lock.
      for (size_t i = 0; i < 2; ++i) plugs[t * 2 + i].reset(iplug::MakePlug(nullptr));
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (const auto& p : plugs) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->NParams(), 47);
  }
}

TEST(PluginConstructionThreading, MakePlugConstructsInGivenStorage) {
  // The static buffer is aligned and sized for the class; destroy_at runs the destructor without
  // freeing, since the memory was never heap-allocated.
  alignas(TarvikRumoraMK2) static unsigned char storage[sizeof(TarvikRumoraMK2)];
  iplug::Plugin* plug = iplug::MakePlug(storage);
  EXPECT_EQ(static_cast<void*>(plug), static_cast<void*>(storage));
  std::destroy_at(plug);
}

}  // namespace
