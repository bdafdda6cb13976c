#include <mutex>
#include <new>

#include "platform/iplug/MakePlug.h"
#include "plugin/TarvikRumoraMK2.h"
#include "plugin/TarvikRumoraMK2_Config.h"

namespace iplug {

namespace {

TarvikRumoraMK2* Construct(void* memory, const InstanceInfo& info) {
  if (memory != nullptr) return new (memory) TarvikRumoraMK2(info);
  return new TarvikRumoraMK2(info);
}

}  // namespace

// Host's thread. Outside macOS, constructions are serialised by the process-wide lock: the
// constructor writes into the settings folder the instances share (preferences, factory
// presets). The Audio Unit build takes no lock; its preset files are replaced atomically.
Plugin* MakePlug(void* memory) {
  InstanceInfo info;
#ifdef __APPLE__
  info.cocoaViewFactoryClassName = kAUViewFactoryClassName;
  return Construct(memory, info);
#else
  std::lock_guard lock(ConstructionMutex());
  return Construct(memory, info);
#endif
}

}  // namespace iplug
