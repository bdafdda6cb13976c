// The editor bridge of the platform layer with a small plug-in: script texts, holding and
// releasing scripts, the message dispatcher, the start-up and the thread rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NestedJson.h"
#include "platform/host/OfflineHost.h"
#include "platform/iplug/Base64.h"
#include "platform/webview/RecordingWebView.h"
#include "tests/platform/TestPlug.h"

namespace {

using iplug::EWebViewPlatform;

// TestPlug with the bridge's own value sender, and a log of what reached the plug-in from the
// page. Its editor-open handler sends every value and one tagged message.
class BridgePlug : public TestPlug {
 public:
  using TestPlug::TestPlug;

  // Routes the sender back to the bridge's own SendParameterValueFromDelegate instead of
  // TestPlug's logging override, so values reach the web view as SPVFD scripts.
  void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) override {
    iplug::WebViewEditorDelegate::SendParameterValueFromDelegate(paramIdx, value, normalized);
  }
  // The bridge calls this at the end of each start-up, and the counter tells tests how many
  // start-ups ran. Its sends give three SPVFD scripts and one tagged script, the last four of the
  // five that a start-up writes.
  void OnUIOpen() override {
    ++opens;
    for (int i = 0; i < NParams(); ++i) {
      SendParameterValueFromDelegate(i, GetParam(i)->GetNormalized(), true);
    }
    SendArbitraryMsgFromDelegate(50, 4, "open");
  }
  void OnParamChange(int paramIdx) override {
    log.push_back("change " + std::to_string(paramIdx) + " " +
                  std::to_string(GetParam(paramIdx)->Value()));
  }
  // The payload is logged as dataSize bytes of text, so a message whose data decodes to nothing
  // logs "message 7 0 " with a trailing blank.
  bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* pData) override {
    log.push_back("message " + std::to_string(msgTag) + " " + std::to_string(ctrlTag) + " " +
                  std::string(static_cast<const char*>(pData), size_t(dataSize)));
    return true;
  }
  void BeginInformHostOfParamChangeFromUI(int paramIdx) override {
    log.push_back("begin " + std::to_string(paramIdx));
  }
  void EndInformHostOfParamChangeFromUI(int paramIdx) override {
    log.push_back("end " + std::to_string(paramIdx));
  }
  // A trailing " S" marks a held Shift key, and returning false leaves the key unhandled.
  bool OnKeyDown(const iplug::IKeyPress& key) override {
    log.push_back("keydown " + std::to_string(key.VK) + " " + key.utf8 + (key.S ? " S" : ""));
    return false;
  }
  bool OnKeyUp(const iplug::IKeyPress& key) override {
    log.push_back("keyup " + std::to_string(key.VK));
    return false;
  }
  // Coordinates are truncated to whole numbers, so an x of 10.5 logs as 10; the last argument is
  // not logged.
  void OnWebContextMenu(int paramIdx, float x, float y, float) override {
    log.push_back("menu " + std::to_string(paramIdx) + " " + std::to_string(int(x)) + " " +
                  std::to_string(int(y)));
  }

  int opens = 0;
  std::vector<std::string> log;
};

// The factory handed to OfflineHost ignores the memory pointer and always allocates on the heap.
iplug::Plugin* MakeBridgePlug(void*) {
  return new BridgePlug(iplug::InstanceInfo{});
}

// A host with the plug-in, a web view and the page document the plug-in loads.
struct Editor {
  // Members are built in declaration order. The host builds the plug-in first, plug then binds to
  // it, and view is built last from that plug-in, so reordering the fields would bind to a host
  // not yet built.
  explicit Editor(EWebViewPlatform platform)
      : host(&MakeBridgePlug, [platform] {
          OfflineHost::Options o;
          o.editorPlatform = platform;
          return o;
        }()),
        plug(*host.PluginAs<BridgePlug>()),
        view(plug) {
    // Each opening of the editor runs this init function, which loads the page. The page-loading
    // test counts these loads per opening.
    plug.SetEditorInitFunc([this] { plug.LoadHTML("<p>page</p>"); });
  }

  OfflineHost host;
  BridgePlug& plug;
  RecordingWebView view;
};

// The page has reported ready once (the scripts of that start-up are cleared).
struct ReadyEditor : Editor {
  // Opens the editor and reports ready once. It then clears that start-up's scripts and log, so
  // each test sees only what it sends itself, while opens stays at 1.
  explicit ReadyEditor(EWebViewPlatform platform) : Editor(platform) {
    host.OpenEditor(&view);
    view.SendReady();
    view.ClearScripts();
    plug.log.clear();
  }
};

// Turns decoded bytes into a string so they can be compared with the expected text.
std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(Base64, EncodesWithPaddingAndDecodesUpToTheFirstForeignCharacter) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
               {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00\x80", 4), "//4AgA=="}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case is checked both ways: encoding gives the padded text, and decoding that text gives
    // the bytes back, including the bytes 0x00 and 0xff.
    EXPECT_EQ(iplug::Base64Encode(c.bytes.data(), c.bytes.size()), c.text);
    EXPECT_EQ(Text(iplug::Base64Decode(c.text)), c.bytes);
  }
  // Decoding stops at "=", a blank or anything else outside the alphabet.
  EXPECT_EQ(Text(iplug::Base64Decode("QUJD=QUJD")), "ABC");
  // Decoding stops at the blank, so only "QU" counts, and those 12 bits carry just one whole byte.
  EXPECT_EQ(Text(iplug::Base64Decode("QU JD")), "A");
  // Three characters carry 18 bits, enough for two whole bytes, so the missing "=" does not
  // matter.
  EXPECT_EQ(Text(iplug::Base64Decode("QUI")), "AB");  // no padding needed
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(i);
  // A round trip over all 256 byte values.
  EXPECT_EQ(iplug::Base64Decode(iplug::Base64Encode(all.data(), all.size())), all);
}

TEST(EditorBridge, SendersWriteOnePageCallEach) {
  ReadyEditor e(EWebViewPlatform::kWindows);
  // Width runs from 2 to 100 m, so the plain value 5 is sent normalized as (5 - 2) / 98 =
  // 0.030612, written with six decimals.
  e.plug.SendParameterValueFromDelegate(1, 5.0, false);  // Width 2..100 m: 3/98
  // Mode is stepped with two values, so 0.6 rounds to 1, which normalizes to 1.000000.
  e.plug.SendParameterValueFromDelegate(0, 0.6, false);  // stepped: rounded to 1 first
  // Mix 250 lies above its range and is clamped to the top, which normalizes to 1.000000.
  e.plug.SendParameterValueFromDelegate(2, 250.0, false);  // clamped to the range
  // An already normalized value passes through as 0.250000.
  e.plug.SendParameterValueFromDelegate(2, 0.25, true);
  // SAMFD carries the tag, the length of the Base64 text plus one, and the text. Eight bytes
  // encode to 12 characters, hence 13.
  e.plug.SendArbitraryMsgFromDelegate(12, 8, "0.250000");
  // A null payload of size 0 gives an empty text and a length of 1.
  e.plug.SendArbitraryMsgFromDelegate(-2, 0, nullptr);
  e.plug.SendArbitraryMsgFromDelegate(3, 2, "ab");
  e.plug.SendControlValueFromDelegate(4, 0.5);
  // SCMFD carries the control tag, the message tag, then the same length-plus-one and text. "abc"
  // encodes to 4 characters, so the length is 5.
  e.plug.SendControlMsgFromDelegate(4, 9, 3, "abc");
  // The MIDI status byte 0x90 is written as decimal 144.
  e.plug.SendMidiMsgFromDelegate(iplug::IMidiMsg{0, 0x90, 60, 127});
  // JSON goes out as a tagged message with tag -1. Its 21 is again the encoded length plus one.
  e.plug.SendJSONFromDelegate(nlohmann::json{{"b", 1}, {"a", "x"}});
  EXPECT_EQ(e.view.ScriptTexts(), (std::vector<std::string>{
                                      "SPVFD(1, 0.030612)",
                                      "SPVFD(0, 1.000000)",
                                      "SPVFD(2, 1.000000)",
                                      "SPVFD(2, 0.250000)",
                                      R"(SAMFD(12, 13, "MC4yNTAwMDA="))",
                                      R"(SAMFD(-2, 1, ""))",
                                      R"(SAMFD(3, 5, "YWI="))",
                                      "SCVFD(4, 0.500000)",
                                      R"(SCMFD(4, 9, 5, "YWJj"))",
                                      "SMMFD(144, 60, 127)",
                                      R"(SAMFD(-1, 21, "eyJhIjoieCIsImIiOjF9"))",
                                  }));
}

TEST(EditorBridge, ScriptsLongerThanOneMebibyteAreDroppedWhole) {
  ReadyEditor e(EWebViewPlatform::kWindows);
  // "SAMFD(1000, 1048553, "<1048552 characters>")" is exactly 1 MiB long.
  const std::string fits(786414, 'x');
  // One more input byte needs 262139 groups of four, 1048556 characters. That makes the script
  // 1048580 characters long, so it is dropped.
  const std::string tooLong(786415, 'x');
  testing::internal::CaptureStderr();
  // 786414 bytes are exactly 262138 groups of three, giving 1048552 Base64 characters. With the 22
  // characters before the text and the 2 after it, the script is exactly 1048576 characters.
  e.plug.SendArbitraryMsgFromDelegate(1000, int(fits.size()), fits.data());
  e.plug.SendArbitraryMsgFromDelegate(1000, int(tooLong.size()), tooLong.data());
  const std::string err = testing::internal::GetCapturedStderr();
  const auto scripts = e.view.ScriptTexts();
  ASSERT_EQ(scripts.size(), 1u);
  // The script that fits is handed over whole, at exactly the limit.
  EXPECT_EQ(scripts[0].size(), iplug::WebViewEditorDelegate::kMaxJSStringLength);
  // The dropped script leaves a single line on standard error, which names its length of 1048580.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("1048580"), std::string::npos) << err;
}

TEST(EditorBridge, StartupPrintsItsLinesThenSendsTheListAndCallsTheOpenHandler) {
  Editor e(EWebViewPlatform::kMacOS);
  e.host.OpenEditor(&e.view);
  testing::internal::CaptureStdout();
  // The ready report prints four lines and writes five scripts. These are the parameter list
  // tagged -1, one SPVFD per parameter from OnUIOpen, and the tag-50 message.
  e.view.SendReady();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Received JSREADY message from JavaScript - DOM is ready!\n"
            "OnWebContentLoaded called!\n"
            "WebView is now ready!\n"
            "Sending params via SendJSONFromDelegate\n");
  const auto calls = e.view.Calls();
  ASSERT_EQ(calls.size(), 5u);
  const auto list = RecordingWebView::ParseTagged(e.view.ScriptTexts()[0]);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->tag, -1);
  // The list's payload is the bridge's own JSON text of ParameterListJSON, compared after
  // unpacking the tagged call.
  EXPECT_EQ(list->payload, iplug::WebViewEditorDelegate::JSONText(e.plug.ParameterListJSON()));
  EXPECT_EQ(calls[1].function, "SPVFD");
  EXPECT_EQ(calls[4].args[0], "50");
  EXPECT_EQ(e.plug.opens, 1);

  // The end of loading: macOS prints its line, then the injected script reports ready again,
  // which repeats the whole start-up.
  e.view.ClearScripts();
  testing::internal::CaptureStdout();
  // On macOS the end of loading prints the navigation line, and the injected ready script then
  // fires again, so the five scripts and the open count repeat.
  e.view.FinishLoading();
  const std::string out = testing::internal::GetCapturedStdout();
  // rfind from position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(out.rfind("didFinishNavigation called - waiting for JSREADY message from JavaScript\n"
                      "Received JSREADY message from JavaScript - DOM is ready!\n",
                      0),
            0u)
      << out;
  EXPECT_EQ(e.view.Calls().size(), 5u);
  EXPECT_EQ(e.plug.opens, 2);
}

TEST(EditorBridge, OpeningLoadsThePageTwiceOnMacOSAndOnceOnWindows) {
  for (auto platform : {EWebViewPlatform::kMacOS, EWebViewPlatform::kWindows}) {
    // macOS loads the document twice per opening and Windows once, so the counts double after the
    // second opening.
    const int loadsPerOpening = platform == EWebViewPlatform::kMacOS ? 2 : 1;
    SCOPED_TRACE(loadsPerOpening);
    Editor e(platform);
    // This is set before opening, and the view gets exactly one scroll setting when the editor
    // opens.
    e.plug.EnableScroll(false);
    e.host.OpenEditor(&e.view);
    EXPECT_TRUE(e.plug.IsEditorOpen());
    EXPECT_EQ(e.view.DocumentsLoaded(), loadsPerOpening);
    EXPECT_EQ(e.view.LastDocument(), "<p>page</p>");
    EXPECT_EQ(e.view.ScrollSettings(), std::vector<bool>{false});
    e.host.CloseEditor();
    EXPECT_FALSE(e.plug.IsEditorOpen());
    // With the editor closed the document goes nowhere. After reopening, the last document is
    // again the page from the init function.
    e.plug.LoadHTML("<p>late</p>");  // no window: nothing reaches the view
    e.host.OpenEditor(&e.view);
    EXPECT_EQ(e.view.DocumentsLoaded(), 2 * loadsPerOpening);
    EXPECT_EQ(e.view.LastDocument(), "<p>page</p>");
  }
}

TEST(EditorBridge, WindowsNavigationCompletedStartsTheEditorAndNothingIsHeld) {
  Editor e(EWebViewPlatform::kWindows);
  e.host.OpenEditor(&e.view);
  // On Windows a script sent before the page is ready goes to the view at once, so nothing is
  // queued.
  e.plug.SendArbitraryMsgFromDelegate(12, 1, "1");  // the page is not ready: handed over at once
  EXPECT_EQ(e.view.ScriptTexts(), std::vector<std::string>{R"(SAMFD(12, 5, "MQ=="))"});
  EXPECT_EQ(e.plug.QueuedScriptCount(), 0u);
  testing::internal::CaptureStdout();
  // Only a successful navigation starts the editor. This one fails, so OnUIOpen is not called.
  e.plug.OnNavigationCompleted(false);  // a failed navigation starts nothing
  EXPECT_EQ(e.plug.opens, 0);
  // A successful completion runs the start-up, and its output begins with the OnWebContentLoaded
  // line, with no ready line before it.
  e.view.FinishLoading();
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("OnWebContentLoaded called!\n", 0), 0u);
  EXPECT_EQ(e.plug.opens, 1);
}

TEST(EditorBridge, MacOSHoldsScriptsUntilReadyOnlyWhileAWindowIsOpen) {
  Editor e(EWebViewPlatform::kMacOS);
  // No window: dropped (the start-up after the ready report sends the full state).
  e.plug.SendArbitraryMsgFromDelegate(12, 1, "0");
  EXPECT_EQ(e.plug.QueuedScriptCount(), 0u);

  e.host.OpenEditor(&e.view);
  // The window is open but the page has not reported ready, so both scripts are held and none
  // reaches the view.
  e.plug.SendArbitraryMsgFromDelegate(12, 1, "1");
  e.plug.SendParameterValueFromDelegate(2, 0.5, true);
  EXPECT_TRUE(e.view.ScriptTexts().empty());
  EXPECT_EQ(e.plug.QueuedScriptCount(), 2u);

  // Closing the window drops what it held.
  e.host.CloseEditor();
  // Closing the editor discarded both held scripts.
  EXPECT_EQ(e.plug.QueuedScriptCount(), 0u);
  e.host.OpenEditor(&e.view);
  e.plug.SendArbitraryMsgFromDelegate(12, 1, "2");

  // The ready report: the list first, then the held scripts oldest first, then OnUIOpen's.
  e.view.SendReady();
  // Six calls: the tagged list, the one held script "2", then three SPVFD scripts and the tag-50
  // message from OnUIOpen.
  const auto calls = e.view.Calls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].args[0], "-1");
  // Only the script sent after reopening was held, since closing dropped the earlier two.
  EXPECT_EQ(e.view.ScriptTexts()[1], R"(SAMFD(12, 5, "Mg=="))");
  EXPECT_EQ(calls[2].function, "SPVFD");
  EXPECT_EQ(e.plug.QueuedScriptCount(), 0u);

  // Ready once means ready for good: nothing is held while a reopened page loads.
  e.host.CloseEditor();
  e.host.OpenEditor(&e.view);
  e.view.ClearScripts();
  // The bridge stays ready across a close and reopen, so this send reaches the view at once.
  e.plug.SendArbitraryMsgFromDelegate(12, 1, "3");
  EXPECT_EQ(e.view.ScriptTexts().size(), 1u);
  EXPECT_EQ(e.plug.QueuedScriptCount(), 0u);
}

TEST(EditorBridge, HeldScriptsAreCappedDroppingTheOldest) {
  Editor e(EWebViewPlatform::kMacOS);
  e.host.OpenEditor(&e.view);
  const size_t cap = iplug::WebViewEditorDelegate::kMaxQueuedScripts;
  // Sends cap + 100 scripts before the page is ready. Each one past the cap evicts the oldest, so
  // "0" to "99" are lost.
  for (size_t i = 0; i < cap + 100; ++i) {
    const std::string n = std::to_string(i);
    e.plug.SendArbitraryMsgFromDelegate(12, int(n.size()), n.data());
  }
  EXPECT_EQ(e.plug.QueuedScriptCount(), cap);
  e.view.SendReady();
  const auto levels = e.view.TaggedPayloads(12);
  ASSERT_EQ(levels.size(), cap);
  // After the ready report the survivors come out oldest first, from "100" up to cap + 99.
  EXPECT_EQ(levels.front(), "100");
  EXPECT_EQ(levels.back(), std::to_string(cap + 99));
}

TEST(EditorBridge, DispatcherIgnoresWhatItCannotTrust) {
  // Width spans 2 to 100, so a normalized 0.5 becomes 2 + 0.5 * 98 = 51, and a fractional index
  // such as 1.9 is cut to 1. Values outside 0..1 are clamped, so 2.0 gives Mix 100 and -3 gives 0.
  // Out-of-range indices, wrong JSON types, missing fields, overflowing numbers, an unknown or
  // lower-case msg, non-objects and text that is not JSON all reach nothing.
  const struct {
    const char* message;
    // For SAMFUI, a msgTag of 7.8 is cut to 7, and an empty data string gives an empty payload.
    // Both tags and a string data are required, and a msgTag of 1e10 is rejected.
    std::vector<std::string> log;  // what reached the plug-in
  } cases[] = {
      {R"({"msg":"SPVFUI","paramIdx":1,"value":0.5})", {"change 1 51.000000"}},
      {R"({"msg":"SPVFUI","paramIdx":1.9,"value":0})", {"change 1 2.000000"}},
      {R"({"msg":"SPVFUI","paramIdx":2,"value":2.0})", {"change 2 100.000000"}},
      {R"({"msg":"SPVFUI","paramIdx":2,"value":-3})", {"change 2 0.000000"}},
      {R"({"msg":"SPVFUI","paramIdx":3,"value":0.5})", {}},
      {R"({"msg":"SPVFUI","paramIdx":-1,"value":0.5})", {}},
      {R"({"msg":"SPVFUI","paramIdx":-0.5,"value":0.5})", {}},
      {R"({"msg":"SPVFUI","paramIdx":1e300,"value":0.5})", {}},
      {R"({"msg":"SPVFUI","paramIdx":"1","value":0.5})", {}},
      {R"({"msg":"SPVFUI","paramIdx":1,"value":"0.5"})", {}},
      {R"({"msg":"SPVFUI","paramIdx":1,"value":true})", {}},
      {R"({"msg":"SPVFUI","paramIdx":1})", {}},
      {R"({"msg":"SPVFUI","paramIdx":1,"value":1e400})", {}},
      {R"({"msg":"SAMFUI","msgTag":7,"ctrlTag":2,"data":"QUI="})", {"message 7 2 AB"}},
      {R"({"msg":"SAMFUI","msgTag":7.8,"ctrlTag":0,"data":""})", {"message 7 0 "}},
      {R"({"msg":"SAMFUI","msgTag":7,"ctrlTag":0})", {}},
      {R"({"msg":"SAMFUI","msgTag":7,"ctrlTag":0,"data":5})", {}},
      {R"({"msg":"SAMFUI","msgTag":"x","ctrlTag":0,"data":"QQ=="})", {}},
      {R"({"msg":"SAMFUI","msgTag":1e10,"ctrlTag":0,"data":"QQ=="})", {}},
      {R"({"msg":"SAMFUI","msgTag":7,"data":"QQ=="})", {}},
      {R"({"msg":"BPCFUI","paramIdx":2})", {"begin 2"}},
      {R"({"msg":"EPCFUI","paramIdx":2})", {"end 2"}},
      {R"({"msg":"BPCFUI"})", {}},
      {R"({"msg":"EPCFUI","paramIdx":99})", {}},
      {R"({"msg":"SMMFUI","statusByte":144,"dataByte1":300,"dataByte2":1})", {}},
      {R"({"msg":"SKPFUI","keyCode":65,"utf8":"a","S":true,"C":false,"A":false,"isUp":false})",
       {"keydown 65 a S"}},
      {R"({"msg":"SKPFUI","keyCode":65,"utf8":"a","S":false,"C":false,"A":false,"isUp":true})",
       {"keyup 65"}},
      {R"({"msg":"SKPFUI","keyCode":-1,"utf8":"a","S":false,"C":false,"A":false,"isUp":true})",
       {}},
      {R"({"msg":"SKPFUI","keyCode":65,"utf8":"a","isUp":true})", {}},
      {R"({"msg":"CTXMFUI","paramIdx":1,"x":10.5,"y":20,"dpr":2,"ctrlTag":-1})", {"menu 1 10 20"}},
      {R"({"msg":"CTXMFUI","paramIdx":1,"x":"10","y":20,"dpr":2})", {}},
      {R"({"paramIdx":1,"value":0.5})", {}},
      {R"({"msg":5})", {}},
      {R"({"msg":"spvfui","paramIdx":1,"value":0.5})", {}},
      {R"([{"msg":"SPVFUI","paramIdx":1,"value":0.5}])", {}},
      {R"("SPVFUI")", {}},
      {"null", {}},
      {"", {}},
      {"{\"msg\":\"SPVFUI\",", {}},
      {R"({"msg":"SPVFUI","paramIdx":1,"value":0.5} // note)", {}},
  };
  // One ready editor serves every case. The log is cleared before each message, so each case sees
  // only what its own message caused.
  ReadyEditor e(EWebViewPlatform::kMacOS);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    e.plug.log.clear();
    e.view.SendFromPage(c.message);
    EXPECT_EQ(e.plug.log, c.log);
  }
  // A null message is ignored, and no case started the editor again, so opens is still the 1 from
  // ReadyEditor.
  e.plug.OnMessageFromWebView(nullptr);
  EXPECT_EQ(e.plug.opens, 1);
}

TEST(EditorBridge, MessagesNestedDeeperThan64LevelsAreDroppedWithOneLine) {
  // The outer object is one level, so depth 64 means 63 nested arrays inside "x". At 65 the whole
  // message is dropped on both platforms.
  const struct {
    int depth;  // of the whole message
    bool applied;
  } cases[] = {{64, true}, {65, false}, {100000, false}};
  for (const EWebViewPlatform platform : {EWebViewPlatform::kMacOS, EWebViewPlatform::kWindows}) {
    ReadyEditor e(platform);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.depth);
      e.plug.log.clear();
      testing::internal::CaptureStderr();
      e.view.SendFromPage(R"({"msg":"SPVFUI","paramIdx":1,"value":0.5,"x":)" +
                          tarvik::test::NestedArrays(c.depth - 1) + "}");
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(e.plug.log, c.applied ? std::vector<std::string>{"change 1 51.000000"}
                                      : std::vector<std::string>{});
      // A dropped message writes exactly this one line to standard error, and an accepted one
      // writes nothing.
      EXPECT_EQ(err, c.applied ? "" : "Dropped an editor message nested deeper than 64 levels\n");
    }
  }
}

TEST(EditorBridge, WindowsKnowsNoContextMenuMessage) {
  ReadyEditor e(EWebViewPlatform::kWindows);
  // Windows does not handle CTXMFUI, so a context-menu request reaches nothing there.
  e.view.SendFromPage(R"({"msg":"CTXMFUI","paramIdx":1,"x":1,"y":2,"dpr":1})");
  EXPECT_TRUE(e.plug.log.empty());
}

TEST(EditorBridge, IndentedMessagesAsTheMacOSWebViewWritesThemAreRead) {
  ReadyEditor e(EWebViewPlatform::kMacOS);
  // The indented layout is read like the compact one. A value of 1 is the top of Width, 100.
  e.view.SendFromPage("{\n  \"msg\": \"SPVFUI\",\n  \"paramIdx\": 1,\n  \"value\": 1\n}");
  EXPECT_EQ(e.plug.log, std::vector<std::string>{"change 1 100.000000"});
}

TEST(EditorBridge, SecondReadyReportRepeatsTheStartup) {
  ReadyEditor e(EWebViewPlatform::kMacOS);
  // A second ready report reruns the whole start-up: five scripts beginning with the tagged list,
  // and a second OnUIOpen.
  e.view.SendReady();
  const auto calls = e.view.Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].args[0], "-1");
  EXPECT_EQ(e.plug.opens, 2);
}

// Threading: whatever thread a sender runs on, only the main thread hands scripts to the view.
TEST(EditorBridgeThreading, SendersOffTheMainThreadHandNothingToTheView) {
  for (auto platform : {EWebViewPlatform::kMacOS, EWebViewPlatform::kWindows}) {
    ReadyEditor e(platform);
    // Every send, script evaluation and page load here runs on a second thread.
    std::thread other([&] {
      e.plug.SendArbitraryMsgFromDelegate(12, 1, "1");
      e.plug.SendParameterValueFromDelegate(1, 0.5, true);
      e.plug.SendControlValueFromDelegate(1, 0.5);
      e.plug.SendJSONFromDelegate(nlohmann::json::object());
      e.plug.EvaluateJavaScript("x()");
      e.plug.LoadHTML("<p>other</p>");
    });
    other.join();
    // No script reached the view, and the off-thread LoadHTML added no document to the count from
    // the opening.
    EXPECT_TRUE(e.view.Scripts().empty());
    EXPECT_EQ(e.view.DocumentsLoaded(), platform == EWebViewPlatform::kMacOS ? 2 : 1);
    // The value is not lost: the next timer tick sends it from the main thread (as a plain
    // value, the parameter's current one).
    e.host.TickTimer();
    // Only the parameter change survives. It is re-sent from Width's current value 5, normalized
    // to 0.030612, not the 0.5 sent off-thread, and the other off-thread sends leave nothing.
    EXPECT_EQ(e.view.ScriptTexts(), std::vector<std::string>{"SPVFD(1, 0.030612)"});
    // The view counts every script handed to it from a thread other than the main one; zero means
    // the thread rule held.
    EXPECT_EQ(e.view.ScriptsFromOtherThreads(), 0);
  }
}

}  // namespace
