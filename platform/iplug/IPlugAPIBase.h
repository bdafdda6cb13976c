#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: the plug-in API shared by every format. It joins the
// parameters and programs (IPluginBase) with the web-view editor delegate and carries the paths
// a parameter change takes between host, plug-in and page, the host notifications, the editor
// size and the 50 ms timer that calls OnIdle.

#include <atomic>
#include <memory>

#include "platform/iplug/IPluginBase.h"
#include "platform/iplug/WebViewEditorDelegate.h"

namespace iplug {

// What the plug-in tells its host; implemented by the format wrapper or OfflineHost.
// Each call runs on the thread that made the change.
class IHostCallbacks {
 public:
  virtual ~IHostCallbacks() = default;
  virtual void InformHostOfParamChange(int paramIdx, double normalizedValue) = 0;
  virtual void BeginInformHostOfParamChange(int paramIdx) { (void)paramIdx; }
  virtual void EndInformHostOfParamChange(int paramIdx) { (void)paramIdx; }
  // Asks the host to resize the editor window; true when it did.
  virtual bool EditorResize(int width, int height) {
    (void)width;
    (void)height;
    return false;
  }
};

class IPlugAPIBase : public IPluginBase, public WebViewEditorDelegate {
 public:
  static constexpr int kTimerIntervalMs = 50;

  explicit IPlugAPIBase(const Config& config);
  ~IPlugAPIBase() override = default;

  // The host side; null (the default) drops notifications.
  void SetHostCallbacks(IHostCallbacks* host) { mHost.store(host, std::memory_order_release); }

  // ---- changes made by the plug-in or its page (calling thread) ----
  // Stores the value, informs the host, then OnParamChange(paramIdx, kUI); an open page gets the
  // value at the next timer tick.
  void SetParameterValue(int paramIdx, double normalizedValue);
  // A change from the page: stores, informs the host, OnParamChange and OnParamChangeUI (kUI).
  void SendParameterValueFromUI(int paramIdx, double normalizedValue) override;
  void BeginInformHostOfParamChangeFromUI(int paramIdx) override;
  void EndInformHostOfParamChangeFromUI(int paramIdx) override;
  // Forwards a tagged message from the page to OnMessage.
  void SendArbitraryMsgFromUI(int msgTag, int ctrlTag = -1, int dataSize = 0,
                              const void* pData = nullptr) override;
  void SendMidiMsgFromUI(const IMidiMsg& msg) override { (void)msg; }
  // Stores the new editor size; with needsPlatformResize asks the host to resize the window
  // when the size differs. True when the size changed.
  bool EditorResizeFromUI(int width, int height, bool needsPlatformResize) override;
  int GetEditorWidth() const { return mEditorWidth.load(std::memory_order_relaxed); }
  int GetEditorHeight() const { return mEditorHeight.load(std::memory_order_relaxed); }
  // Tells the host the parameter's new normalised value (format glue, e.g. after a restore).
  void InformHostOfParamChange(int paramIdx, double normalizedValue);

  // ---- changes made by the host (host's parameter thread, may be the audio thread) ----
  // Stores the value and calls OnParamChange(paramIdx, kHost, sampleOffset); the next timer
  // tick shows the new value on the page. Allocation-free.
  void SetParameterFromHost(int paramIdx, double normalizedValue, int sampleOffset = 0);

  // ---- timer (main thread, every kTimerIntervalMs) ----
  // Sends the parameter values due on the page (changes made by the host, values the editor
  // produced off the main thread) as plain values, then calls OnIdle.
  void OnTimer();
  virtual void OnIdle() {}

 protected:
  void DeferParameterValueToTimer(int paramIdx) override;

 private:
  std::atomic<IHostCallbacks*> mHost{nullptr};
  // Per parameter: the next timer tick sends its value to the page.
  std::unique_ptr<std::atomic<bool>[]> mValueDueOnPage;
  std::atomic<int> mEditorWidth;
  std::atomic<int> mEditorHeight;
};

}  // namespace iplug
