/*
 * Runs the real plug-in inside an offline host and serves a driver over a line channel. The
 * constructor configures the host, greets the driver and reports a failed construction. Run
 * alternates 50 ms timer ticks with waiting for messages, which go to the open web view first and
 * otherwise to the command dispatcher, whose reply echoes the command's id. setLevel starts a
 * separate thread that feeds a sine in real-time-paced blocks. That thread shares only the two
 * atomics with the main thread, and automation is queued rather than applied directly while it
 * runs.
 */
#include "tools/webhost/WebHost.h"

#include <chrono>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/iplug/Base64.h"
#include "platform/iplug/INIPath.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTimerInterval = std::chrono::milliseconds(iplug::IPlugAPIBase::kTimerIntervalMs);
constexpr double kTwoPi = 6.283185307179586476925;
constexpr const char* kPluginName = "TarvikRumoraMK2";

std::string SettingsFolder() {
  std::string folder;
  iplug::INIPath(folder, kPluginName);
  return folder;
}

// Only JSON integers count: 1.0 or "1" give no value.
std::optional<int> IntField(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int>();
}

// Accepts any JSON number but rejects NaN and infinities, so a command can never set a non-finite
// value.
std::optional<double> NumberField(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  const double d = it->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// A missing or non-string field reads as empty, so a command without "op" ends as "unknown
// command".
std::string StringField(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

nlohmann::json Error(std::string text) {
  return {{"ok", false}, {"error", std::move(text)}};
}

}  // namespace

// The options are built by an immediately invoked lambda because they must be ready when the base
// class is initialised.
WebHost::WebHost(int fd)
    : OfflineHost(&iplug::MakePlug,
                  [] {
                    OfflineHost::Options o;
                    o.hostName = "tarvik-webhost";
                    o.sampleRate = kSampleRate;
                    o.blockSize = kBlockSize;
                    return o;
                  }()),
      mChannel(fd) {
  Reset();
  nlohmann::json hello = {{"t", "hello"},
                          {"settingsFolder", SettingsFolder()},
                          {"decimalPoint", std::localeconv()->decimal_point}};
  // The greeting is still sent when construction failed, so the driver learns why before Run
  // returns 2.
  if (!Plugin()) hello["error"] = ConstructionError();
  mChannel.Send(hello);
}

// Audio stops before the editor closes, so no block is processed while the view is torn down.
WebHost::~WebHost() {
  StopAudio();
  CloseEditorWindow();
}

int WebHost::Run() {
  if (!Plugin()) return 2;
  auto nextTick = Clock::now() + kTimerInterval;
  std::vector<nlohmann::json> messages;
  while (!mQuit) {
    const auto now = Clock::now();
    if (now >= nextTick) {
      TickTimer();
      // A late tick does not make the next ones come in a burst.
      nextTick = std::max(nextTick + kTimerInterval, now + kTimerInterval / 2);
      continue;
    }
    messages.clear();
    // Rounding up keeps a sub-millisecond remainder from becoming a zero wait that would spin.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextTick - now);
    // A failed receive ends the loop and the process exits with 0.
    if (!mChannel.Receive(wait, messages)) break;
    for (const nlohmann::json& m : messages) {
      // The open view consumes its own driver traffic; only unclaimed messages are considered as
      // commands.
      if (mView && mView->HandleDriverMessage(m)) continue;
      if (StringField(m, "t") != "cmd") continue;
      nlohmann::json reply = Command(m);
      reply["t"] = "reply";
      // The id is echoed exactly as sent, whatever its JSON type.
      if (const auto id = m.find("id"); id != m.end()) reply["id"] = *id;
      mChannel.Send(reply);
    }
  }
  return 0;
}

nlohmann::json WebHost::Command(const nlohmann::json& command) {
  iplug::Plugin& plug = *Plugin();
  const std::string op = StringField(command, "op");
  const auto param = [&]() -> iplug::IParam* {
    const auto idx = IntField(command, "idx");
    return idx ? plug.GetParam(*idx) : nullptr;
  };

  if (op == "getParam") {
    const iplug::IParam* p = param();
    if (p == nullptr) return Error("no such parameter");
    return {{"ok", true},
            {"plain", p->Value()},
            {"normalized", p->GetNormalized()},
            {"name", p->GetName()}};
  }
  if (op == "getParams") {
    nlohmann::json values = nlohmann::json::array();
    for (int i = 0; i < plug.NParams(); ++i) values.push_back(plug.GetParam(i)->Value());
    return {{"ok", true}, {"values", std::move(values)}};
  }
  if (op == "automate") {
    const iplug::IParam* p = param();
    if (p == nullptr) return Error("no such parameter");
    const auto plain = NumberField(command, "plain");
    const auto normalized =
        plain ? std::optional(p->ToNormalized(*plain)) : NumberField(command, "normalized");
    if (!normalized) return Error("no value");
    // Safe to dereference: param() returned a parameter, so "idx" was an integer.
    const int idx = *IntField(command, "idx");
    if (mAudioRunning) {
      QueueAutomation(idx, *normalized);
    } else {
      AutomateParameter(idx, *normalized);
    }
    return {{"ok", true}};
  }
  if (op == "openEditor") {
    const std::string flavour = StringField(command, "flavour");
    if (flavour != "macOS" && flavour != "Windows") return Error("unknown flavour");
    // Only one editor may be open; closeEditor must come first.
    if (mView) return Error("the editor is open");
    OpenEditorWindow(flavour == "macOS" ? iplug::EWebViewPlatform::kMacOS
                                        : iplug::EWebViewPlatform::kWindows);
    return {{"ok", true}, {"view", mView->Id()}};
  }
  if (op == "closeEditor") {
    CloseEditorWindow();
    return {{"ok", true}};
  }
  if (op == "setLevel") {
    const auto level = NumberField(command, "level");
    if (!level) return Error("no level");
    mLevel = *level;
    // Later setLevel calls only change the level, because StartAudio starts the thread once.
    StartAudio();
    return {{"ok", true}};
  }
  if (op == "listSettings") {
    nlohmann::json files = nlohmann::json::array();
    const std::filesystem::path root = SettingsFolder();
    std::error_code ec;
    // The error_code overloads make a missing or unreadable folder yield a short or empty list
    // instead of throwing.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec)) files.push_back(it->path().lexically_relative(root).string());
    }
    return {{"ok", true}, {"folder", root.string()}, {"files", std::move(files)}};
  }
  if (op == "readPrefs") {
    std::ifstream in(std::filesystem::path(SettingsFolder()) / "preferences.json",
                     std::ios::binary);
    // A missing preferences file is not an error: ok with null text.
    if (!in) return {{"ok", true}, {"text", nullptr}};
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return {{"ok", true}, {"text", text}};
  }
  if (op == "postedKeys") {
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& m : mWindow.Messages()) {
      keys.push_back({{"msg", m.msg}, {"wParam", m.wParam}, {"lParam", m.lParam}});
    }
    return {{"ok", true}, {"keys", std::move(keys)}};
  }
  if (op == "resizeCalls") {
    nlohmann::json calls = nlohmann::json::array();
    for (const HostNotification& n : Notifications()) {
      if (n.kind == HostNotification::Kind::kEditorResize) {
        calls.push_back({{"width", n.width}, {"height", n.height}});
      }
    }
    return {{"ok", true}, {"calls", std::move(calls)}};
  }
  if (op == "saveState") {
    const std::vector<uint8_t> state = SaveState();
    // An empty state reports ok false and an empty base64 string.
    return {{"ok", !state.empty()}, {"state", iplug::Base64Encode(state.data(), state.size())}};
  }
  if (op == "restoreState") {
    // A missing "state" decodes from an empty string.
    return {{"ok", RestoreState(iplug::Base64Decode(StringField(command, "state")))}};
  }
  if (op == "quit") {
    // The loop checks mQuit only after the whole batch, so later commands in the same batch are
    // still answered.
    mQuit = true;
    return {{"ok", true}};
  }
  return Error("unknown command");
}

void WebHost::OpenEditorWindow(iplug::EWebViewPlatform platform) {
  iplug::Plugin& plug = *Plugin();
  plug.SetWebViewPlatform(platform);
  mView = std::make_unique<PipeWebView>(mChannel, plug, &mWindow, plug.GetEditorWidth(),
                                        plug.GetEditorHeight());
  OpenEditor(mView.get());
}

void WebHost::CloseEditorWindow() {
  if (!mView) return;
  CloseEditor();
  mView.reset();
}

bool WebHost::EditorResize(int width, int height) {
  OfflineHost::EditorResize(width, height);
  if (mView) mView->Resize(width, height);
  return true;
}

// ---- audio ----

void WebHost::StartAudio() {
  // exchange makes a second start a no-op while the thread runs.
  if (mAudioRunning.exchange(true)) return;
  mAudioThread = std::thread(&WebHost::AudioLoop, this);
}

void WebHost::StopAudio() {
  // With no thread started there is nothing to stop, so the destructor may always call this.
  if (!mAudioThread.joinable()) return;
  mAudioRunning = false;
  mAudioThread.join();
}

// Blocks of a sine at the commanded level, at the pace a sound card would ask for them.
void WebHost::AudioLoop() {
  std::vector<double> left(kBlockSize), right(kBlockSize);
  const double* inputs[2] = {left.data(), right.data()};
  // 512 / 48000 gives about 10.67 ms per block.
  const auto blockTime = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(kBlockSize / kSampleRate));
  // 2π · 440 / 48000 is about 0.0576 radians per sample.
  const double step = kTwoPi * kSineHz / kSampleRate;
  double phase = 0.0;
  auto next = Clock::now();
  while (mAudioRunning) {
    // The level is read once per block, so a change takes effect at the next block boundary.
    const double level = mLevel;
    for (int i = 0; i < kBlockSize; ++i) {
      left[size_t(i)] = right[size_t(i)] = level * std::sin(phase);
      // Wrapping the phase keeps it small, so the sine does not lose precision over long runs.
      phase = std::fmod(phase + step, kTwoPi);
    }
    ProcessBlock(inputs, kBlockSize);
    next += blockTime;
    // Sleeping until an absolute time stops drift from piling up; a late block leaves next in the
    // past, and the following blocks run back to back until they catch up.
    std::this_thread::sleep_until(next);
  }
}
