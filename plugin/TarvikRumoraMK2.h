#pragma once

#include "platform/iplug/IPlugFormat.h"
#include "plugin/ParameterTable.h"

// The room-simulation reverb plug-in: one object per plug-in instance, created through
// iplug::MakePlug by every format's factory.
class TarvikRumoraMK2 : public iplug::IPlugFormat {
 public:
  // Host's thread, under the process-wide construction lock.
  explicit TarvikRumoraMK2(const iplug::InstanceInfo& info);
  ~TarvikRumoraMK2() override;

  using iplug::IPlugFormat::OnParamChange;

 private:
  // Defines the 47 parameters from kParameterTable; each takes its default value.
  void InitParameters();
};
