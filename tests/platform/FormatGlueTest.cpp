/*
 * Checks the format glue that hosts use to reach a plug-in. For Audio Unit, the factory only
 * allocates a block, Open constructs the plug-in in that block's storage, and the dispatcher
 * routes selectors to parameter and reset calls. For VST3, a reference-counted factory is shared
 * among callers, rebuilt after the last release, and its createInstance turns exceptions into
 * result codes. For AAX, a Config and a table of type IDs become an effect description. AUInstance
 * closes each block it obtains, so every Audio Unit test ends with Close.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/formats/AAXDescription.h"
#include "platform/formats/AudioUnitEntry.h"
#include "platform/formats/Vst3Factory.h"
#include "tests/platform/TestPlug.h"

namespace {

using iplug::AUInstanceBlock;
using iplug::IPlugAU;

// Owns one factory-made block for a test and closes it on destruction, whether or not Open was
// ever called.
struct AUInstance {
  AUInstanceBlock* block = nullptr;
  explicit AUInstance() {
    auto* iface = IPlugAU::Factory<TestPlug>();
    // The factory's interface pointer is the start of the block, so the cast gives access to
    // mPlug, mStorage and the reserved fields.
    block = reinterpret_cast<AUInstanceBlock*>(iface);
  }
  ~AUInstance() {
    if (block) block->mInterface.Close(block);
  }
};

TEST(AudioUnitGlue, FactoryAllocatesButDoesNotConstruct) {
  AUInstance au;
  ASSERT_NE(au.block, nullptr);
  EXPECT_EQ(au.block->mPlug, nullptr);
  EXPECT_EQ(au.block->mInterface.reserved, nullptr);
  EXPECT_EQ(au.block->mReserved[0], nullptr);
  EXPECT_EQ(au.block->mReserved[1], nullptr);
  // The plug-in is later built with placement in mStorage, so the storage must meet TestPlug's
  // alignment.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(au.block->mStorage) % alignof(TestPlug), 0u);
}

TEST(AudioUnitGlue, OpenConstructsRecordsTheInstanceAndPrunesFreeSlots) {
  // The constructor fills this many of the preset slots. After Open, NPresets equals the filled
  // count, which shows that the empty slots were pruned.
  for (int filled : {0, 1, 2}) {
    SCOPED_TRACE(filled);
    TestPlugOptions::defaultPresetsInConstructor = filled;
    AUInstance au;
    int instanceTag = 0;
    EXPECT_EQ(au.block->mInterface.Open(au.block, &instanceTag), iplug::kNoErr);
    // The option is static, so it is cleared right after Open, before any later construction could
    // see it.
    TestPlugOptions::defaultPresetsInConstructor = 0;
    ASSERT_NE(au.block->mPlug, nullptr);
    EXPECT_EQ(static_cast<void*>(au.block->mPlug), au.block->mStorage);
    // Open records the caller's instance-tag pointer as the format instance.
    EXPECT_EQ(au.block->mPlug->GetFormatInstance(), &instanceTag);
    ASSERT_EQ(au.block->mPlug->NPresets(), filled);
    for (int i = 0; i < filled; ++i) EXPECT_EQ(au.block->mPlug->GetPreset(i)->mName, "Empty");
  }
}

TEST(AudioUnitGlue, OpenReportsAThrowingConstructorAsAnError) {
  AUInstance au;
  TestPlugOptions::throwInConstructor = true;
  EXPECT_EQ(au.block->mInterface.Open(au.block, nullptr), iplug::kInternalFailure);
  TestPlugOptions::throwInConstructor = false;
  EXPECT_EQ(au.block->mPlug, nullptr);
  // try_lock succeeds only if Open let go of the construction mutex on the throwing path. The
  // unlock below hands it back.
  EXPECT_EQ(iplug::ConstructionMutex().try_lock(), true);  // the lock was released
  iplug::ConstructionMutex().unlock();
}

TEST(AudioUnitGlue, LookupAnswersSelectorsOneToEighteenOnly) {
  for (int s = -3; s <= 25; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(IPlugAU::Lookup(int16_t(s)) != nullptr, s >= 1 && s <= 18);
  }
}

TEST(AudioUnitGlue, DispatcherRunsParameterAndResetSelectors) {
  AUInstance au;
  ASSERT_EQ(au.block->mInterface.Open(au.block, nullptr), iplug::kNoErr);
  auto* plug = static_cast<TestPlug*>(au.block->mPlug);

  iplug::AUSetParameterArgs set{1, 20.0f, 0};
  iplug::ComponentParameters call{0, 0, 7, &set};
  // Selector 7 carries AUSetParameterArgs; parameter 1 is set to 20.0.
  EXPECT_EQ(IPlugAU::IPlugAUEntry(&call, au.block), iplug::kNoErr);
  EXPECT_DOUBLE_EQ(plug->GetParam(1)->Value(), 20.0);

  float value = 0.0f;
  iplug::AUGetParameterArgs get{1, &value};
  call = {0, 0, 6, &get};
  EXPECT_EQ(IPlugAU::IPlugAUEntry(&call, au.block), iplug::kNoErr);
  EXPECT_FLOAT_EQ(value, 20.0f);

  get.paramID = 99;
  // An unknown parameter ID gives an error code instead of a value.
  EXPECT_EQ(IPlugAU::IPlugAUEntry(&call, au.block), iplug::kInvalidParameterError);

  call = {0, 0, 9, nullptr};
  EXPECT_EQ(IPlugAU::IPlugAUEntry(&call, au.block), iplug::kNoErr);
  EXPECT_EQ(plug->resets.load(), 1);

  TestPlugOptions::throwInReset = true;  // a throwing hook becomes an error code
  EXPECT_EQ(IPlugAU::IPlugAUEntry(&call, au.block), iplug::kInternalFailure);
  TestPlugOptions::throwInReset = false;

  call = {0, 0, 19, nullptr};
  EXPECT_EQ(IPlugAU::IPlugAUEntry(&call, au.block), iplug::kBadComponentSelector);
  // A null call block is refused the same way as an out-of-range selector.
  EXPECT_EQ(IPlugAU::IPlugAUEntry(nullptr, au.block), iplug::kBadComponentSelector);
}

iplug::vst3::PluginFactory* BuildTestFactory() {
  auto factory = std::make_unique<iplug::vst3::PluginFactory>(
      iplug::vst3::PFactoryInfo{"Maker", "url", "mail", 16});
  iplug::vst3::PClassInfo2 info;
  info.cid = {{1, 2, 3, 4}};
  info.name = "TestPlug";
  // Each class registers a creator lambda. This one builds the plug-in through MakePlug and hands
  // it back untyped.
  factory->registerClass(info, [] { return static_cast<void*>(iplug::MakePlug(nullptr)); });
  // The caller takes the factory with one reference; AcquireFactory keeps and shares it from then
  // on.
  return factory.release();
}

iplug::vst3::PluginFactory* BuildThrowing() {
  throw std::runtime_error("no factory");
}

TEST(Vst3Glue, FactoryIsSharedByReferenceAndRebuiltAfterTheLastRelease) {
  // A builder that throws yields nullptr and caches nothing: the next acquire builds a factory
  // that starts at one reference.
  EXPECT_EQ(iplug::vst3::AcquireFactory(&BuildThrowing), nullptr);
  auto* first = iplug::vst3::AcquireFactory(&BuildTestFactory);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->RefCount(), 1u);
  auto* second = iplug::vst3::AcquireFactory(&BuildTestFactory);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->RefCount(), 2u);
  // release returns the count that remains. At zero the shared factory is dropped, so the acquire
  // below builds a new one.
  EXPECT_EQ(first->release(), 1u);
  EXPECT_EQ(first->release(), 0u);
  auto* rebuilt = iplug::vst3::AcquireFactory(&BuildTestFactory);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->RefCount(), 1u);
  rebuilt->release();
}

TEST(Vst3Glue, CreateInstanceNeverLetsAnExceptionOut) {
  auto* factory = iplug::vst3::AcquireFactory(&BuildTestFactory);
  // obj starts non-null so that the test can see a failing call clear it.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->createInstance({{9, 9, 9, 9}}, &obj), iplug::vst3::kResultFalse);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(factory->createInstance({{1, 2, 3, 4}}, &obj), iplug::vst3::kResultOk);
  ASSERT_NE(obj, nullptr);
  delete static_cast<iplug::Plugin*>(obj);
  TestPlugOptions::throwInConstructor = true;
  EXPECT_EQ(factory->createInstance({{1, 2, 3, 4}}, &obj), iplug::vst3::kInternalError);
  TestPlugOptions::throwInConstructor = false;
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(factory->createInstance({{1, 2, 3, 4}}, nullptr), iplug::vst3::kInvalidArgument);
  iplug::vst3::PClassInfo2 info;
  // Only one class is registered, so index 1 and negative indices are both rejected.
  EXPECT_EQ(factory->getClassInfo2(1, &info), iplug::vst3::kInvalidArgument);
  EXPECT_EQ(factory->getClassInfo2(-1, &info), iplug::vst3::kInvalidArgument);
  factory->release();
}

TEST(Vst3Glue, ClassIDText) {
  // Each of the four 32-bit words prints as eight uppercase hex digits with leading zeros, e.g.
  // 0xde4f4e becomes 00DE4F4E and 1 becomes 00000001.
  EXPECT_EQ((iplug::vst3::FUID{{0xf2aee70d, 0xde4f4e, 1, 0xABCDEF01}}).ToString(),
            "F2AEE70D00DE4F4E00000001ABCDEF01");
}

TEST(AAXGlue, OneComponentPerChannelConfigurationWithTypeIDs) {
  iplug::Config config = TestPlug::MakeConfig();
  // The newline splits the name into two effect names, and the package names match them.
  config.pluginName = "Line One\nLine Two";
  config.channelIOStr = "1-1 1-2 2-2 3-3 2-1";
  // Type IDs are given only for 1-1, 2-2 and 3-3.
  const iplug::aax::TypeIDs ids[] = {{1, 1, 11, 21}, {2, 2, 13, 23}, {3, 3, 14, 24}};
  const auto desc = iplug::aax::DescribeEffect(config, "com.maker.aax.test", 0, ids);
  EXPECT_EQ(desc.effectNames, (std::vector<std::string>{"Line One", "Line Two"}));
  EXPECT_EQ(desc.packageNames, desc.effectNames);
  EXPECT_EQ(desc.effectID, "com.maker.aax.test");
  EXPECT_EQ(desc.manufacturerName, "Maker");
  EXPECT_EQ(desc.packageVersion, 0x10203u);
  EXPECT_EQ(desc.manufacturerID, iplug::FourCC("Mkr1"));
  EXPECT_EQ(desc.productID, iplug::FourCC("tPlg"));
  // 1-2 and 2-1 have no type IDs, 3-3 no stem format.
  ASSERT_EQ(desc.components.size(), 2u);
  EXPECT_EQ(desc.components[0].inputStem, iplug::aax::kStemFormatMono);
  EXPECT_EQ(desc.components[0].nativeTypeID, 11u);
  EXPECT_EQ(desc.components[1].outputStem, iplug::aax::kStemFormatStereo);
  EXPECT_EQ(desc.components[1].audioSuiteTypeID, 23u);
}

}  // namespace
