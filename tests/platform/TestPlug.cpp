/*
 * Implements the small test plug-in. It has a fixed configuration, three parameters set up in the
 * constructor and a state block holding one 32-bit integer per parameter. Its event log is guarded
 * by a mutex, so hooks on any thread can append while a test reads a copy. MakePlug builds each
 * instance under the construction mutex, either in memory the caller gives or on the heap.
 */
#include "tests/platform/TestPlug.h"

#include <new>
#include <stdexcept>

iplug::Config TestPlug::MakeConfig() {
  iplug::Config c;
  c.nParams = kNumParams;
  c.nPresets = 4;
  c.channelIOStr = "1-1 1-2 2-2";
  c.pluginName = "TestPlug";
  c.productName = "TestPlug";
  c.mfrName = "Maker";
  c.vendorVersion = 0x10203;
  c.uniqueID = iplug::FourCC("tPlg");
  c.mfrID = iplug::FourCC("Mkr1");
  c.plugWidth = 400;
  c.plugHeight = 300;
  return c;
}

TestPlug::TestPlug(const iplug::InstanceInfo& info) : iplug::IPlugFormat(info, MakeConfig()) {
  // This is checked before any parameter is set up, so a test can make construction fail through
  // TestPlugOptions.
  if (TestPlugOptions::throwInConstructor.load()) throw std::runtime_error("constructor failed");
  GetParam(0)->InitEnum("Mode", 0, 2);
  GetParam(0)->SetDisplayText(0.0, "A");
  GetParam(0)->SetDisplayText(1.0, "B");
  GetParam(1)->InitDouble("Width", 5.0, 2.0, 100.0, 0.1, "m");
  GetParam(2)->InitPercentage("Mix", 50.0);
  MakeDefaultPreset(nullptr, TestPlugOptions::defaultPresetsInConstructor.load());
}

void TestPlug::Add(const Event& e) {
  std::lock_guard lock(mMutex);
  mEvents.push_back(e);
}

std::vector<TestPlug::Event> TestPlug::Events() const {
  std::lock_guard lock(mMutex);
  // Returns a copy taken under the lock, so the caller can read it while other threads keep
  // adding.
  return mEvents;
}

void TestPlug::ClearEvents() {
  std::lock_guard lock(mMutex);
  mEvents.clear();
}

void TestPlug::OnParamChange(int paramIdx) {
  Add({"change", paramIdx, GetParam(paramIdx)->Value(), std::this_thread::get_id()});
}

void TestPlug::OnParamChangeUI(int paramIdx, iplug::EParamSource source) {
  Add({"changeUI", paramIdx, double(source), std::this_thread::get_id()});
}

void TestPlug::SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) {
  Add({normalized ? "toPageNormalized" : "toPage", paramIdx, value, std::this_thread::get_id()});
}

bool TestPlug::OnMessage(int msgTag, int, int dataSize, const void*) {
  Add({"message", msgTag, double(dataSize), std::this_thread::get_id()});
  return true;
}

// The values as three little-endian 32-bit integers of thousandths.
bool TestPlug::SerializeState(iplug::IByteChunk& chunk) const {
  // Each value is scaled to thousandths and truncated by the cast, so a Width of 42.0 is stored as
  // 42000.
  for (int i = 0; i < kNumParams; ++i) chunk.PutInt32(int32_t(GetParam(i)->Value() * 1000.0));
  return chunk.Size() > 0;
}

int TestPlug::UnserializeState(const iplug::IByteChunk& chunk, int startPos) {
  int pos = startPos;
  // Reading stops at the first failed read, which GetInt32 signals with a negative position.
  // Parameters read before that keep their new values, and the negative position is returned to
  // the caller.
  for (int i = 0; i < kNumParams && pos >= 0; ++i) {
    int32_t v = 0;
    pos = chunk.GetInt32(v, pos);
    if (pos >= 0) GetParam(i)->Set(v / 1000.0);
  }
  return pos;
}

namespace iplug {

Plugin* MakePlug(void* memory) {
  InstanceInfo info;
  std::lock_guard lock(ConstructionMutex());
  // Given memory, the plug-in is placement-constructed there and its storage stays the caller's;
  // otherwise it goes on the heap.
  if (memory != nullptr) return new (memory) TestPlug(info);
  return new TestPlug(info);
}

}  // namespace iplug
