#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: the editor delegate that shows the editor page in a web view,
// and the bridge between page and plug-in.
//
// Page to plug-in: the web view hands each message object from the page, as JSON text, to
// OnMessageFromWebView, which dispatches it by its "msg" kind. Plug-in to page: each sender
// formats one call of a page function (SPVFD, SAMFD, SCVFD, SCMFD, SMMFD) and hands it to the web
// view. The page's ready report ("JSREADY") starts the editor: the parameter list, then the
// plug-in's OnUIOpen.
//
// Threads: the web view takes scripts only on the main (editor) thread. A sender called on
// another thread hands nothing to the web view and neither formats, allocates nor locks: a
// parameter value is sent by the next timer tick instead, any other message is dropped (the
// plug-in sends such messages from its idle handler).
//
// Two platforms, chosen at run time:
//   kMacOS   scripts produced before the page first reports ready are held (only while an editor
//            window is open) and released after the parameter list; opening a window loads the
//            page twice; the page reports ready a second time after its load event.
//   kWindows every script goes to the web view at once; opening a window loads the page once;
//            the web view's navigation-completed event is the second start-up.

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/iplug/IEditorDelegate.h"
#include "platform/iplug/IPluginBase.h"
#include "platform/iplug/IWebView.h"

namespace iplug {

enum class EWebViewPlatform { kMacOS, kWindows };

class WebViewEditorDelegate : public IEditorDelegate {
 public:
  // Longest script handed to the web view, in bytes; a longer one is dropped whole.
  static constexpr std::size_t kMaxJSStringLength = std::size_t{1} << 20;
  // Most scripts held for a page that has not reported ready (macOS); the oldest go first.
  static constexpr std::size_t kMaxQueuedScripts = 4096;

  // plugin: the parameters the page shows (the plug-in this delegate belongs to). The
  // constructing thread is the main thread.
  explicit WebViewEditorDelegate(const IPluginBase& plugin);
  ~WebViewEditorDelegate() override = default;

  // ---- set-up by the host or format (before the editor opens) ----
  void SetWebViewPlatform(EWebViewPlatform platform) { mPlatform.store(platform); }
  EWebViewPlatform GetWebViewPlatform() const { return mPlatform.load(); }
  // The thread the web view lives on (the host's main thread).
  void SetMainThread(std::thread::id thread) { mMainThread.store(thread); }
  // Any thread, allocation-free.
  bool IsMainThread() const { return mMainThread.load() == std::this_thread::get_id(); }
  // The editor-initialisation function, run each time a web view becomes ready.
  void SetEditorInitFunc(std::function<void()> func) { mEditorInitFunc = std::move(func); }

  // ---- editor window (main thread) ----
  // Attaches the web view (null: nothing happens) and runs the editor-initialisation function:
  // once (Windows) or twice, the second load replacing the first (macOS).
  void OpenWindow(IWebView* webView);
  // Detaches the web view, drops held scripts, then OnUIClose.
  void CloseWindow();
  bool IsEditorOpen() const { return mWebView.load() != nullptr; }
  // Runs the editor-initialisation function (called when the web view reports it is ready).
  virtual void OnWebViewReady();
  // The web view finished a navigation (its document loaded). Windows: a successful one starts
  // the editor (OnWebContentLoaded); macOS: prints a line and waits for the page's ready report.
  void OnNavigationCompleted(bool success);

  // ---- the web view (main thread; nothing reaches it while no window is open) ----
  void LoadHTML(const char* html);
  void EvaluateJavaScript(const char* script);
  void EnableScroll(bool enable);
  bool GetScrollEnabled() const { return mScrollEnabled.load(); }

  // ---- senders (see the thread rule above) ----
  // "SPVFD(idx, value)"; a plain value (normalized false) is constrained like a stored value,
  // then normalised.
  void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) override;
  // "SAMFD(tag, size, "base64")" where size is 4 * ceil(dataSize / 3) + 1.
  void SendArbitraryMsgFromDelegate(int msgTag, int dataSize, const void* pData) override;
  void SendControlValueFromDelegate(int ctrlTag, double normalizedValue) override;
  void SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize,
                                  const void* pData) override;
  void SendMidiMsgFromDelegate(const IMidiMsg& msg) override;
  // The value as compact JSON text (JSONText) with message tag -1.
  void SendJSONFromDelegate(const nlohmann::json& value);

  // ---- holding (macOS) ----
  // Hands the script to the web view once the page has reported ready; before that holds a copy
  // while an editor window is open, and drops it otherwise (the start-up after the ready report
  // sends the full state).
  void QueueJavaScript(const char* script);
  // Hands every held script to the web view, oldest first.
  void FlushJavaScriptQueue();
  std::size_t QueuedScriptCount() const;

  // ---- from the page (main thread) ----
  // One message object as JSON text. Malformed messages are ignored; nothing is thrown.
  virtual void OnMessageFromWebView(const char* json);
  // The start-up of an editor page: marks the page ready, sends the parameter list, releases
  // the held scripts (macOS), then OnUIOpen.
  virtual void OnWebContentLoaded();

  static IKeyPress ConvertToIKeyPress(unsigned keyCode, const std::string& utf8, bool shift,
                                      bool ctrl, bool alt);

  // The parameter list the page builds its controls from (message tag -1):
  // {"id":"params","params":[...]} holding, for every parameter in index order, its description
  // (IParam::GetJSON) parsed, so that numbers take the JSON writer's shortest form. Throws the
  // JSON library's exceptions when a description cannot be read.
  nlohmann::json ParameterListJSON() const;
  // value as compact JSON text, as the page receives it: no blanks, keys in ascending byte
  // order, non-ASCII characters as raw UTF-8 and invalid UTF-8 bytes replaced by U+FFFD.
  // Empty when the value cannot be written.
  static std::string JSONText(const nlohmann::json& value);

 private:
  // The single exit of every sender (main thread): drops an over-long script, else queues
  // (macOS) or evaluates (Windows) it.
  void HandOver(const std::string& script);
  void Dispatch(const nlohmann::json& message);
  void RunEditorInitFunc();

  const IPluginBase& mPlugin;
  std::function<void()> mEditorInitFunc;
  std::atomic<EWebViewPlatform> mPlatform{EWebViewPlatform::kMacOS};
  std::atomic<std::thread::id> mMainThread;
  // The audio thread reads it: it must take no lock.
  static_assert(std::atomic<std::thread::id>::is_always_lock_free);
  std::atomic<IWebView*> mWebView{nullptr};  // set and used on the main thread
  std::atomic<bool> mScrollEnabled{true};
  // The page of this instance has reported ready at least once; never cleared.
  bool mPageReady = false;            // guarded by mScriptQueueMutex
  std::deque<std::string> mScriptQueue;  // guarded by mScriptQueueMutex
  // Held while mPageReady is tested or set, while the queue changes and during every hand-over
  // of a script to the web view (macOS). Only ever taken on the main thread.
  mutable std::mutex mScriptQueueMutex;
};

}  // namespace iplug
