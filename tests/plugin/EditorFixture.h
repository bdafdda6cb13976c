// Shared helpers of the editor and state tests: the plug-in in an OfflineHost with a fresh
// settings folder, an editor window on a recording web view, a clock the idle handler reads, and
// reading what the page received.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ConstructionFixture.h"
#include "platform/host/OfflineHost.h"
#include "platform/webview/RecordingWebView.h"
#include "plugin/TarvikRumoraMK2.h"

struct TarvikRumoraMK2EditorTestAccess {
  using TimePoint = std::chrono::steady_clock::time_point;
  // The idle handler reads *now from here on; its last level check counts as made at *now.
  static void UseClock(TarvikRumoraMK2& p, const TimePoint* now) {
    p.mMeterClock = [now] { return *now; };
    p.mLastMeterSend = *now;
  }
  static void SetMeterValue(TarvikRumoraMK2& p, float level) { p.mMeterValue = level; }
  static void SetCurrentPresetName(TarvikRumoraMK2& p, const std::string& name) {
    p.SetCurrentPresetName(name);
  }
};

namespace tarvik::test {

using EditorAccess = TarvikRumoraMK2EditorTestAccess;

// The plug-in in a host, with an editor window whose page has reported ready (the scripts of that
// start-up are cleared) unless told otherwise.
class EditorHost {
 public:
  struct Setup {
    iplug::EWebViewPlatform platform = iplug::EWebViewPlatform::kMacOS;
    bool open = true;   // open the editor window
    bool ready = true;  // and let its page report ready
    const char* hostName = "OfflineHost";
  };

  EditorHost() : EditorHost(Setup{}) {}
  explicit EditorHost(const Setup& setup);
  ~EditorHost();

  OfflineHost& Host() { return *mHost; }
  TarvikRumoraMK2& Plug() { return *mPlug; }
  RecordingWebView& View() { return *mView; }
  const ScopedSettingsFolder& Settings() const { return mSettings; }

  // The idle handler's clock: starts at an arbitrary point; Advance moves it on.
  void Advance(std::chrono::milliseconds ms) { mNow += ms; }
  // Moves the clock by one timer interval (50 ms), then ticks the timer.
  void Tick();

  // Sends a tagged message from the page.
  void FromPage(int msgTag, const std::string& payload) { mView->SendTagged(msgTag, payload); }

  // Tags of the tagged messages the page received, in order (SPVFD counts as 100).
  std::vector<int> ReceivedTags() const;
  // The JSON payloads of the tagged messages with this tag.
  std::vector<nlohmann::json> Received(int tag) const;
  // The normalised values of the SPVFD calls, by parameter in the order received.
  std::vector<std::pair<int, std::string>> ReceivedValues() const;

 private:
  ScopedSettingsFolder mSettings;
  std::unique_ptr<OfflineHost> mHost;
  TarvikRumoraMK2* mPlug = nullptr;
  std::unique_ptr<RecordingWebView> mView;
  std::chrono::steady_clock::time_point mNow{std::chrono::hours(1000)};
};

// The normalised value of parameter i as SPVFD writes it (six decimals).
std::string NormalisedText(const TarvikRumoraMK2& plug, int paramIdx);

}  // namespace tarvik::test
