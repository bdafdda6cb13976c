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

#include <nlohmann/json.hpp>

#include "platform/iplug/IEditorDelegate.h"
#include "platform/iplug/IPluginBase.h"
#include "platform/iplug/IWebViewImpl.h"

namespace iplug {

class WebViewEditorDelegate : public IEditorDelegate {
 public:
  static constexpr size_t kMaxRecordedScripts = 4096;

  // plugin: the parameters the page shows (the plug-in this delegate belongs to).
  explicit WebViewEditorDelegate(const IPluginBase& plugin) : mPlugin(plugin) {}
  ~WebViewEditorDelegate() override = default;

  // The parameter list the page builds its controls from (message tag -1):
  // {"id":"params","params":[...]} holding, for every parameter in index order, its description
  // (IParam::GetJSON) parsed, so that numbers take the JSON writer's shortest form.
  nlohmann::json ParameterListJSON() const;
  // value as compact JSON text, as the page receives it: no blanks, keys in ascending byte
  // order, non-ASCII characters as raw UTF-8 and invalid UTF-8 bytes replaced by U+FFFD.
  // Empty when the value cannot be written.
  static std::string JSONText(const nlohmann::json& value);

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
  const IPluginBase& mPlugin;
  std::function<void()> mEditorInitFunc;
  mutable std::mutex mMutex;  // guards the members below; scripts may come from any thread
  IWebViewImpl* mWebView = nullptr;
  bool mScrollEnabled = true;
  std::string mRecordedHTML;
  std::deque<std::string> mRecordedScripts;
};

}  // namespace iplug
