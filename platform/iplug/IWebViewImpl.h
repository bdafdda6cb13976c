#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: how a platform web view is set up for the editor page, and
// what its event handlers do. The browser itself lives elsewhere (platform/webview); this is the
// part every browser shares.
//
// macOS: three user scripts (the message function, the viewport, a second ready report 100 ms
//   after the load event); the page posts to the script-message handler "callback", whose body
//   reaches the bridge as indented JSON; a finished navigation only prints a line.
// Windows: four scripts run in every new document (the message function and three key
//   listeners); the page posts on the web-message channel, whose JSON text reaches the bridge
//   unchanged, except the bare string "kp32", which becomes a space-bar key-down posted to the
//   parent window; a completed navigation starts the editor.
//
// Everything here runs on the thread that owns the web view, the main thread.

#include <string>
#include <string_view>
#include <vector>

#include "platform/iplug/IHostWindow.h"
#include "platform/iplug/WebViewEditorDelegate.h"

namespace iplug {

enum class EScriptInjectionTime {
  kDocumentStart,  // before the page's own scripts
  kDocumentEnd,    // once the document has been parsed
};

struct WebViewScript {
  EScriptInjectionTime time = EScriptInjectionTime::kDocumentStart;
  std::string text;
};

// What a web view for the editor is opened with.
struct WebViewSetup {
  EWebViewPlatform platform = EWebViewPlatform::kMacOS;
  // Where the page posts its messages: the name of the script-message handler
  // (webkit.messageHandlers.<name>, macOS), or empty for the web-message channel
  // (window.chrome.webview, Windows).
  std::string messageHandler;
  bool scriptsEnabled = true;
  bool devToolsEnabled = false;
  // Added in this order; every document loaded in the view runs them again.
  std::vector<WebViewScript> scripts;
};

class IWebViewImpl {
 public:
  // ---- the injected scripts ----
  static const std::string_view kMacSendMsgScript;
  // Appends a second viewport element to the head (348 characters).
  static const std::string_view kMacViewportScript;
  // Reports ready again 100 ms after the load event (238 characters).
  static const std::string_view kMacReadyAfterLoadScript;
  static const std::string_view kWinSendMsgScript;
  // Key presses and releases as "SKPFUI" objects, while the focus is not in a text input.
  static const std::string_view kWinKeyDownScript;
  static const std::string_view kWinKeyUpScript;
  // Posts the bare "kp32" for a key press the host is to see as its space bar: only while the
  // focus is on no form control (input of any type, select, textarea, button, anything
  // editable), and never for a modifier key alone, so typing into a field or holding Shift for
  // a fine drag does not start or stop the host's transport.
  static const std::string_view kWinSpaceKeyScript;
  // The Windows web-message text that stands for a space-bar press: "kp32" in double quotes.
  static const std::string_view kSpaceKeyMessage;

  static WebViewSetup Setup(EWebViewPlatform platform);

  // delegate: the editor the page belongs to; its platform decides the flavour. parent: the
  // window the host opened the editor in (may be null: nothing is posted).
  IWebViewImpl(WebViewEditorDelegate& delegate, IHostWindow* parent);

  EWebViewPlatform GetPlatform() const { return mPlatform; }
  WebViewSetup GetSetup() const { return Setup(mPlatform); }

  // A value the page posted (its message function's argument), as JSON text. macOS: the
  // "callback" handler hands its body to the bridge as indented JSON; Windows: the web-message
  // handler posts the space-bar key-down for "kp32" and hands every other text on unchanged.
  // Text that is not JSON is dropped.
  void OnMessageFromPage(std::string_view json);
  // The web view finished a navigation of its document.
  void OnNavigationFinished(bool success);

 private:
  WebViewEditorDelegate& mDelegate;
  IHostWindow* mParent;
  EWebViewPlatform mPlatform;
};

}  // namespace iplug
