/*
 * Bridges the plug-in and its editor page in both directions. The senders build JavaScript calls
 * (SPVFD, SAMFD, SCVFD, SCMFD, SMMFD) with numbers written independent of locale and payloads in
 * base64, and pass them to HandOver. HandOver evaluates a call at once on Windows, but on macOS it
 * holds calls in a bounded queue until the page reports ready. Messages from the page are
 * depth-checked, parsed and dispatched on their "msg" field, and a field that is missing or of the
 * wrong type drops the whole message. OnWebContentLoaded marks the page ready, sends the parameter
 * list, flushes the macOS queue and calls OnUIOpen. Calls that touch the web view do nothing off
 * the main thread.
 */
#include "platform/iplug/WebViewEditorDelegate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "platform/iplug/Base64.h"
#include "platform/iplug/JsonNesting.h"

namespace iplug {

namespace {

// The bridge's only diagnostics: fixed lines on standard output.
void PrintLine(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Numbers in scripts are written with '.' whatever the process locale: the page would read
// "0,5" as two arguments.
void AppendInt(std::string& out, long long value) {
  char buf[24];
  // Twenty-four bytes hold any long long, sign included, so this conversion does not run out of
  // room.
  const auto res = std::to_chars(buf, buf + sizeof(buf), value);
  out.append(buf, res.ptr);
}

// Six digits after the point, as C's "%f" writes them in the "C" locale.
void AppendFixed6(std::string& out, double value) {
  char buf[400];
  // For example, 0.5 is written as "0.500000". Four hundred bytes cover the longest fixed form of
  // a finite double; if the conversion fails, nothing is appended.
  const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, 6);
  out.append(buf, res.ec == std::errc() ? res.ptr : buf);
}

// "function(index, value)" with the value's six decimals: SPVFD and SCVFD.
std::string IndexAndValueCall(const char* function, int index, double value) {
  // For example, IndexAndValueCall("SPVFD", 3, 0.25) gives "SPVFD(3, 0.250000)".
  std::string script = function;
  script += '(';
  AppendInt(script, index);
  script += ", ";
  AppendFixed6(script, value);
  script += ')';
  return script;
}

// 4 * ceil(n / 3) + 1: the base64 text's length plus one. The page ignores it.
unsigned long PayloadSizeField(std::size_t n) {
  // For n = 4: (6 / 3) * 4 + 1 = 9, which is eight base64 characters plus one. For n = 0 the field
  // is 1.
  return static_cast<unsigned long>((n + 2) / 3 * 4 + 1);
}

// The closing arguments of SAMFD and SCMFD: the size field and the payload's base64 text.
void AppendPayload(std::string& script, int dataSize, const void* pData) {
  // A negative size or null data is sent as an empty payload: a size field of 1 and "".
  const std::size_t n = dataSize > 0 && pData != nullptr ? std::size_t(dataSize) : 0;
  AppendInt(script, static_cast<long long>(PayloadSizeField(n)));
  script += ", \"";
  script += Base64Encode(pData, n);
  script += "\")";
}

// ---- reading fields of a message object; empty for a missing field or one of another type ----

const nlohmann::json* Field(const nlohmann::json& message, const char* key) {
  const auto it = message.find(key);
  return it == message.end() ? nullptr : &*it;
}

// Integer JSON values are converted to double too. NaN and infinities are refused.
std::optional<double> FiniteNumber(const nlohmann::json& message, const char* key) {
  const nlohmann::json* value = Field(message, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double d = value->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// A number truncated toward zero, when the result lies in [lowest, highest].
std::optional<long long> TruncatedNumber(const nlohmann::json& message, const char* key,
                                         double lowest, double highest) {
  const std::optional<double> d = FiniteNumber(message, key);
  if (!d) return std::nullopt;
  // Truncation comes before the range check, so 255.9 becomes 255 and passes, and -2.7 becomes -2.
  const double t = std::trunc(*d);
  if (t < lowest || t > highest) return std::nullopt;
  return static_cast<long long>(t);
}

std::optional<int> IntNumber(const nlohmann::json& message, const char* key) {
  const auto v = TruncatedNumber(message, key, std::numeric_limits<int>::min(),
                                 std::numeric_limits<int>::max());
  if (!v) return std::nullopt;
  return static_cast<int>(*v);
}

// A parameter index: checked against 0 <= index < nParams before it is converted.
std::optional<int> ParamIndex(const nlohmann::json& message, const char* key, int nParams) {
  const std::optional<double> d = FiniteNumber(message, key);
  // The negated comparisons also refuse NaN, and the check runs before the conversion. Unlike
  // TruncatedNumber, -0.5 is refused here, while 2.5 becomes 2. With nParams equal to 0, no index
  // is accepted.
  if (!d || !(*d >= 0.0) || !(*d < double(nParams))) return std::nullopt;
  return static_cast<int>(*d);
}

std::optional<uint8_t> ByteNumber(const nlohmann::json& message, const char* key) {
  const auto v = TruncatedNumber(message, key, 0.0, 255.0);
  if (!v) return std::nullopt;
  return static_cast<uint8_t>(*v);
}

std::optional<bool> Bool(const nlohmann::json& message, const char* key) {
  const nlohmann::json* value = Field(message, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

const std::string* String(const nlohmann::json& message, const char* key) {
  const nlohmann::json* value = Field(message, key);
  if (value == nullptr || !value->is_string()) return nullptr;
  // The pointer refers into the message, so it is only valid while the message exists.
  return &value->get_ref<const std::string&>();
}

}  // namespace

WebViewEditorDelegate::WebViewEditorDelegate(const IPluginBase& plugin)
    : mPlugin(plugin), mMainThread(std::this_thread::get_id()) {}

// ---- editor window ----

void WebViewEditorDelegate::OpenWindow(IWebView* webView) {
  if (webView == nullptr) return;
  // The pointer is stored before scrolling is applied, so a setting recorded by EnableScroll while
  // no window was open takes effect now.
  mWebView.store(webView);
  webView->EnableScroll(mScrollEnabled.load());
  // This runs the initialisation function once; on macOS it runs a second time below.
  OnWebViewReady();
  // macOS: the end of opening the window runs the initialisation a second time.
  if (GetWebViewPlatform() == EWebViewPlatform::kMacOS) RunEditorInitFunc();
}

void WebViewEditorDelegate::CloseWindow() {
  // The view is cleared first so that later sends find no view. The queue is emptied so that
  // scripts meant for the closed page never run in the next one.
  mWebView.store(nullptr);
  {
    std::lock_guard lock(mScriptQueueMutex);
    mScriptQueue.clear();
  }
  OnUIClose();
}

void WebViewEditorDelegate::OnWebViewReady() {
  RunEditorInitFunc();
}

void WebViewEditorDelegate::RunEditorInitFunc() {
  if (mEditorInitFunc) mEditorInitFunc();
}

void WebViewEditorDelegate::OnNavigationCompleted(bool success) {
  // A failed navigation is ignored on both platforms.
  if (!success) return;
  if (GetWebViewPlatform() == EWebViewPlatform::kMacOS) {
    // On macOS the page becomes ready only when it posts JSREADY, which Dispatch turns into
    // OnWebContentLoaded.
    PrintLine("didFinishNavigation called - waiting for JSREADY message from JavaScript");
  } else {
    OnWebContentLoaded();
  }
}

// ---- the web view ----

void WebViewEditorDelegate::LoadHTML(const char* html) {
  // Off the main thread the call is dropped; a null text loads an empty page.
  if (!IsMainThread()) return;
  if (IWebView* view = mWebView.load()) view->LoadHTML(html ? html : "");
}

void WebViewEditorDelegate::EvaluateJavaScript(const char* script) {
  if (!IsMainThread()) return;
  if (IWebView* view = mWebView.load()) view->EvaluateJavaScript(script ? script : "");
}

void WebViewEditorDelegate::EnableScroll(bool enable) {
  // The setting is recorded even when the call is dropped, so the next OpenWindow applies it.
  mScrollEnabled.store(enable);
  if (!IsMainThread()) return;
  if (IWebView* view = mWebView.load()) view->EnableScroll(enable);
}

// ---- senders ----

void WebViewEditorDelegate::HandOver(const std::string& script) {
  if (script.size() > kMaxJSStringLength) {
    // A cut call would be a syntax error in the page: drop it whole.
    std::fprintf(stderr, "Editor script of %zu bytes dropped (longer than %zu bytes)\n",
                 script.size(), kMaxJSStringLength);
    return;
  }
  // On Windows the call runs at once, and it is lost if no view is open or the caller is off the
  // main thread.
  if (GetWebViewPlatform() == EWebViewPlatform::kMacOS) {
    QueueJavaScript(script.c_str());
  } else {
    EvaluateJavaScript(script.c_str());
  }
}

void WebViewEditorDelegate::SendParameterValueFromDelegate(int paramIdx, double value,
                                                           bool normalized) {
  const IParam* param = mPlugin.GetParam(paramIdx);
  if (param == nullptr) return;
  // Off the main thread only the index is handed on; the value passed in is not kept here.
  if (!IsMainThread()) {
    DeferParameterValueToTimer(paramIdx);
    return;
  }
  // A plain value is converted to the parameter's normalized range first, so the page always
  // receives a normalized value.
  if (!normalized) value = param->ToNormalized(value);
  HandOver(IndexAndValueCall("SPVFD", paramIdx, value));
}

void WebViewEditorDelegate::SendArbitraryMsgFromDelegate(int msgTag, int dataSize,
                                                         const void* pData) {
  if (!IsMainThread()) return;
  std::string script = "SAMFD(";
  AppendInt(script, msgTag);
  script += ", ";
  AppendPayload(script, dataSize, pData);
  HandOver(script);
}

void WebViewEditorDelegate::SendControlValueFromDelegate(int ctrlTag, double normalizedValue) {
  if (!IsMainThread()) return;
  HandOver(IndexAndValueCall("SCVFD", ctrlTag, normalizedValue));
}

void WebViewEditorDelegate::SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize,
                                                       const void* pData) {
  if (!IsMainThread()) return;
  std::string script = "SCMFD(";
  AppendInt(script, ctrlTag);
  script += ", ";
  AppendInt(script, msgTag);
  script += ", ";
  AppendPayload(script, dataSize, pData);
  HandOver(script);
}

void WebViewEditorDelegate::SendMidiMsgFromDelegate(const IMidiMsg& msg) {
  if (!IsMainThread()) return;
  std::string script = "SMMFD(";
  AppendInt(script, msg.mStatus);
  script += ", ";
  AppendInt(script, msg.mData1);
  script += ", ";
  AppendInt(script, msg.mData2);
  script += ')';
  HandOver(script);
}

void WebViewEditorDelegate::SendJSONFromDelegate(const nlohmann::json& value) {
  if (!IsMainThread()) return;
  const std::string text = JSONText(value);
  // An empty text (a failed dump) or one too long for an int is not sent. Otherwise the text goes
  // out as SAMFD with tag -1 and its bytes in base64.
  if (text.empty() || text.size() > std::size_t(std::numeric_limits<int>::max())) return;
  SendArbitraryMsgFromDelegate(-1, int(text.size()), text.data());
}

// ---- holding (macOS) ----

void WebViewEditorDelegate::QueueJavaScript(const char* script) {
  if (!IsMainThread() || script == nullptr) return;
  std::lock_guard lock(mScriptQueueMutex);
  // Evaluation happens while the queue lock is held. Before the page is ready, a script is queued
  // only while the editor is open; otherwise it is dropped.
  if (mPageReady) {
    EvaluateJavaScript(script);
  } else if (IsEditorOpen()) {
    // When the queue is full, the oldest script is dropped, so the most recent kMaxQueuedScripts
    // are kept.
    if (mScriptQueue.size() >= kMaxQueuedScripts) mScriptQueue.pop_front();
    mScriptQueue.emplace_back(script);
  }
}

void WebViewEditorDelegate::FlushJavaScriptQueue() {
  if (!IsMainThread()) return;
  std::lock_guard lock(mScriptQueueMutex);
  // Scripts run in the order they were queued.
  while (!mScriptQueue.empty()) {
    EvaluateJavaScript(mScriptQueue.front().c_str());
    mScriptQueue.pop_front();
  }
}

std::size_t WebViewEditorDelegate::QueuedScriptCount() const {
  std::lock_guard lock(mScriptQueueMutex);
  return mScriptQueue.size();
}

// ---- from the page ----

void WebViewEditorDelegate::OnMessageFromWebView(const char* json) {
  if (json == nullptr) return;
  if (!CheckJsonNesting(json, "Dropped an editor message")) return;
  // Nothing the page sends may throw into the web view: the library's exceptions (a number too
  // large for a double, a malformed text) end the message, and so does anything the handlers
  // behind it throw.
  try {
    // Exceptions are on and comments are not allowed. A top level that is not an object, such as
    // the string "kp32", is ignored.
    const nlohmann::json message = nlohmann::json::parse(json, nullptr, true, false);
    if (message.is_object()) Dispatch(message);
  } catch (...) {
  }
}

void WebViewEditorDelegate::Dispatch(const nlohmann::json& message) {
  // A message whose "msg" is missing or not a string is dropped.
  const std::string* kind = String(message, "msg");
  if (kind == nullptr) return;
  const int nParams = mPlugin.NParams();

  if (*kind == "SPVFUI") {
    const auto idx = ParamIndex(message, "paramIdx", nParams);
    const auto value = FiniteNumber(message, "value");
    // The value is clamped to the range 0 to 1, so 1.5 is sent as 1.0 and -0.2 as 0.0.
    if (idx && value) SendParameterValueFromUI(*idx, std::clamp(*value, 0.0, 1.0));
  } else if (*kind == "BPCFUI") {
    if (const auto idx = ParamIndex(message, "paramIdx", nParams)) {
      BeginInformHostOfParamChangeFromUI(*idx);
    }
  } else if (*kind == "EPCFUI") {
    if (const auto idx = ParamIndex(message, "paramIdx", nParams)) {
      EndInformHostOfParamChangeFromUI(*idx);
    }
  } else if (*kind == "SAMFUI") {
    const std::string* data = String(message, "data");
    const auto msgTag = IntNumber(message, "msgTag");
    const auto ctrlTag = IntNumber(message, "ctrlTag");
    // All three fields are required, and ctrlTag and msgTag are truncated to ints.
    if (data == nullptr || !msgTag || !ctrlTag) return;
    const std::vector<uint8_t> bytes = Base64Decode(*data);
    if (bytes.size() > std::size_t(std::numeric_limits<int>::max())) return;
    SendArbitraryMsgFromUI(*msgTag, *ctrlTag, int(bytes.size()), bytes.data());
  } else if (*kind == "SMMFUI") {
    const auto status = ByteNumber(message, "statusByte");
    const auto data1 = ByteNumber(message, "dataByte1");
    const auto data2 = ByteNumber(message, "dataByte2");
    // Each byte must be between 0 and 255 after truncation, so 144.0 gives 144 and 256 drops the
    // message.
    if (status && data1 && data2) SendMidiMsgFromUI(IMidiMsg{0, *status, *data1, *data2});
  } else if (*kind == "SKPFUI") {
    // The accepted range is that of an unsigned 32-bit code; ConvertToIKeyPress later maps codes
    // above the int range to 0.
    const auto keyCode = TruncatedNumber(message, "keyCode", 0.0, 4294967295.0);
    const std::string* utf8 = String(message, "utf8");
    const auto shift = Bool(message, "S");
    const auto ctrl = Bool(message, "C");
    const auto alt = Bool(message, "A");
    const auto isUp = Bool(message, "isUp");
    // Every field must be present with the right type, or the key event is dropped.
    if (!keyCode || utf8 == nullptr || !shift || !ctrl || !alt || !isUp) return;
    const IKeyPress key = ConvertToIKeyPress(unsigned(*keyCode), *utf8, *shift, *ctrl, *alt);
    if (*isUp) {
      OnKeyUp(key);
    } else {
      OnKeyDown(key);
    }
  } else if (*kind == "CTXMFUI") {
    // The Windows web view knows no context-menu message.
    if (GetWebViewPlatform() != EWebViewPlatform::kMacOS) return;
    const auto idx = ParamIndex(message, "paramIdx", nParams);
    const auto x = FiniteNumber(message, "x");
    const auto y = FiniteNumber(message, "y");
    const auto dpr = FiniteNumber(message, "dpr");
    if (idx && x && y && dpr) OnWebContextMenu(*idx, float(*x), float(*y), float(*dpr));
  } else if (*kind == "JSREADY") {
    PrintLine("Received JSREADY message from JavaScript - DOM is ready!");
    // Each JSREADY runs this again. On macOS the injected script reports a second time, so the
    // parameter list is sent again and OnUIOpen is called again.
    OnWebContentLoaded();
  }
}

void WebViewEditorDelegate::OnWebContentLoaded() {
  PrintLine("OnWebContentLoaded called!");
  {
    std::lock_guard lock(mScriptQueueMutex);
    // The flag is set before the list is sent, so on macOS the list is evaluated directly and
    // reaches the page ahead of the scripts flushed afterwards.
    mPageReady = true;
  }
  PrintLine("WebView is now ready!");
  nlohmann::json list;
  try {
    // A parameter whose description does not parse leaves the list null, and then nothing is sent.
    list = ParameterListJSON();
  } catch (const nlohmann::json::exception&) {
    list = nullptr;
  }
  PrintLine("Sending params via SendJSONFromDelegate");
  if (!list.is_null()) SendJSONFromDelegate(list);
  if (GetWebViewPlatform() == EWebViewPlatform::kMacOS) FlushJavaScriptQueue();
  OnUIOpen();
}

IKeyPress WebViewEditorDelegate::ConvertToIKeyPress(unsigned keyCode, const std::string& utf8,
                                                    bool shift, bool ctrl, bool alt) {
  IKeyPress key;
  key.utf8 = utf8;
  // Codes above the int range become 0; for example, 4294967295 gives VK 0.
  key.VK = keyCode <= unsigned(std::numeric_limits<int>::max()) ? int(keyCode) : 0;
  key.S = shift;
  key.C = ctrl;
  key.A = alt;
  return key;
}

// ---- JSON ----

nlohmann::json WebViewEditorDelegate::ParameterListJSON() const {
  // The result has the form {"id": "params", "params": [...]}, with one parsed description per
  // parameter in index order.
  nlohmann::json list = {{"id", "params"}, {"params", nlohmann::json::array()}};
  for (int i = 0; i < mPlugin.NParams(); ++i) {
    std::string description;
    mPlugin.GetParam(i)->GetJSON(description, i);
    list["params"].push_back(nlohmann::json::parse(description));
  }
  return list;
}

std::string WebViewEditorDelegate::JSONText(const nlohmann::json& value) {
  try {
    // The text is written compactly with invalid UTF-8 replaced. A library error gives an empty
    // text, which SendJSONFromDelegate treats as nothing to send.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

}  // namespace iplug
