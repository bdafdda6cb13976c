// How a web view is set up for the editor page in each flavour (the injected scripts, the
// message channel), what its handlers do with what the page posts, and the pipe a real browser
// is driven over.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "NestedJson.h"
#include "platform/host/RecordingHostWindow.h"
#include "platform/iplug/IWebViewImpl.h"
#include "platform/webview/LineChannel.h"
#include "platform/webview/PipeWebView.h"

namespace {

using iplug::EScriptInjectionTime;
using iplug::EWebViewPlatform;
using iplug::IWebViewImpl;
using nlohmann::json;
using tarvik::test::LineCount;
using tarvik::test::NestedArrays;

// An editor with no parameters that records what reaches its bridge from the web view.
struct PagePlug : iplug::IPluginBase, iplug::WebViewEditorDelegate {
  // IPluginBase comes first among the bases, so it is built before WebViewEditorDelegate receives
  // a reference to it.
  explicit PagePlug(EWebViewPlatform platform)
      : iplug::IPluginBase(iplug::Config{}),
        iplug::WebViewEditorDelegate(static_cast<const iplug::IPluginBase&>(*this)) {
    SetWebViewPlatform(platform);
  }
  // Records each text the bridge gets from the web view instead of dispatching it.
  void OnMessageFromWebView(const char* text) override { received.emplace_back(text); }
  // Counts the editor start-ups that the web view triggers.
  void OnWebContentLoaded() override { ++startups; }

  std::vector<std::string> received;
  int startups = 0;
};

// Joins the parts with `blanks` spaces between them and none before the first, so {"a", "b"} with
// 2 gives "a  b".
std::string Join(const std::vector<std::string>& parts, size_t blanks) {
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : std::string(blanks, ' ')) + p;
  return text;
}

TEST(WebViewSetup, ScriptsOnDeveloperToolsOffAndTheFlavoursMessageChannel) {
  using enum EScriptInjectionTime;
  // Each case lists its scripts' injection times in order. macOS puts a document-end script
  // between two document-start ones, while Windows runs all four at document start. macOS posts
  // through the "callback" handler, and Windows names no handler.
  const struct {
    EWebViewPlatform platform;
    const char* messageHandler;
    std::vector<EScriptInjectionTime> times;
  } cases[] = {
      {EWebViewPlatform::kMacOS, "callback", {kDocumentStart, kDocumentEnd, kDocumentStart}},
      {EWebViewPlatform::kWindows,
       "",
       {kDocumentStart, kDocumentStart, kDocumentStart, kDocumentStart}},
  };
  for (const auto& c : cases) {
    // Scripts enabled and developer tools disabled are checked for both flavours.
    const iplug::WebViewSetup setup = IWebViewImpl::Setup(c.platform);
    EXPECT_EQ(setup.platform, c.platform);
    EXPECT_EQ(setup.messageHandler, c.messageHandler);
    EXPECT_TRUE(setup.scriptsEnabled);
    EXPECT_FALSE(setup.devToolsEnabled);
    std::vector<EScriptInjectionTime> times;
    for (const auto& s : setup.scripts) times.push_back(s.time);
    EXPECT_EQ(times, c.times);
  }
}

TEST(WebViewSetup, MacOSAddsThreeUserScripts) {
  const iplug::WebViewSetup setup = IWebViewImpl::Setup(EWebViewPlatform::kMacOS);
  ASSERT_EQ(setup.scripts.size(), 3u);

  // The viewport script's four statements are joined with 32 spaces between them. The length check
  // below pins that whitespace.
  const std::string viewport =
      Join({"var meta = document.createElement('meta'); meta.name = 'viewport';",
            "meta.content = 'width=device-width, initial-scale=1.0, maximum-scale=1.0, "
            "user-scalable=no, shrink-to-fit=YES';",
            "var head = document.getElementsByTagName('head')[0];", "head.appendChild(meta);"},
           32);
  // The ready script waits for the page's load event, then 100 ms more, before posting JSREADY.
  // The runs of 33, 33 and 31 blanks are part of the exact text.
  const std::string ready = "window.addEventListener('load', function() { setTimeout(function() {" +
                            std::string(33, ' ') + "console.log(\"sending JSREADY\");" +
                            std::string(33, ' ') + "IPlugSendMsg({'msg': 'JSREADY'})" +
                            std::string(31, ' ') + "}, 100)});";
  const struct {
    std::string text;
    size_t length;
  } expected[] = {
      {"function IPlugSendMsg(m) { webkit.messageHandlers.callback.postMessage(m); }", 76},
      {viewport, 348},
      {ready, 238},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(setup.scripts[i].text, expected[i].text);
    // The lengths 76, 348 and 238 make any change in whitespace fail even where the texts look
    // alike.
    EXPECT_EQ(setup.scripts[i].text.size(), expected[i].length);
  }
}

TEST(WebViewSetup, WindowsRunsFourScriptsInEveryNewDocument) {
  const iplug::WebViewSetup setup = IWebViewImpl::Setup(EWebViewPlatform::kWindows);
  ASSERT_EQ(setup.scripts.size(), 4u);

  // The guard skips key events whose focused element is a text field, so typing into an input
  // sends no key message. "%s" stands for the event name.
  const std::string guard =
      "document.addEventListener('%s', function(e) { if(document.activeElement.type != "
      "\"text\") { ";
  // Builds one listener: the guard with its event filled in, then a post of SKPFUI with the key
  // code, the key, the three modifier flags and isUp.
  const auto keyListener = [&](const char* event, const char* isUp) {
    std::string text = guard;
    text.replace(text.find("%s"), 2, event);
    return text +
           "IPlugSendMsg({'msg': 'SKPFUI', 'keyCode': e.keyCode, 'utf8': e.key, 'S': "
           "e.shiftKey, 'C': e.ctrlKey, 'A': e.altKey, 'isUp': " +
           isUp + "}); }});";
  };
  EXPECT_EQ(setup.scripts[0].text,
            "function IPlugSendMsg(m) {window.chrome.webview.postMessage(m)};");
  // Keydown is the second script and keyup the fourth, with isUp false and true.
  EXPECT_EQ(setup.scripts[1].text, keyListener("keydown", "false"));
  EXPECT_EQ(setup.scripts[3].text, keyListener("keyup", "true"));
  // The space-bar listener posts the bare "kp32"; which keys it forwards is tested in the page.
  EXPECT_NE(setup.scripts[2].text.find("IPlugSendMsg('kp32')"), std::string::npos);
  // The third script also listens to keydown and starts with the same listener call.
  EXPECT_EQ(setup.scripts[2].text.rfind("document.addEventListener('keydown', ", 0), 0u);
}

TEST(WebViewHandlers, WindowsTurnsOnlyTheBareKp32IntoASpaceBarKeyDown) {
  PagePlug plug(EWebViewPlatform::kWindows);
  RecordingHostWindow window;
  IWebViewImpl impl(plug, &window);
  // Everything but the exact six characters goes to the bridge unchanged.
  const std::vector<std::string> passed = {R"({"msg":"SKPFUI","keyCode":32})",
                                           R"("kp32 ")",
                                           R"("KP32")",
                                           "kp32",
                                           R"(["kp32"])",
                                           R"({"msg":"kp32"})",
                                           R"("kp3")",
                                           "not json"};
  // Only the exact JSON string "kp32", six characters with its quotes, becomes a key-down posted
  // to the host window and is kept from the bridge.
  impl.OnMessageFromPage(R"("kp32")");
  // Each near miss passes through unchanged and in order: padded, upper-case, unquoted, inside an
  // array or object, shorter, or not JSON.
  for (const std::string& text : passed) impl.OnMessageFromPage(text);
  impl.OnMessageFromPage(R"("kp32")");

  EXPECT_EQ(plug.received, passed);
  const auto posted = window.Messages();
  ASSERT_EQ(posted.size(), 2u);
  for (const auto& m : posted) {
    // Each posted message is the Win32 key-down message with the space-bar key code and a zero
    // lParam.
    EXPECT_EQ(m.msg, 0x0100u);
    EXPECT_EQ(m.wParam, 0x20u);
    EXPECT_EQ(m.lParam, 0);
  }

  // Without a parent window the key goes nowhere, and still not to the bridge.
  IWebViewImpl orphan(plug, nullptr);
  // With a null window the space key is dropped: nothing is posted, and nothing goes to the
  // bridge.
  orphan.OnMessageFromPage(R"("kp32")");
  EXPECT_EQ(plug.received.size(), passed.size());
}

TEST(WebViewHandlers, MacOSHandsTheBodyToTheBridgeAsIndentedJson) {
  PagePlug plug(EWebViewPlatform::kMacOS);
  RecordingHostWindow window;
  IWebViewImpl impl(plug, &window);
  // macOS parses the body and writes it back with a two-space indent and the keys in alphabetical
  // order, as the expected text shows.
  impl.OnMessageFromPage(R"({"msg":"SAMFUI","msgTag":8,"ctrlTag":0,"data":"UkVBRFk="})");
  // On macOS "kp32" has no special meaning and goes to the bridge.
  impl.OnMessageFromPage(R"("kp32")");
  // A body that does not parse is dropped before it reaches the bridge.
  impl.OnMessageFromPage("{broken");
  EXPECT_EQ(plug.received,
            (std::vector<std::string>{"{\n  \"ctrlTag\": 0,\n  \"data\": \"UkVBRFk=\",\n"
                                      "  \"msg\": \"SAMFUI\",\n  \"msgTag\": 8\n}",
                                      R"("kp32")"}));
  // macOS posts nothing to the host window for any of these bodies.
  EXPECT_TRUE(window.Messages().empty());
}

TEST(WebViewHandlers, MacOSDropsABodyNestedDeeperThan64LevelsBeforeWritingItOut) {
  const struct {
    int depth;  // of the whole body
    bool passed;
  } cases[] = {{64, true}, {65, false}, {100000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    PagePlug plug(EWebViewPlatform::kMacOS);
    IWebViewImpl impl(plug, nullptr);
    testing::internal::CaptureStderr();
    // The outer object counts as one level, so NestedArrays(depth - 1) makes the whole body
    // exactly `depth` deep.
    impl.OnMessageFromPage(R"({"msg":"x","a":)" + NestedArrays(c.depth - 1) + "}");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(plug.received.size(), c.passed ? 1u : 0u);
    if (c.passed) {
      // An accepted body keeps all 63 inner levels through the parse and the rewrite.
      EXPECT_EQ(json::parse(plug.received[0])["a"], json::parse(NestedArrays(63)));
    }
    EXPECT_EQ(err, c.passed ? "" : "Dropped an editor message nested deeper than 64 levels\n");
  }
}

TEST(WebViewHandlers, OnlyWindowsStartsTheEditorWhenANavigationCompletes) {
  // On Windows a finished navigation starts the editor only if it succeeded. macOS prints its
  // waiting line and leaves the start-up to the page's JSREADY.
  const struct {
    EWebViewPlatform platform;
    bool success;
    int startups;
    const char* printed;
  } cases[] = {
      {EWebViewPlatform::kWindows, true, 1, ""},
      {EWebViewPlatform::kWindows, false, 0, ""},
      {EWebViewPlatform::kMacOS, true, 0,
       "didFinishNavigation called - waiting for JSREADY message from JavaScript\n"},
  };
  for (const auto& c : cases) {
    PagePlug plug(c.platform);
    IWebViewImpl impl(plug, nullptr);
    testing::internal::CaptureStdout();
    impl.OnNavigationFinished(c.success);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(plug.startups, c.startups);
  }
}

// Both ends of a socket pair: the web view's channel and what a driver would see.
struct Pipe {
  // host is the end the web view's LineChannel uses, and driver stands for the browser process
  // that reads and writes JSON lines.
  Pipe() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    host = fds[0];
    driver = fds[1];
  }
  // driver is closed only if still open, since a test may close it early and set it to -1.
  ~Pipe() {
    ::close(host);
    if (driver >= 0) ::close(driver);
  }
  // Every message the driver side has received so far.
  std::vector<json> DriverReceives() {
    // A second LineChannel on the driver end parses whatever arrived into JSON messages.
    LineChannel peer(driver);
    std::vector<json> messages;
    char c;
    // The loop goes on while a byte is waiting. The non-blocking peek consumes nothing, and the
    // zero timeout keeps Receive from waiting.
    while (::recv(driver, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0 &&
           peer.Receive(std::chrono::milliseconds(0), messages)) {
    }
    return messages;
  }
  int host = -1;
  int driver = -1;
};

TEST(PipeWebView, SendsTheSetUpAndEveryCallInOrderAndTakesOnlyItsOwnMessages) {
  Pipe pipe;
  LineChannel channel(pipe.host);
  PagePlug plug(EWebViewPlatform::kWindows);
  RecordingHostWindow window;
  int id = 0;
  {
    // The view sends "open" when constructed and "close" when this block ends, which makes close
    // the last message the driver sees.
    PipeWebView view(channel, plug, &window, 1024, 768);
    id = view.Id();
    view.LoadHTML("<p>é</p>");
    view.EvaluateJavaScript("SPVFD(2, 0.030612)");
    view.EvaluateJavaScript("SAMFD(12, 13, \"MC4yNTAwMDA=\")");
    view.EnableScroll(false);
    view.Resize(800, 600);

    // Messages carrying this view's id are taken and return true. "kp32" becomes a key-down on the
    // window, JSREADY reaches the bridge, and a successful navigation starts the editor on
    // Windows.
    EXPECT_TRUE(view.HandleDriverMessage({{"t", "msg"}, {"view", id}, {"text", R"("kp32")"}}));
    EXPECT_TRUE(
        view.HandleDriverMessage({{"t", "msg"}, {"view", id}, {"text", R"({"msg":"JSREADY"})"}}));
    EXPECT_TRUE(view.HandleDriverMessage({{"t", "nav"}, {"view", id}, {"ok", true}}));
    // Messages of another view, or no view, are left for others.
    EXPECT_FALSE(view.HandleDriverMessage({{"t", "msg"}, {"view", id + 1}, {"text", "1"}}));
    // A message without a view id, or a reply, does not belong to this view, so it returns false.
    EXPECT_FALSE(view.HandleDriverMessage({{"t", "msg"}, {"text", "1"}}));
    EXPECT_FALSE(view.HandleDriverMessage({{"t", "reply"}, {"id", 1}}));
  }
  // Only JSREADY reached the bridge; "kp32" went to the window as its one posted message.
  EXPECT_EQ(plug.received, (std::vector<std::string>{R"({"msg":"JSREADY"})"}));
  EXPECT_EQ(plug.startups, 1);
  EXPECT_EQ(window.Messages().size(), 1u);

  const std::vector<json> sent = pipe.DriverReceives();
  // Seven messages in call order (open, load, two scripts, scroll, resize and close), each
  // carrying the view id.
  ASSERT_EQ(sent.size(), 7u);
  for (const json& m : sent) EXPECT_EQ(m["view"], id);
  const json& open = sent[0];
  EXPECT_EQ(open["t"], "open");
  // The open message carries the flavour, the size, the setup flags and every injected script with
  // its time, all "start" on Windows.
  EXPECT_EQ(open["platform"], "Windows");
  EXPECT_EQ(open["width"], 1024);
  EXPECT_EQ(open["height"], 768);
  EXPECT_EQ(open["devToolsEnabled"], false);
  EXPECT_EQ(open["scriptsEnabled"], true);
  const iplug::WebViewSetup setup = IWebViewImpl::Setup(EWebViewPlatform::kWindows);
  ASSERT_EQ(open["scripts"].size(), setup.scripts.size());
  for (size_t i = 0; i < setup.scripts.size(); ++i) {
    EXPECT_EQ(open["scripts"][i]["text"], setup.scripts[i].text);
    EXPECT_EQ(open["scripts"][i]["time"], "start");
  }
  // The page text arrives unchanged, non-ASCII character included.
  EXPECT_EQ(sent[1], (json{{"t", "load"}, {"view", id}, {"html", "<p>é</p>"}}));
  EXPECT_EQ(sent[2]["script"], "SPVFD(2, 0.030612)");
  EXPECT_EQ(sent[3]["script"], "SAMFD(12, 13, \"MC4yNTAwMDA=\")");
  EXPECT_EQ(sent[4], (json{{"t", "scroll"}, {"view", id}, {"enable", false}}));
  EXPECT_EQ(sent[5], (json{{"t", "resize"}, {"view", id}, {"width", 800}, {"height", 600}}));
  EXPECT_EQ(sent[6], (json{{"t", "close"}, {"view", id}}));
}

// Writes `input` to the driver's end in pieces of `pieceBytes` (at most 64 KiB, so no write
// waits), letting the channel read all of each piece before the next; `afterPiece` is called
// with the number of bytes written so far.
void Feed(Pipe& pipe, LineChannel& channel, std::string_view input, size_t pieceBytes,
          std::vector<json>& received, const std::function<void(size_t)>& afterPiece = {}) {
  // Each piece is at most pieceBytes. The last one is shorter when the input does not divide
  // evenly.
  for (size_t done = 0; done < input.size();) {
    const size_t n = std::min(pieceBytes, input.size() - done);
    ASSERT_EQ(::write(pipe.driver, input.data() + done, n), ssize_t(n));
    done += n;
    char c;
    // After each write the host end is drained: a non-blocking peek finds a waiting byte, and
    // Receive takes it without waiting. Each piece is thus read in full before the next is
    // written.
    while (::recv(pipe.host, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
      ASSERT_TRUE(channel.Receive(std::chrono::milliseconds(0), received));
    }
    if (afterPiece) afterPiece(done);
  }
}

// A JSON object of exactly `bytes` bytes (at least 8), without a line break.
std::string ObjectLine(size_t bytes) {
  // The 6 characters before the x's and the 2 after them give exactly `bytes`, so bytes must be at
  // least 8.
  return R"({"s":")" + std::string(bytes - 8, 'x') + R"("})";
}

TEST(LineChannel, FindsALongLineFromManyPiecesOnceCompleteSearchingEachByteOnce) {
  // The cases are a 3000-byte line fed one byte at a time, a 1 MiB line in 4 KiB pieces, and a
  // line just over 1 MiB in 64 KiB pieces.
  const struct {
    size_t lineBytes;
    size_t pieceBytes;
  } cases[] = {{3000, 1}, {size_t(1) << 20, 4096}, {(size_t(1) << 20) + 5, 65536}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lineBytes << " bytes in pieces of " << c.pieceBytes);
    Pipe pipe;
    LineChannel channel(pipe.host);
    const std::string before = "{\"before\":1}\n";
    const std::string line = ObjectLine(c.lineBytes) + "\n";
    const std::string input = before + line + "{\"after\":2}\n";
    std::vector<json> received;
    testing::internal::CaptureStderr();
    // Each message is there as soon as its line break has arrived, and not before.
    size_t firstWrong = 0;  // bytes written when the count of messages first was wrong
    // After each piece the expected count is the number of line breaks written so far. For
    // example, once the 13 bytes of the first line are in, complete is 1.
    Feed(pipe, channel, input, c.pieceBytes, received, [&](size_t done) {
      const size_t complete = size_t(done >= before.size()) +
                              size_t(done >= before.size() + line.size()) +
                              size_t(done >= input.size());
      if (received.size() != complete && firstWrong == 0) firstWrong = done;
    });
    EXPECT_EQ(firstWrong, 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], (json{{"before", 1}}));
    // The long line arrives whole, its string holding lineBytes - 8 characters.
    EXPECT_EQ(received[1]["s"].get_ref<const std::string&>().size(), c.lineBytes - 8);
    EXPECT_EQ(received[2], (json{{"after", 2}}));
    // The part of a line already stored is never searched again.
    EXPECT_EQ(channel.BytesScanned(), input.size());
  }
}

TEST(LineChannel, DropsALineLongerThanTheLimitWithOneLineOnStandardErrorAndGivesItsMemoryBack) {
  const struct {
    size_t limit;
    size_t pieceBytes;
  } cases[] = {{size_t(1) << 20, 65536}, {1000, 65536}, {1000, 1}};
  // What the channel may keep for a line split across reads: one read's worth.
  constexpr size_t kSmallCapacity = 65536;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", pieces of " << c.pieceBytes);
    Pipe pipe;
    // The second argument sets the line limit: a line up to it is kept, and a longer one is
    // dropped.
    LineChannel channel(pipe.host, c.limit);
    const std::string before = "{\"before\":1}\n";
    // The line exactly at the limit is kept. The ones a byte over and 3 * limit + 7 bytes long are
    // both dropped, so two drop lines are printed.
    const std::string atLimit = ObjectLine(c.limit) + "\n";
    const std::string justOver = ObjectLine(c.limit + 1) + "\n";
    const std::string farOver = ObjectLine(3 * c.limit + 7) + "\n";
    const std::string after = "{\"after\":2}\n";
    const std::string input = before + atLimit + justOver + farOver + after;
    // Bytes written by the time the long line is being dropped: its rest is not stored.
    const size_t farOverDropped = before.size() + atLimit.size() + justOver.size() + c.limit + 1;
    std::vector<json> received;
    testing::internal::CaptureStderr();
    size_t largestWhileDropping = 0;
    Feed(pipe, channel, input, c.pieceBytes, received, [&](size_t done) {
      if (done >= farOverDropped) {
        // The largest pending capacity seen while the rest of the long line streams in.
        largestWhileDropping = std::max(largestWhileDropping, channel.PendingCapacity());
      }
    });
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string dropped =
        "LineChannel: dropped a line longer than " + std::to_string(c.limit) + " bytes\n";
    EXPECT_EQ(err, dropped + dropped);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], (json{{"before", 1}}));
    EXPECT_EQ(received[1], json::parse(atLimit));
    EXPECT_EQ(received[2], (json{{"after", 2}}));
    EXPECT_LE(largestWhileDropping, kSmallCapacity);
    EXPECT_LE(channel.PendingCapacity(), kSmallCapacity);
    // Dropped bytes are scanned once too, so the total equals the input size.
    EXPECT_EQ(channel.BytesScanned(), input.size());
  }
}

TEST(LineChannel, JoinsLinesSplitAcrossReadsAndDropsWhatIsNotAnObject) {
  Pipe pipe;
  LineChannel channel(pipe.host);
  // part1 ends in the middle of an object. "[1,2]" is valid JSON but not an object, so it is
  // dropped.
  const std::string part1 = "{\"a\":1}\n[1,2]\n{\"b\":";
  // part2 completes b. It then has a line that is not JSON and a number too large for a double,
  // both dropped, and then d.
  const std::string part2 = "\"x\"}\nnot json\n{\"c\":1e400}\n{\"d\":true}\n";
  std::vector<json> received;
  ASSERT_EQ(::write(pipe.driver, part1.data(), part1.size()), ssize_t(part1.size()));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(channel.Receive(std::chrono::milliseconds(1000), received));
  // Only the first object is complete, and the partial "{"b":" waits for the next read.
  EXPECT_EQ(received, (std::vector<json>{{{"a", 1}}}));
  ASSERT_EQ(::write(pipe.driver, part2.data(), part2.size()), ssize_t(part2.size()));
  EXPECT_TRUE(channel.Receive(std::chrono::milliseconds(1000), received));
  // The drop messages on standard error are captured here and discarded.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(received, (std::vector<json>{{{"a", 1}}, {{"b", "x"}}, {{"d", true}}}));

  // Nothing waiting: the wait ends at its timeout with nothing new.
  EXPECT_TRUE(channel.Receive(std::chrono::milliseconds(1), received));
  // A 1 ms wait with nothing sent returns true and adds nothing.
  EXPECT_EQ(received.size(), 3u);

  // The peer hangs up: receiving and sending report it.
  ::close(pipe.driver);
  pipe.driver = -1;
  // With the peer gone, Receive returns false, and the channel then reports itself closed and
  // refuses to send.
  EXPECT_FALSE(channel.Receive(std::chrono::milliseconds(1000), received));
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_FALSE(channel.Send({{"t", "x"}}));
}

TEST(LineChannel, DropsALineNestedDeeperThan64LevelsWithOneLineOnStandardError) {
  Pipe pipe;
  LineChannel channel(pipe.host);
  // Builds a line of the given depth, with the outer object as one level and NestedArrays(depth -
  // 1) inside it.
  const auto line = [](int depth) { return R"({"id":)" + NestedArrays(depth - 1) + "}\n"; };
  // 200 kB: written in pieces, each read before the next, so no write waits for the reader.
  const std::string input = line(64) + line(65) + line(100000) + "{\"d\":true}\n";
  std::vector<json> received;
  testing::internal::CaptureStderr();
  // Each piece of up to 16 KiB is followed by a Receive of up to one second, so the reader keeps
  // pace with the writer.
  for (size_t done = 0; done < input.size();) {
    const size_t n = std::min<size_t>(16384, input.size() - done);
    ASSERT_EQ(::write(pipe.driver, input.data() + done, n), ssize_t(n));
    done += n;
    ASSERT_TRUE(channel.Receive(std::chrono::milliseconds(1000), received));
  }
  const std::string err = testing::internal::GetCapturedStderr();
  // Depth 64 passes, while 65 and 100000 are dropped with one line each, and the final object
  // still arrives.
  EXPECT_EQ(received, (std::vector<json>{json::parse(line(64)), {{"d", true}}}));
  EXPECT_EQ(LineCount(err), 2u) << err;
  EXPECT_EQ(err.rfind("LineChannel: dropped a line nested deeper than 64 levels\n", 0), 0u) << err;
}

}  // namespace
