/*
 * Checks IPluginBase on a TestPlug built directly, with no host. Parameter access is
 * bounds-checked. MakeDefaultPreset fills the first free preset slots from the current state,
 * without changing it, and PruneUninitializedPresets removes unfilled slots. RestorePreset applies
 * a stored state and calls the plug-in's restore hook. The host identity is taken from the
 * ScopedHostIdentity in force at construction.
 */
#include <gtest/gtest.h>

#include "platform/iplug/IPluginBase.h"
#include "tests/platform/TestPlug.h"

namespace {

struct PluginBaseTest : ::testing::Test {
  TestPlug plug{iplug::InstanceInfo{}};
};

TEST_F(PluginBaseTest, ParameterAccessIsBoundsChecked) {
  EXPECT_EQ(plug.NParams(), TestPlug::kNumParams);
  EXPECT_NE(plug.GetParam(0), nullptr);
  EXPECT_EQ(plug.GetParam(-1), nullptr);
  EXPECT_EQ(plug.GetParam(TestPlug::kNumParams), nullptr);
  EXPECT_EQ(plug.GetPluginVersionStr(), "1.2.3");
}

TEST_F(PluginBaseTest, DefaultPresetFillsTheFirstFreeSlotsAndKeepsTheValues) {
  ASSERT_EQ(plug.NPresets(), 4);
  plug.GetParam(1)->Set(20.0);
  // A null name gives the name "Empty". The count says how many free slots to fill.
  plug.MakeDefaultPreset(nullptr, 1);
  plug.MakeDefaultPreset("Named", 2);
  EXPECT_EQ(plug.GetParam(1)->Value(), 20.0);
  const char* names[] = {"Empty", "Named", "Named"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(plug.GetPreset(i)->mInitialized);
    EXPECT_EQ(plug.GetPreset(i)->mName, names[i]);
    // Each slot holds the same 12-byte serialised state.
    EXPECT_EQ(plug.GetPreset(i)->mChunk.Size(), 12);
  }
  EXPECT_FALSE(plug.GetPreset(3)->mInitialized);
  // A request for five fills only the one slot left.
  plug.MakeDefaultPreset(nullptr, 5);  // only one slot left
  EXPECT_TRUE(plug.GetPreset(3)->mInitialized);
  plug.MakeDefaultPreset(nullptr, 1);  // none left: nothing happens
  EXPECT_EQ(plug.NPresets(), 4);
  EXPECT_EQ(plug.GetPreset(4), nullptr);
}

TEST_F(PluginBaseTest, PruneKeepsOnlyInitialisedSlots) {
  plug.MakeDefaultPreset(nullptr, 1);
  plug.PruneUninitializedPresets();
  ASSERT_EQ(plug.NPresets(), 1);
  EXPECT_EQ(plug.GetPreset(0)->mName, "Empty");
  // Pruning twice changes nothing.
  plug.PruneUninitializedPresets();
  EXPECT_EQ(plug.NPresets(), 1);
}

TEST_F(PluginBaseTest, RestoreByNameAppliesTheStoredStateThenRefreshes) {
  plug.GetParam(1)->Set(42.0);
  plug.MakeDefaultPreset("Stored", 1);
  plug.GetParam(1)->Set(7.0);
  EXPECT_FALSE(plug.RestorePreset("Missing"));
  EXPECT_FALSE(plug.RestorePreset(3));  // not initialised
  // A failed restore does not call the restore hook.
  EXPECT_EQ(plug.restores.load(), 0);
  EXPECT_TRUE(plug.RestorePreset("Stored"));
  EXPECT_EQ(plug.GetParam(1)->Value(), 42.0);
  EXPECT_EQ(plug.restores.load(), 1);
}

TEST(PluginBaseHost, HostIdentityIsFixedAtConstruction) {
  {
    TestPlug plain{iplug::InstanceInfo{}};
    EXPECT_EQ(plain.GetHost(), iplug::kHostUnknown);
    EXPECT_EQ(plain.GetHostName(), "");
  }
  // The identity applies to plug-ins constructed while it is in scope. A name that is not
  // recognised maps to kHostUnknown.
  iplug::ScopedHostIdentity logic("Logic Pro X", 10);
  TestPlug inLogic{iplug::InstanceInfo{}};
  EXPECT_EQ(inLogic.GetHost(), iplug::kHostLogic);
  EXPECT_EQ(inLogic.GetHostVersion(), 10);
  {
    iplug::ScopedHostIdentity other("Some DAW");
    TestPlug inOther{iplug::InstanceInfo{}};
    EXPECT_EQ(inOther.GetHost(), iplug::kHostUnknown);
  }
  TestPlug again{iplug::InstanceInfo{}};  // the outer identity is back
  EXPECT_EQ(again.GetHost(), iplug::kHostLogic);
}

}  // namespace
