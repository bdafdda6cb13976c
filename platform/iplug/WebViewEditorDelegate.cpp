#include "platform/iplug/WebViewEditorDelegate.h"

namespace iplug {

nlohmann::json WebViewEditorDelegate::ParameterListJSON() const {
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
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

void WebViewEditorDelegate::OpenWindow(IWebViewImpl* webView) {
  bool scroll = true;
  {
    std::lock_guard lock(mMutex);
    mWebView = webView;
    scroll = mScrollEnabled;
  }
  if (webView != nullptr) webView->EnableScroll(scroll);
  OnWebViewReady();
}

void WebViewEditorDelegate::CloseWindow() {
  {
    std::lock_guard lock(mMutex);
    mWebView = nullptr;
  }
  OnUIClose();
}

bool WebViewEditorDelegate::IsEditorOpen() const {
  std::lock_guard lock(mMutex);
  return mWebView != nullptr;
}

void WebViewEditorDelegate::OnWebViewReady() {
  if (mEditorInitFunc) mEditorInitFunc();
}

void WebViewEditorDelegate::LoadHTML(const char* html) {
  std::lock_guard lock(mMutex);
  if (mWebView != nullptr) {
    mWebView->LoadHTML(html ? html : "");
  } else {
    mRecordedHTML = html ? html : "";
  }
}

void WebViewEditorDelegate::EvaluateJavaScript(const char* script) {
  std::lock_guard lock(mMutex);
  if (mWebView != nullptr) {
    mWebView->EvaluateJavaScript(script ? script : "");
    return;
  }
  if (mRecordedScripts.size() >= kMaxRecordedScripts) mRecordedScripts.pop_front();
  mRecordedScripts.emplace_back(script ? script : "");
}

void WebViewEditorDelegate::EnableScroll(bool enable) {
  std::lock_guard lock(mMutex);
  mScrollEnabled = enable;
  if (mWebView != nullptr) mWebView->EnableScroll(enable);
}

bool WebViewEditorDelegate::GetScrollEnabled() const {
  std::lock_guard lock(mMutex);
  return mScrollEnabled;
}

std::vector<std::string> WebViewEditorDelegate::TakeRecordedScripts() {
  std::lock_guard lock(mMutex);
  std::vector<std::string> scripts(mRecordedScripts.begin(), mRecordedScripts.end());
  mRecordedScripts.clear();
  return scripts;
}

std::string WebViewEditorDelegate::GetRecordedHTML() const {
  std::lock_guard lock(mMutex);
  return mRecordedHTML;
}

}  // namespace iplug
