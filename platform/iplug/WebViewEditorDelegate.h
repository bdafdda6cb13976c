#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: the editor delegate that shows the editor page in a web view.
// Opening the editor attaches a web view and runs the editor-initialisation function the
// plug-in registered. Calls made while no web view is attached are kept: the scroll setting is
// applied when a view attaches, the last page text and the scripts are recorded (most recent
// kMaxRecordedScripts) so that tests can read them.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/iplug/IEditorDelegate.h"
#include "platform/iplug/IWebViewImpl.h"

namespace iplug {

class WebViewEditorDelegate : public IEditorDelegate {
 public:
  static constexpr size_t kMaxRecordedScripts = 4096;

  WebViewEditorDelegate() = default;
  ~WebViewEditorDelegate() override = default;

  // The editor-initialisation function, run each time a web view becomes ready.
  void SetEditorInitFunc(std::function<void()> func) { mEditorInitFunc = std::move(func); }

  // Main thread. Attaches the view and runs the editor-initialisation function.
  void OpenWindow(IWebViewImpl* webView);
  // Main thread. Detaches the view, then OnUIClose.
  void CloseWindow();
  bool IsEditorOpen() const;
  // Runs the editor-initialisation function (called when the web view reports it is ready).
  virtual void OnWebViewReady();

  // ---- web view calls ----
  void LoadHTML(const char* html);
  void EvaluateJavaScript(const char* script);
  void EnableScroll(bool enable);
  bool GetScrollEnabled() const;

  // ---- from the page (the editor bridge implements them) ----
  // A message object from the page as JSON text.
  virtual void OnMessageFromWebView(const char* json) { (void)json; }
  // The page's ready report.
  virtual void OnWebContentLoaded() {}

  // ---- what was sent while no web view was attached ----
  std::vector<std::string> TakeRecordedScripts();
  std::string GetRecordedHTML() const;

 private:
  std::function<void()> mEditorInitFunc;
  mutable std::mutex mMutex;  // guards the members below; scripts may come from any thread
  IWebViewImpl* mWebView = nullptr;
  bool mScrollEnabled = true;
  std::string mRecordedHTML;
  std::deque<std::string> mRecordedScripts;
};

}  // namespace iplug
