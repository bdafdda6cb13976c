#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: the platform web view an editor window shows the page in.
// platform/webview holds the implementations (a recording one for tests, a real browser). Every
// call comes from the editor's (main) thread.

namespace iplug {

class IWebView {
 public:
  virtual ~IWebView() = default;
  // Copies a zero-terminated UTF-8 HTML text and starts loading it as the page, with no base
  // address.
  virtual void LoadHTML(const char* html) = 0;
  // Hands a script to the page; its result is not reported back.
  virtual void EvaluateJavaScript(const char* script) = 0;
  virtual void EnableScroll(bool enable) = 0;
};

}  // namespace iplug
