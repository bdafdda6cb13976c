/*
 * Turns each web-view call into one JSON line for the browser driver, tagged with its type and
 * this view's id, and routes the driver's replies for this view into the IWebViewImpl. The
 * constructor sends "open" with the IWebViewImpl's set-up and the editor size, and the destructor
 * sends "close". Every call in between goes over the same LineChannel in call order.
 */
#include "platform/webview/PipeWebView.h"

#include <atomic>

namespace {

// Any time other than kDocumentEnd, including kDocumentStart, is sent as "start".
const char* InjectionTimeName(iplug::EScriptInjectionTime time) {
  return time == iplug::EScriptInjectionTime::kDocumentEnd ? "end" : "start";
}

// Views of one process get distinct ids, so messages from a closed view's page never reach
// the next one.
int NextViewId() {
  // One counter serves every view of the process: the first view gets 1, the next 2, and so on, so
  // an id is never reused while the process runs.
  static std::atomic<int> next{1};
  return next++;
}

}  // namespace

PipeWebView::PipeWebView(LineChannel& channel, iplug::WebViewEditorDelegate& delegate,
                         iplug::IHostWindow* parent, int width, int height)
    : mChannel(channel), mImpl(delegate, parent), mId(NextViewId()) {
  // The set-up goes out in the open message, ahead of any load or eval this view sends later on
  // the same channel.
  const iplug::WebViewSetup setup = mImpl.GetSetup();
  nlohmann::json scripts = nlohmann::json::array();
  for (const iplug::WebViewScript& s : setup.scripts) {
    scripts.push_back({{"time", InjectionTimeName(s.time)}, {"text", s.text}});
  }
  nlohmann::json open = Message("open");
  // Any platform other than kMacOS is sent as "Windows".
  open["platform"] = setup.platform == iplug::EWebViewPlatform::kMacOS ? "macOS" : "Windows";
  open["messageHandler"] = setup.messageHandler;
  open["scriptsEnabled"] = setup.scriptsEnabled;
  open["devToolsEnabled"] = setup.devToolsEnabled;
  open["scripts"] = std::move(scripts);
  open["width"] = width;
  open["height"] = height;
  mChannel.Send(open);
}

PipeWebView::~PipeWebView() {
  mChannel.Send(Message("close"));
}

nlohmann::json PipeWebView::Message(const char* type) const {
  return {{"t", type}, {"view", mId}};
}

void PipeWebView::LoadHTML(const char* html) {
  nlohmann::json load = Message("load");
  // A null document is sent as empty text.
  load["html"] = html ? html : "";
  mChannel.Send(load);
}

void PipeWebView::EvaluateJavaScript(const char* script) {
  nlohmann::json eval = Message("eval");
  // A null script is sent as empty text.
  eval["script"] = script ? script : "";
  mChannel.Send(eval);
}

void PipeWebView::EnableScroll(bool enable) {
  nlohmann::json scroll = Message("scroll");
  scroll["enable"] = enable;
  mChannel.Send(scroll);
}

void PipeWebView::Resize(int width, int height) {
  nlohmann::json resize = Message("resize");
  resize["width"] = width;
  resize["height"] = height;
  mChannel.Send(resize);
}

// Returns true for any message carrying this view's id and a string type, even an unknown type or
// a "msg" without string text; such a message is claimed but has no effect.
bool PipeWebView::HandleDriverMessage(const nlohmann::json& message) {
  const auto view = message.find("view");
  const auto type = message.find("t");
  // A view that is missing, not an integer or another view's id, such as a closed view's, leaves
  // the message to the caller.
  if (view == message.end() || !view->is_number_integer() || view->get<int>() != mId ||
      type == message.end() || !type->is_string()) {
    return false;
  }
  const std::string& t = type->get_ref<const std::string&>();
  if (t == "msg") {
    const auto text = message.find("text");
    if (text != message.end() && text->is_string()) {
      mImpl.OnMessageFromPage(text->get_ref<const std::string&>());
    }
  } else if (t == "nav") {
    const auto ok = message.find("ok");
    // A missing or non-boolean "ok" counts as a failed navigation.
    mImpl.OnNavigationFinished(ok != message.end() && ok->is_boolean() && ok->get<bool>());
  }
  return true;
}
