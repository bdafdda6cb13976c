/*
 * Records what the delegate hands the web view under one mutex, and plays the page's side by
 * calling the delegate directly. The readers copy the records under the lock and then parse the
 * copy as text, page calls or decoded tagged payloads. The page-side senders take no lock, because
 * the delegate's handling can hand scripts straight back to EvaluateJavaScript, which takes the
 * lock itself.
 */
#include "platform/webview/RecordingWebView.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "platform/iplug/Base64.h"

RecordingWebView::RecordingWebView(iplug::WebViewEditorDelegate& delegate)
    : mDelegate(delegate), mMainThread(std::this_thread::get_id()) {}

void RecordingWebView::LoadHTML(const char* html) {
  std::lock_guard lock(mMutex);
  ++mDocuments;
  mLastDocument = html ? html : "";
}

void RecordingWebView::EvaluateJavaScript(const char* script) {
  std::lock_guard lock(mMutex);
  // A null script is recorded as empty text, together with the thread that handed it over.
  mScripts.push_back({script ? script : "", std::this_thread::get_id()});
}

void RecordingWebView::EnableScroll(bool enable) {
  std::lock_guard lock(mMutex);
  mScroll.push_back(enable);
}

void RecordingWebView::SendFromPage(const std::string& json) {
  mDelegate.OnMessageFromWebView(json.c_str());
}

void RecordingWebView::SendReady() {
  SendFromPage(R"({"msg":"JSREADY"})");
}

void RecordingWebView::SendTagged(int msgTag, std::string_view payload, int ctrlTag) {
  // The payload is base64-encoded, so any bytes, zero bytes included, pass through the JSON text
  // unchanged.
  const nlohmann::json message = {{"msg", "SAMFUI"},
                                  {"msgTag", msgTag},
                                  {"ctrlTag", ctrlTag},
                                  {"data", iplug::Base64Encode(payload.data(), payload.size())}};
  SendFromPage(message.dump());
}

void RecordingWebView::FinishLoading() {
  // The navigation event comes first. Only on macOS does the page's ready report follow it; on
  // Windows the navigation event alone starts the editor.
  mDelegate.OnNavigationCompleted(true);
  if (mDelegate.GetWebViewPlatform() == iplug::EWebViewPlatform::kMacOS) SendReady();
}

std::vector<RecordingWebView::Script> RecordingWebView::Scripts() const {
  std::lock_guard lock(mMutex);
  return mScripts;
}

std::vector<std::string> RecordingWebView::ScriptTexts() const {
  std::vector<std::string> texts;
  for (const Script& s : Scripts()) texts.push_back(s.text);
  return texts;
}

std::vector<RecordingWebView::PageCall> RecordingWebView::Calls() const {
  std::vector<PageCall> calls;
  for (const Script& s : Scripts()) {
    // Scripts that do not parse as a single call are skipped silently.
    if (auto call = ParseCall(s.text)) calls.push_back(std::move(*call));
  }
  return calls;
}

std::vector<std::string> RecordingWebView::TaggedPayloads(int tag) const {
  std::vector<std::string> payloads;
  for (const Script& s : Scripts()) {
    // Scripts that are not a three-argument SAMFD, or that carry another tag, are skipped.
    if (auto message = ParseTagged(s.text); message && message->tag == tag) {
      payloads.push_back(std::move(message->payload));
    }
  }
  return payloads;
}

void RecordingWebView::ClearScripts() {
  std::lock_guard lock(mMutex);
  mScripts.clear();
}

int RecordingWebView::ScriptsFromOtherThreads() const {
  std::lock_guard lock(mMutex);
  int n = 0;
  for (const Script& s : mScripts) n += s.thread != mMainThread ? 1 : 0;
  return n;
}

int RecordingWebView::DocumentsLoaded() const {
  std::lock_guard lock(mMutex);
  return mDocuments;
}

std::string RecordingWebView::LastDocument() const {
  std::lock_guard lock(mMutex);
  return mLastDocument;
}

std::vector<bool> RecordingWebView::ScrollSettings() const {
  std::lock_guard lock(mMutex);
  return mScroll;
}

// Reads NAME(arg, arg, ...), with the arguments separated by ", ". A quoted argument ends at the
// next quote, with no escapes; an unquoted argument ends at the next comma. Example: SAMFD(3, 5,
// "QUJD") gives "SAMFD" and {"3", "5", "QUJD"}. The name must be non-empty and the script must end
// with ')'. Any other separator gives no result.
std::optional<RecordingWebView::PageCall> RecordingWebView::ParseCall(std::string_view script) {
  const auto open = script.find('(');
  if (open == std::string_view::npos || open == 0 || script.back() != ')') return std::nullopt;
  PageCall call;
  call.function = std::string(script.substr(0, open));
  // Drops the name and both parentheses; "F()" leaves an empty rest and so no arguments.
  std::string_view rest = script.substr(open + 1, script.size() - open - 2);
  while (!rest.empty()) {
    std::string_view arg;
    if (rest.front() == '"') {
      const auto close = rest.find('"', 1);
      if (close == std::string_view::npos) return std::nullopt;
      arg = rest.substr(1, close - 1);
      rest.remove_prefix(close + 1);
    } else {
      const auto comma = rest.find(',');
      arg = rest.substr(0, comma);
      // With no comma left, the argument runs to the end and rest becomes empty, which ends the
      // loop.
      rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma);
    }
    call.args.emplace_back(arg);
    if (rest.empty()) break;
    // A quoted argument must also be followed by ", " or the end, so "F("a"x)" fails.
    if (rest.substr(0, 2) != ", ") return std::nullopt;
    rest.remove_prefix(2);
  }
  return call;
}

std::optional<RecordingWebView::TaggedMessage> RecordingWebView::ParseTagged(
    std::string_view script) {
  const auto call = ParseCall(script);
  // Only a SAMFD call with exactly three arguments is a tagged message.
  if (!call || call->function != "SAMFD" || call->args.size() != 3) return std::nullopt;
  TaggedMessage message;
  const std::string& tag = call->args[0];
  const std::string& size = call->args[1];
  // Only the error code is tested, so the text must start with digits (a minus sign is accepted
  // only for the tag); characters after the digits are not looked at.
  if (std::from_chars(tag.data(), tag.data() + tag.size(), message.tag).ec != std::errc() ||
      std::from_chars(size.data(), size.data() + size.size(), message.sizeField).ec !=
          std::errc()) {
    return std::nullopt;
  }
  // The size field is kept as written; it is not compared with the decoded length.
  const std::vector<uint8_t> bytes = iplug::Base64Decode(call->args[2]);
  message.payload.assign(bytes.begin(), bytes.end());
  return message;
}
