#include "plugin/TarvikRumoraMK2.h"

#include "plugin/TarvikRumoraMK2_Config.h"

TarvikRumoraMK2::TarvikRumoraMK2(const iplug::InstanceInfo& info)
    : iplug::IPlugFormat(info, kConfig) {
  InitParameters();
  initEngineFromParameters();
}

TarvikRumoraMK2::~TarvikRumoraMK2() = default;
