/*
 * Keeps one process-wide factory, built on first acquisition and shared by reference count.
 * Release deletes it at zero and clears the global. One mutex serialises the global pointer and
 * all counts. The factory lists registered classes and creates instances by class ID.
 */
#include "platform/formats/Vst3Factory.h"

#include <cstdio>
#include <mutex>

namespace iplug::vst3 {

namespace {
// Guards the process's factory pointer and every factory's reference count.
std::mutex& FactoryMutex() {
  static std::mutex mutex;
  return mutex;
}
PluginFactory* gFactory = nullptr;
}  // namespace

std::string FUID::ToString() const {
  char text[33];
  // Each of the four words becomes eight upper-case hex digits: 32 characters plus the terminator
  // fill text.
  std::snprintf(text, sizeof(text), "%08X%08X%08X%08X", unsigned(words[0]), unsigned(words[1]),
                unsigned(words[2]), unsigned(words[3]));
  return text;
}

uint32_t PluginFactory::addRef() {
  std::lock_guard lock(FactoryMutex());
  return ++mRefCount;
}

uint32_t PluginFactory::release() {
  uint32_t count = 0;
  {
    std::lock_guard lock(FactoryMutex());
    count = --mRefCount;
    // The global is cleared under the lock, so a concurrent AcquireFactory cannot hand out a
    // factory about to be deleted; deletion itself happens after unlocking.
    if (count == 0 && gFactory == this) gFactory = nullptr;
  }
  if (count == 0) delete this;
  return count;
}

uint32_t PluginFactory::RefCount() const {
  std::lock_guard lock(FactoryMutex());
  return mRefCount;
}

tresult PluginFactory::getFactoryInfo(PFactoryInfo* info) const {
  if (info == nullptr) return kInvalidArgument;
  *info = mInfo;
  return kResultOk;
}

tresult PluginFactory::getClassInfo2(int32_t index, PClassInfo2* info) const {
  if (info == nullptr || index < 0 || index >= countClasses()) return kInvalidArgument;
  *info = mClasses[size_t(index)].info;
  return kResultOk;
}

void PluginFactory::registerClass(const PClassInfo2& info, CreateFunction create) {
  mClasses.push_back({info, create});
}

tresult PluginFactory::createInstance(const FUID& cid, void** obj) const {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  for (const auto& entry : mClasses) {
    if (!(entry.info.cid == cid)) continue;
    try {
      *obj = entry.create ? entry.create() : nullptr;
    } catch (...) {
      *obj = nullptr;
    }
    // A matching class whose creator is missing, returns null or throws gives kInternalError; only
    // the first match is tried.
    return *obj != nullptr ? kResultOk : kInternalError;
  }
  return kResultFalse;
}

PluginFactory* AcquireFactory(PluginFactory* (*build)()) {
  std::lock_guard lock(FactoryMutex());
  if (gFactory != nullptr) {
    // The count is incremented directly because the mutex is already held; calling addRef would
    // lock the non-recursive mutex again.
    ++gFactory->mRefCount;
    return gFactory;
  }
  try {
    // Building under the lock means concurrent first calls build the factory only once.
    gFactory = build ? build() : nullptr;
  } catch (...) {
    gFactory = nullptr;
  }
  return gFactory;
}

}  // namespace iplug::vst3
