#pragma once

// A web view for tests that runs no page: it records every document and script it is handed,
// in order and with the thread that handed each one over, and lets a test play the page's part
// (its message objects, its ready report, the end of loading) on the calling thread.
//
// Its creating thread is taken as the editor's (main) thread: ScriptsFromOtherThreads() counts
// the scripts any other thread handed over, which must never happen.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/iplug/IWebView.h"
#include "platform/iplug/WebViewEditorDelegate.h"

class RecordingWebView : public iplug::IWebView {
 public:
  struct Script {
    std::string text;
    std::thread::id thread;
  };

  // One call of a page function as a script writes it: SPVFD(2, 0.030612) gives "SPVFD" and
  // {"2", "0.030612"}; a quoted argument is given without its quotes.
  struct PageCall {
    std::string function;
    std::vector<std::string> args;
  };

  // A tagged message to the page ("SAMFD"), its payload decoded.
  struct TaggedMessage {
    int tag = 0;
    unsigned long sizeField = 0;
    std::string payload;
  };

  // delegate: the editor whose page this view shows.
  explicit RecordingWebView(iplug::WebViewEditorDelegate& delegate);

  // ---- iplug::IWebView ----
  void LoadHTML(const char* html) override;
  void EvaluateJavaScript(const char* script) override;
  void EnableScroll(bool enable) override;

  // ---- the page's part (calling thread) ----
  // A message object from the page, as the JSON text the web view delivers.
  void SendFromPage(const std::string& json);
  // The page's ready report, sent once its document is parsed.
  void SendReady();
  // A tagged message ("SAMFUI") with the payload's bytes base64-encoded as the page does.
  void SendTagged(int msgTag, std::string_view payload, int ctrlTag = 0);
  // The document finished loading: the web view's navigation-completed event, then on macOS
  // the second ready report the injected script sends after the load event.
  void FinishLoading();

  // ---- what was recorded ----
  std::vector<Script> Scripts() const;
  std::vector<std::string> ScriptTexts() const;
  // The recorded scripts parsed as page calls (scripts that are not one call are left out).
  std::vector<PageCall> Calls() const;
  // The payloads of the tagged messages with this tag, in order.
  std::vector<std::string> TaggedPayloads(int tag) const;
  void ClearScripts();
  int ScriptsFromOtherThreads() const;
  int DocumentsLoaded() const;
  std::string LastDocument() const;
  std::vector<bool> ScrollSettings() const;

  // ---- reading scripts ----
  static std::optional<PageCall> ParseCall(std::string_view script);
  static std::optional<TaggedMessage> ParseTagged(std::string_view script);

 private:
  iplug::WebViewEditorDelegate& mDelegate;
  const std::thread::id mMainThread;
  mutable std::mutex mMutex;  // the records may be written from a wrong thread too
  std::vector<Script> mScripts;
  int mDocuments = 0;
  std::string mLastDocument;
  std::vector<bool> mScroll;
};
