#pragma once

// The plug-in's entry points per format. Each creates the plug-in through iplug::MakePlug and
// lets no exception reach the host.

#include "platform/formats/AAXDescription.h"
#include "platform/formats/AudioUnitEntry.h"
#include "platform/formats/Vst3Factory.h"

extern "C" {
// Audio Unit: the component entry forwards to the framework's dispatcher.
iplug::OSStatus TarvikRumoraMK2_Entry(iplug::ComponentParameters* params, void* instance);
// Audio Unit: a block with the plug-in interface record and storage for one plug-in object
// (not constructed until Open); nullptr when out of memory.
iplug::AudioComponentPlugInInterface* TarvikRumoraMK2_Factory(const void* description);
// VST3: the process's factory, with one more reference on every call after the first.
iplug::vst3::PluginFactory* GetPluginFactory();
}

// VST3 class identifier of the plug-in.
iplug::vst3::FUID TarvikRumoraMK2_ClassID();

// AAX: the effect description built from the configuration.
iplug::aax::EffectDescription TarvikRumoraMK2_DescribeAAXEffect();
