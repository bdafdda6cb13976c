#pragma once

// The project's own minimal host: plays the part of a DAW for tests and command-line tools. It
// creates a plug-in through iplug::MakePlug, sets the sample rate, block size and channel
// connections, calls OnReset and ProcessBlock with two writable input buffers, automates
// parameters from whichever thread calls it, ticks the 50 ms timer, opens the editor on a web
// view, saves and restores the plug-in's state as a VST3-style host does, and records what the
// plug-in tells its host (with the calling thread).
//
// The thread that creates the host is the plug-in's main thread: ticking the timer, the editor
// window and everything the page sends belong on it. The real timer (StartTimer) ticks on a
// thread of its own and is meant for runs without an open editor.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/iplug/IWebView.h"
#include "platform/iplug/MakePlug.h"
#include "platform/iplug/Timer.h"

struct HostNotification {
  enum class Kind { kParamChange, kBeginGesture, kEndGesture, kEditorResize };
  Kind kind = Kind::kParamChange;
  int paramIdx = -1;   // parameter notifications
  double value = 0.0;  // normalised value of a parameter change
  int width = 0;       // editor resize
  int height = 0;
  std::thread::id thread;  // the thread that told the host
};

class OfflineHost : public iplug::IHostCallbacks {
 public:
  using Factory = iplug::Plugin* (*)(void* memory);

  struct Options {
    std::string hostName = "OfflineHost";  // "Logic" makes the plug-in see Logic
    int hostVersion = 0;
    double sampleRate = 44100.0;
    int blockSize = 512;
    int nInputs = 2;
    int nOutputs = 2;
    // How the editor's web view behaves (script holding, page loads, start-ups).
    iplug::EWebViewPlatform editorPlatform = iplug::EWebViewPlatform::kMacOS;
  };

  // Creates the plug-in (on the calling thread) and sets rate, block size and connections;
  // OnReset is not called yet. A constructor that throws leaves Plugin() null and the message
  // in ConstructionError().
  explicit OfflineHost(Factory make = &iplug::MakePlug) : OfflineHost(make, Options{}) {}
  OfflineHost(Factory make, const Options& options);
  ~OfflineHost() override;
  OfflineHost(const OfflineHost&) = delete;
  OfflineHost& operator=(const OfflineHost&) = delete;

  iplug::Plugin* Plugin() const { return mPlug.get(); }
  template <class T>
  T* PluginAs() const {
    return dynamic_cast<T*>(mPlug.get());
  }
  const std::string& ConstructionError() const { return mConstructionError; }

  // ---- processing set-up (no plug-in hook is called) ----
  void SetSampleRate(double sampleRate);
  // Also sizes the host's buffers, so blocks up to this length allocate nothing.
  void SetBlockSize(int blockSize);
  void SetConnections(int nInputs, int nOutputs);
  // OnReset on the calling thread.
  void Reset();

  // ---- processing (the calling thread is the audio thread) ----
  // Copies the connected input channels (inputs[c], nFrames samples each; inputs may be null
  // when nothing is connected) into the host's two input buffers and zero-fills unconnected
  // ones, applies queued automation, then calls ProcessBlock. A block longer than the block
  // size grows the buffers first.
  void ProcessBlock(const double* const* inputs, int nFrames);
  // The output buffers of the last block (MaxNChannels(kOutput) of them).
  const double* Output(int channel) const;
  // The input buffers as the plug-in left them after the last block.
  const double* Input(int channel) const;

  // ---- host automation ----
  // On the calling thread: the value is stored and OnParamChange runs there.
  void AutomateParameter(int paramIdx, double normalizedValue, int sampleOffset = 0);
  // Delivered on the audio thread at the start of the next ProcessBlock, before the block.
  void QueueAutomation(int paramIdx, double normalizedValue);

  // ---- timer ----
  // One tick on the calling thread (host parameter changes to the page, then OnIdle).
  void TickTimer();
  // A real timer thread ticking every 50 ms until StopTimer or destruction.
  void StartTimer();
  void StopTimer();

  // ---- editor (main thread) ----
  // Opens the editor window on the web view (which must outlive it); the page is loaded into it.
  void OpenEditor(iplug::IWebView* webView);
  void CloseEditor();

  // ---- state, as a VST3-style host keeps it in its project (calling thread) ----
  // The component's state: the plug-in's block followed by the 32-bit bypass flag. Empty when
  // the plug-in gave none.
  std::vector<uint8_t> SaveState();
  // Hands saved state back; true when the plug-in read it and the bypass flag was found after
  // its block (the flag is then taken over and OnRestoreState has run).
  bool RestoreState(const std::vector<uint8_t>& state);
  bool Bypassed() const { return mBypassed; }
  void SetBypassed(bool bypassed) { mBypassed = bypassed; }

  // ---- what the host was told ----
  std::vector<HostNotification> Notifications() const;
  std::vector<HostNotification> ParamChangeNotifications() const;
  void ClearNotifications();
  int TailSize() const;

  // iplug::IHostCallbacks (any thread)
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
  void BeginInformHostOfParamChange(int paramIdx) override;
  void EndInformHostOfParamChange(int paramIdx) override;
  bool EditorResize(int width, int height) override;

 private:
  struct Automation {
    int paramIdx;
    double value;
  };
  void Record(const HostNotification& n);
  void EnsureCapacity(int nFrames);

  std::unique_ptr<iplug::Plugin> mPlug;
  std::string mConstructionError;
  int mBlockSize = 0;
  std::vector<double> mInputs[2];
  std::vector<double> mOutputs[2];
  double* mInputPtrs[2] = {nullptr, nullptr};
  double* mOutputPtrs[2] = {nullptr, nullptr};

  std::mutex mAutomationMutex;
  std::vector<Automation> mQueuedAutomation;  // guarded by mAutomationMutex
  std::vector<Automation> mDueAutomation;     // audio thread only

  mutable std::mutex mNotificationMutex;
  std::vector<HostNotification> mNotifications;  // guarded by mNotificationMutex

  std::unique_ptr<iplug::Timer> mTimer;
  bool mBypassed = false;
};
