#pragma once

// A small plug-in for testing the platform layer on its own: three parameters, four program
// slots, a state chunk holding the parameter values, and a record of the hooks it saw.

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/iplug/MakePlug.h"

struct TestPlugOptions {
  // Read by the next construction on any thread.
  static inline std::atomic<bool> throwInConstructor{false};
  static inline std::atomic<int> defaultPresetsInConstructor{0};
  static inline std::atomic<bool> throwInReset{false};
};

class TestPlug : public iplug::IPlugFormat {
 public:
  static constexpr int kNumParams = 3;  // 0 mode (enum of 2), 1 width (2..100 m), 2 mix (%)
  static iplug::Config MakeConfig();

  explicit TestPlug(const iplug::InstanceInfo& info);

  using iplug::IPlugFormat::OnParamChange;
  void OnParamChange(int paramIdx) override;
  void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override;
  bool SerializeState(iplug::IByteChunk& chunk) const override;
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
  void OnRestoreState() override { ++restores; }
  void OnIdle() override { ++idles; }
  void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) override;
  bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* pData) override;
  void OnReset() override {
    ++resets;
    if (TestPlugOptions::throwInReset.load()) throw std::runtime_error("reset failed");
  }

  struct Event {
    std::string what;  // "change", "changeUI", "toPage", "message"
    int index;
    double value;
    std::thread::id thread;
  };
  std::vector<Event> Events() const;
  void ClearEvents();

  std::atomic<int> restores{0};
  std::atomic<int> idles{0};
  std::atomic<int> resets{0};

 private:
  void Add(const Event& e);
  mutable std::mutex mMutex;
  std::vector<Event> mEvents;
};
