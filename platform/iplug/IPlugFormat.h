#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: the format API base a plug-in class derives from. It joins
// the plug-in API (parameters, programs, editor delegate, host paths, timer) with the audio
// processor. The format glue in platform/formats and OfflineHost drive a plug-in through it.

#include "platform/iplug/IPlugAPIBase.h"
#include "platform/iplug/IPlugProcessor.h"

namespace iplug {

class IPlugFormat : public IPlugAPIBase, public IPlugProcessor {
 public:
  IPlugFormat(const InstanceInfo& info, const Config& config)
      : IPlugAPIBase(config), IPlugProcessor(config), mInstanceInfo(info) {}
  ~IPlugFormat() override = default;

  const InstanceInfo& GetInstanceInfo() const { return mInstanceInfo; }

 private:
  InstanceInfo mInstanceInfo;
};

}  // namespace iplug
