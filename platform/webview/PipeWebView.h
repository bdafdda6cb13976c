#pragma once

// A web view that is a real browser: Debian's chromium, headless, driven by the Node driver
// (platform/webview/driver.mjs) at the other end of a LineChannel. Opening one opens a page in
// the driver with the flavour's set-up (IWebViewImpl: injected scripts, message channel,
// settings) at the editor's size; what the page posts and the end of each navigation come back
// through HandleDriverMessage and go to the editor as the platform's handlers say.
//
// Messages to the driver:   {"t":"open"|"load"|"eval"|"scroll"|"resize"|"close", "view":id, ...}
// Messages from the driver: {"t":"msg","view":id,"text":json}  a value the page posted
//                           {"t":"nav","view":id,"ok":bool}    a navigation finished
//
// Main thread only, like every web view.

#include <nlohmann/json.hpp>

#include "platform/iplug/IHostWindow.h"
#include "platform/iplug/IWebView.h"
#include "platform/iplug/IWebViewImpl.h"
#include "platform/webview/LineChannel.h"

class PipeWebView : public iplug::IWebView {
 public:
  // Opens the driver's page for delegate's editor; parent receives what the page posts to the
  // host's window (may be null).
  PipeWebView(LineChannel& channel, iplug::WebViewEditorDelegate& delegate,
              iplug::IHostWindow* parent, int width, int height);
  // Closes the driver's page.
  ~PipeWebView() override;
  PipeWebView(const PipeWebView&) = delete;
  PipeWebView& operator=(const PipeWebView&) = delete;

  // ---- iplug::IWebView ----
  // The driver loads the text as a new document (its injected scripts run first).
  void LoadHTML(const char* html) override;
  // The driver runs scripts strictly in the order handed over.
  void EvaluateJavaScript(const char* script) override;
  void EnableScroll(bool enable) override;

  // The host resized the editor window.
  void Resize(int width, int height);
  // A message from the driver for this view goes to the platform's handlers; false when the
  // message is not for this view.
  bool HandleDriverMessage(const nlohmann::json& message);

  int Id() const { return mId; }

 private:
  nlohmann::json Message(const char* type) const;

  LineChannel& mChannel;
  iplug::IWebViewImpl mImpl;
  const int mId;
};
