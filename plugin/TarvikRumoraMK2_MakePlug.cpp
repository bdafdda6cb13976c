#include <new>

#include "platform/iplug/MakePlug.h"
#include "plugin/TarvikRumoraMK2.h"
#include "plugin/TarvikRumoraMK2_Config.h"

namespace iplug {

// Constructions are serialised on every platform: the constructor writes into the shared
// settings folder (preferences, factory presets).
Plugin* MakePlug(void* memory) {
  InstanceInfo info;
#ifdef __APPLE__
  info.cocoaViewFactoryClassName = kAUViewFactoryClassName;
#endif
  std::lock_guard lock(ConstructionMutex());
  if (memory != nullptr) return new (memory) TarvikRumoraMK2(info);
  return new TarvikRumoraMK2(info);
}

}  // namespace iplug
