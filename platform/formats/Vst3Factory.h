#pragma once

// The project's own minimal implementation of the VST3-style plug-in factory the plug-in's
// GetPluginFactory export is written against: factory and class information, reference
// counting, and instance creation that never lets an exception reach the host.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace iplug::vst3 {

using tresult = int32_t;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kInternalError = 4;

// Class identifier from four 32-bit words.
struct FUID {
  std::array<uint32_t, 4> words{};
  bool operator==(const FUID&) const = default;
  // 32 upper-case hexadecimal digits, the words in order.
  std::string ToString() const;
};

struct PFactoryInfo {
  std::string vendor;
  std::string url;
  std::string email;
  int32_t flags = 0;
};

struct PClassInfo2 {
  FUID cid;
  int32_t cardinality = 0;
  std::string category;
  std::string name;
  uint32_t classFlags = 0;
  std::string subCategories;
  std::string vendor;
  std::string version;
  std::string sdkVersion;
};

// Creates one instance of a class; the component (processor and controller in one object).
using CreateFunction = void* (*)();

class PluginFactory {
 public:
  explicit PluginFactory(PFactoryInfo info) : mInfo(std::move(info)) {}
  // Only release() destroys a factory once it has been handed out.
  ~PluginFactory() = default;
  PluginFactory(const PluginFactory&) = delete;
  PluginFactory& operator=(const PluginFactory&) = delete;

  // Reference counting; the last release destroys the factory.
  uint32_t addRef();
  uint32_t release();
  uint32_t RefCount() const;

  tresult getFactoryInfo(PFactoryInfo* info) const;
  int32_t countClasses() const { return int32_t(mClasses.size()); }
  tresult getClassInfo2(int32_t index, PClassInfo2* info) const;
  void registerClass(const PClassInfo2& info, CreateFunction create);
  // Creates an instance of class cid into *obj; kResultFalse for an unknown class,
  // kInternalError (and *obj null) when creation failed or threw.
  tresult createInstance(const FUID& cid, void** obj) const;

 private:
  friend PluginFactory* AcquireFactory(PluginFactory* (*build)());

  struct ClassEntry {
    PClassInfo2 info;
    CreateFunction create;
  };
  PFactoryInfo mInfo;
  std::vector<ClassEntry> mClasses;
  uint32_t mRefCount = 1;  // guarded by the factory lock
};

// The process's factory: built by build() on the first call (exactly once, also when threads
// race on that call), with one more reference on every later call. After the last release the
// next call builds a new one. nullptr when build() fails or throws (nothing is leaked).
PluginFactory* AcquireFactory(PluginFactory* (*build)());

}  // namespace iplug::vst3
