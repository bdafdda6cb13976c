#pragma once

// tarvik-webhost: the editor's end-to-end host. It runs the real plug-in in an OfflineHost, with
// a main loop that ticks the 50 ms timer, an optional audio thread that feeds a sine at a
// commanded level, and the editor in a PipeWebView: a real browser at the other end of a
// LineChannel, whose driver also sends the commands below.
//
// Commands: {"t":"cmd","id":n,"op":name,...} gets {"t":"reply","id":n,"ok":bool,...}:
//   getParam {idx}           plain and normalised value and name of one parameter
//   getParams                every parameter's plain value, in index order
//   automate {idx, plain | normalized}
//                            a change by the host: on the audio thread when audio runs, else on
//                            the main thread
//   openEditor {flavour: "macOS" | "Windows"}, closeEditor
//   setLevel {level}         starts the audio thread (once) and sets the sine's peak level
//   listSettings             every file under the settings folder (relative paths)
//   readPrefs                the text of preferences.json, or null
//   postedKeys               the messages the editor posted to the host's window
//   resizeCalls              the editor sizes the plug-in asked the host for
//   saveState, restoreState {state}
//                            the state as the host keeps it (base64)
//   quit
// At start the host sends {"t":"hello", "settingsFolder", "decimalPoint"}.

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/OfflineHost.h"
#include "platform/host/RecordingHostWindow.h"
#include "platform/webview/LineChannel.h"
#include "platform/webview/PipeWebView.h"

class WebHost : public OfflineHost {
 public:
  static constexpr double kSampleRate = 48000.0;
  static constexpr int kBlockSize = 512;
  static constexpr double kSineHz = 440.0;

  explicit WebHost(int fd);
  ~WebHost() override;

  // The main loop: commands and the driver's messages, and the timer every 50 ms. Returns the
  // process's exit status once told to quit or when the driver has gone.
  int Run();

  // The plug-in asked for a new editor size: the window (and so the web view) takes it.
  bool EditorResize(int width, int height) override;

 private:
  nlohmann::json Command(const nlohmann::json& command);
  void OpenEditorWindow(iplug::EWebViewPlatform platform);
  void CloseEditorWindow();
  void StartAudio();
  void StopAudio();
  void AudioLoop();

  LineChannel mChannel;
  RecordingHostWindow mWindow;
  std::unique_ptr<PipeWebView> mView;
  bool mQuit = false;

  std::thread mAudioThread;
  std::atomic<bool> mAudioRunning{false};
  std::atomic<double> mLevel{0.0};
};
