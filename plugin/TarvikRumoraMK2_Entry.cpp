/*
 * Exposes the plug-in to its host formats. The Audio Unit entry and factory forward to the
 * framework's dispatcher and factory template. The VST3 factory is built on demand and registers
 * one class whose instances come from MakePlug. The AAX description is derived from the shared
 * configuration. The VST3 class record is built once and reused by every factory build.
 */
#include "plugin/TarvikRumoraMK2_Entry.h"

#include <memory>

#include "platform/iplug/MakePlug.h"
#include "plugin/TarvikRumoraMK2.h"
#include "plugin/TarvikRumoraMK2_Config.h"
#include "plugin/VendorInfo.h"

iplug::OSStatus TarvikRumoraMK2_Entry(iplug::ComponentParameters* params, void* instance) {
  return iplug::IPlugAU::IPlugAUEntry(params, instance);
}

iplug::AudioComponentPlugInInterface* TarvikRumoraMK2_Factory(const void*) {
  return iplug::IPlugAU::Factory<TarvikRumoraMK2>();
}

iplug::vst3::FUID TarvikRumoraMK2_ClassID() {
  return iplug::vst3::FUID{kVST3ClassID};
}

namespace {

// Built once; when building throws, a later call tries again.
const iplug::vst3::PClassInfo2& ClassInfo() {
  static const iplug::vst3::PClassInfo2 info = [] {
    iplug::vst3::PClassInfo2 i;
    i.cid = TarvikRumoraMK2_ClassID();
    i.cardinality = kVST3Cardinality;
    i.category = kVST3Category;
    i.name = kPluginName;
    i.classFlags = kVST3ClassFlags;
    i.subCategories = kVST3SubCategories;
    i.version = kVersionText;
    i.sdkVersion = kVST3SDKVersion;
    return i;
  }();
  return info;
}

// The component: processor and edit controller are the one plug-in object.
void* CreateInstance() {
  // A null memory block makes MakePlug allocate the object with new instead of constructing it in
  // place.
  return iplug::MakePlug(nullptr);
}

iplug::vst3::PluginFactory* BuildFactory() {
  auto factory = std::make_unique<iplug::vst3::PluginFactory>(
      iplug::vst3::PFactoryInfo{kVST3FactoryVendor, kVendorURL, kVendorEmail, kVST3FactoryFlags});
  factory->registerClass(ClassInfo(), &CreateInstance);
  // Ownership of the factory passes to the caller.
  return factory.release();
}

}  // namespace

iplug::vst3::PluginFactory* GetPluginFactory() {
  return iplug::vst3::AcquireFactory(&BuildFactory);
}

iplug::aax::EffectDescription TarvikRumoraMK2_DescribeAAXEffect() {
  return iplug::aax::DescribeEffect(kConfig, kAAXEffectID, kAAXCategory, kAAXTypeIDs);
}
