/*
 * Sets up a platform web view for the editor page and routes what the page posts back to the
 * editor's bridge. Setup builds the per-platform options and the ordered user scripts, and
 * GetSetup reuses it with the platform the constructor read from the delegate. OnMessageFromPage
 * turns a posted value into text for WebViewEditorDelegate::OnMessageFromWebView: on Windows the
 * space-bar marker becomes a key-down posted to the parent window, and on macOS the body is
 * re-parsed and written out again. OnNavigationFinished only passes the result to the delegate,
 * which decides per platform what a finished load means.
 */
#include "platform/iplug/IWebViewImpl.h"

#include <nlohmann/json.hpp>
#include <string>

#include "platform/iplug/JsonNesting.h"

namespace iplug {

namespace {
// Four statements joined by runs of 32 blanks.
constexpr char kViewport[] =
    "var meta = document.createElement('meta'); meta.name = 'viewport';"
    "                                "
    "meta.content = 'width=device-width, initial-scale=1.0, maximum-scale=1.0, "
    "user-scalable=no, shrink-to-fit=YES';"
    "                                "
    "var head = document.getElementsByTagName('head')[0];"
    "                                "
    "head.appendChild(meta);";
// The statements separated by runs of 33, 33 and 31 blanks.
constexpr char kReadyAfterLoad[] =
    "window.addEventListener('load', function() { setTimeout(function() {"
    "                                 "
    "console.log(\"sending JSREADY\");"
    "                                 "
    "IPlugSendMsg({'msg': 'JSREADY'})"
    "                               "
    "}, 100)});";
}  // namespace

const std::string_view IWebViewImpl::kMacSendMsgScript =
    "function IPlugSendMsg(m) { webkit.messageHandlers.callback.postMessage(m); }";
const std::string_view IWebViewImpl::kMacViewportScript = kViewport;
const std::string_view IWebViewImpl::kMacReadyAfterLoadScript = kReadyAfterLoad;

const std::string_view IWebViewImpl::kWinSendMsgScript =
    "function IPlugSendMsg(m) {window.chrome.webview.postMessage(m)};";
const std::string_view IWebViewImpl::kWinKeyDownScript =
    "document.addEventListener('keydown', function(e) { if(document.activeElement.type != "
    "\"text\") { IPlugSendMsg({'msg': 'SKPFUI', 'keyCode': e.keyCode, 'utf8': e.key, 'S': "
    "e.shiftKey, 'C': e.ctrlKey, 'A': e.altKey, 'isUp': false}); }});";
const std::string_view IWebViewImpl::kWinSpaceKeyScript =
    "document.addEventListener('keydown', function(e) { var el = document.activeElement; "
    "if(!(el && (el.isContentEditable || /^(INPUT|SELECT|TEXTAREA|BUTTON)$/.test(el.tagName))) "
    "&& ['Shift', 'Control', 'Alt', 'Meta'].indexOf(e.key) < 0) { IPlugSendMsg('kp32'); }});";
const std::string_view IWebViewImpl::kWinKeyUpScript =
    "document.addEventListener('keyup', function(e) { if(document.activeElement.type != "
    "\"text\") { IPlugSendMsg({'msg': 'SKPFUI', 'keyCode': e.keyCode, 'utf8': e.key, 'S': "
    "e.shiftKey, 'C': e.ctrlKey, 'A': e.altKey, 'isUp': true}); }});";
const std::string_view IWebViewImpl::kSpaceKeyMessage = "\"kp32\"";

// Both lists put the message function first. On macOS the viewport script waits for document end
// because it appends to the head element; the ready script goes in at document start but only
// schedules work for the load event.
WebViewSetup IWebViewImpl::Setup(EWebViewPlatform platform) {
  using enum EScriptInjectionTime;
  WebViewSetup setup;
  setup.platform = platform;
  setup.scriptsEnabled = true;
  setup.devToolsEnabled = false;
  if (platform == EWebViewPlatform::kMacOS) {
    // Must match the handler name in kMacSendMsgScript (webkit.messageHandlers.callback). Windows
    // leaves it empty, which selects the web-message channel.
    setup.messageHandler = "callback";
    setup.scripts = {{kDocumentStart, std::string(kMacSendMsgScript)},
                     {kDocumentEnd, std::string(kMacViewportScript)},
                     {kDocumentStart, std::string(kMacReadyAfterLoadScript)}};
  } else {
    setup.scripts = {{kDocumentStart, std::string(kWinSendMsgScript)},
                     {kDocumentStart, std::string(kWinKeyDownScript)},
                     {kDocumentStart, std::string(kWinSpaceKeyScript)},
                     {kDocumentStart, std::string(kWinKeyUpScript)}};
  }
  return setup;
}

// The platform is read once here, and every later call on this object uses this copy.
IWebViewImpl::IWebViewImpl(WebViewEditorDelegate& delegate, IHostWindow* parent)
    : mDelegate(delegate), mParent(parent), mPlatform(delegate.GetWebViewPlatform()) {}

void IWebViewImpl::OnMessageFromPage(std::string_view json) {
  if (mPlatform == EWebViewPlatform::kWindows) {
    // The comparison is exact, quotes included. A text such as "kp32" with extra blanks is passed
    // on to the delegate, which drops it because it is not an object.
    if (json == kSpaceKeyMessage) {
      if (mParent != nullptr) mParent->PostMessage(kWM_KEYDOWN, kVK_SPACE, 0);
      return;
    }
    // A string_view need not end in a zero byte, so it is copied to get a terminated text.
    mDelegate.OnMessageFromWebView(std::string(json).c_str());
    return;
  }
  // macOS: the handler receives the posted value itself and writes it out again, indented.
  // Writing recurses once per level, so a value nested too deep is dropped before it is read
  // (the Windows text is checked by the bridge).
  if (!CheckJsonNesting(json, "Dropped an editor message")) return;
  std::string text;
  try {
    // With exceptions off, a malformed text yields a discarded value instead of throwing.
    const nlohmann::json body = nlohmann::json::parse(json, nullptr, false);
    if (body.is_discarded()) return;
    // The body is written with two-space indentation and without escaping to ASCII. Invalid UTF-8
    // is replaced rather than thrown on, so any text that parsed here reaches the delegate.
    text = body.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception&) {
    return;
  }
  mDelegate.OnMessageFromWebView(text.c_str());
}

// The success flag is passed through unchanged; on macOS the delegate only prints a line, and
// elsewhere it starts the editor.
void IWebViewImpl::OnNavigationFinished(bool success) {
  mDelegate.OnNavigationCompleted(success);
}

}  // namespace iplug
