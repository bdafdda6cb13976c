// The plug-in's side of the editor page: what it sends when the page starts, the tagged messages
// from the page, the idle handler's refreshes and input level, and the three senders.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugin/FactoryPresets.h"
#include "plugin/JsonFile.h"
#include "plugin/TarvikRumoraMK2.h"
#include "plugin/TarvikRumoraMK2_Config.h"
#include "plugin/VendorInfo.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The level is sent at most this often, and only when it moved by more than kMeterThreshold (or
// fell below it).
constexpr auto kMeterInterval = std::chrono::milliseconds(33);
constexpr float kMeterThreshold = 0.0005f;

// The payload's bytes as text (empty for no payload).
std::string PayloadText(int dataSize, const void* pData) {
  if (pData == nullptr || dataSize <= 0) return {};
  return std::string(static_cast<const char*>(pData), static_cast<size_t>(dataSize));
}

// A preset name from the page. The page sends one byte per character, so a name holding letters
// U+0080..U+00FF arrives as bytes that are not UTF-8: those are read as Latin-1 and converted.
std::string NameFromPage(const std::string& bytes) {
  if (tarvik::IsValidUtf8(bytes)) return bytes;
  std::string utf8;
  utf8.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (u >> 6));
      utf8 += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return utf8;
}

// True when `text` holds a C0 control byte (NUL to 0x1F: a pasted tab, a line break). The default
// star and the save refuse such names alike, so the two always agree.
bool HoldsControlByte(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The leading decimal number of text as C's atoi reads it (blanks, a sign, digits; 0 when there
// are none), limited to the int range instead of overflowing.
int LeadingInt(const std::string& text) {
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

std::string Fixed6(double value) {
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, 6);
  return std::string(buf, res.ec == std::errc() ? res.ptr : buf);
}

}  // namespace

// ---- editor callbacks ----

void TarvikRumoraMK2::OnUIOpen() {
  sendAllParamValuesToUI();
  if (GetHost() == iplug::kHostLogic) SetTailSize(kLogicTailSize);
  updateFullUI();
  SendPresetListToUI();
}

void TarvikRumoraMK2::OnUIClose() {}

void TarvikRumoraMK2::OnParamChangeUI(int, iplug::EParamSource) {}

bool TarvikRumoraMK2::OnMessage(int msgTag, int, int dataSize, const void* pData) {
  // Nothing may throw into the web view; a message that cannot be read has no effect.
  try {
    const std::string text = PayloadText(dataSize, pData);
    switch (msgTag) {
      case kMsgSetDefaultRoomPreset: {
        // A name holding a control byte is refused like an empty save name. Refused or not
        // written, the default that holds goes back in the list, so the page's star shows it.
        if (HoldsControlByte(text)) {
          std::fputs("Default room preset not set: its name holds a control character\n", stderr);
        } else {
          std::string chosen = text.empty() ? std::string("default") : NameFromPage(text);
          if (SavePreferences({mDarkMode, chosen}, tarvik::PreferenceField::kDefaultRoomPreset)) {
            mDefaultRoomPreset = std::move(chosen);
          }
        }
        SendPresetListToUI();
        break;
      }
      case kMsgUIReady:
        updateFullUI();
        SendPresetListToUI();
        break;
      case kMsgLoadPreset:
        ApplyPresetByName(NameFromPage(text));
        sendAllParamValuesToUI();
        SendPresetListToUI();
        break;
      case kMsgSavePreset:
        savePresetFromPage(NameFromPage(text));
        break;
      case kMsgGetPresetList:
        SendPresetListToUI();
        break;
      case kMsgResizeEditor: {
        const auto doc = tarvik::ParseJson(text);
        if (!doc || !doc->is_object()) break;
        const auto x = doc->find("x");
        const auto y = doc->find("y");
        if (x == doc->end() || y == doc->end() || !x->is_number() || !y->is_number()) break;
        const double w = x->get<double>();
        const double h = y->get<double>();
        if (!std::isfinite(w) || !std::isfinite(h)) break;
        // Within the editor's size limits, then truncated toward zero.
        const iplug::Config& config = GetConfig();
        EditorResizeFromUI(static_cast<int>(std::clamp(w, double(config.plugMinWidth),
                                                       double(config.plugMaxWidth))),
                           static_cast<int>(std::clamp(h, double(config.plugMinHeight),
                                                       double(config.plugMaxHeight))),
                           true);
        break;
      }
      case kMsgSetPreferences: {
        const auto doc = tarvik::ParseJson(text);
        if (!doc || !doc->is_object()) break;
        const auto dark = doc->find("dark");
        if (dark == doc->end() || !dark->is_string()) break;
        const int theme = LeadingInt(dark->get_ref<const std::string&>());
        if (SavePreferences({theme, mDefaultRoomPreset}, tarvik::PreferenceField::kTheme)) {
          mDarkMode = theme;
        } else {
          sendPluginInfo();  // the page has switched already: back to the theme that holds
        }
        break;
      }
      default:
        break;
    }
  } catch (...) {
  }
  return true;
}

void TarvikRumoraMK2::OnIdle() {
  const bool fullRefresh = mFullUIUpdatePending.exchange(false);
  const bool roomView = mRoomViewDue.exchange(false);
  const bool presetList = mPresetListDue.exchange(false);
  if (fullRefresh) {
    updateFullUI();
  } else if (roomView) {
    updateRoomView();
  }
  if (presetList) SendPresetListToUI();

  const auto now = mMeterClock();
  if (now - mLastMeterSend < kMeterInterval) return;
  const float level = mMeterValue;
  if (std::fabs(level - mMeterLastSent) > kMeterThreshold ||
      (level < kMeterThreshold && mMeterLastSent >= kMeterThreshold)) {
    const std::string text = Fixed6(level);
    SendArbitraryMsgFromDelegate(kAudioInputLevel, static_cast<int>(text.size()), text.data());
    mMeterLastSent = level;
  }
  mLastMeterSend = now;
}

// ---- senders ----

void TarvikRumoraMK2::updateFullUI() {
  if (!IsMainThread()) {
    mFullUIUpdatePending = true;
    return;
  }
  sendPluginInfo();
  updateRoomView();
}

void TarvikRumoraMK2::sendPluginInfo() {
  const nlohmann::json info = {
      {"buildDate", __DATE__},         {"copyright", kLegalCopyright},
      {"dark", mDarkMode},             {"height", kConfig.plugHeight},
      {"manufacturer", kMfrName},      {"name", kPluginName},
      {"version", kVersionText},       {"width", kConfig.plugWidth},
  };
  const std::string text = JSONText(info);
  if (!text.empty()) {
    SendArbitraryMsgFromDelegate(kMsgPlugInfo, static_cast<int>(text.size()), text.data());
  }
}

void TarvikRumoraMK2::updateRoomView() {
  if (!IsMainThread()) {
    mRoomViewDue = true;
    return;
  }
  const double W = plainValue(kRoomWidth);
  const double L = plainValue(kRoomDepth);
  // Distance of a loudspeaker from the side wall (0 when the room is too deep for it).
  const double s = W * 0.5 + L * (-0.33) * std::tan(kPi / 6.0);
  const double spkDstSide = s < 0.0 ? 0.0 : 100.0 * std::min(W * 0.5, s);
  // Centimetres; "lenght" is the key the page reads.
  const nlohmann::json room = {
      {"width", 100.0 * W}, {"lenght", 100.0 * L}, {"spkMinWall", 1.0}, {"spkDstSide", spkDstSide}};
  const std::string text = JSONText(room);
  if (text.empty()) return;
  if (!mSendingRoomView.compareExchange(false, true)) return;
  SendArbitraryMsgFromDelegate(kRoomSimData, static_cast<int>(text.size()), text.data());
  mSendingRoomView = false;
}

void TarvikRumoraMK2::SendPresetListToUI() {
  if (!IsMainThread()) {
    mPresetListDue = true;
    return;
  }
  nlohmann::json presets = nlohmann::json::array({"default"});
  if (mPresetManager) {
    for (const std::string& name : mPresetManager->getPresetList()) presets.push_back(name);
  }
  const std::string selected = GetCurrentPresetName();
  const nlohmann::json list = {
      {"default", mDefaultRoomPreset.empty() ? std::string("default") : mDefaultRoomPreset},
      {"presets", std::move(presets)},
      {"selected", selected.empty() ? std::string("default") : selected}};
  // Names that are not UTF-8 (files named so in the preset folder) are sent with the invalid
  // bytes replaced, so the list always goes out.
  const std::string text = JSONText(list);
  if (text.empty()) return;
  SendArbitraryMsgFromDelegate(kMsgGetPresetList, static_cast<int>(text.size()), text.data());
}

void TarvikRumoraMK2::sendAllParamValuesToUI() {
  for (int i = 0; i < NParams(); ++i) {
    SendParameterValueFromDelegate(i, GetParam(i)->GetNormalized(), true);
  }
}

void TarvikRumoraMK2::savePresetFromPage(const std::string& name) {
  std::string reason;  // for the page: one short clause
  std::string detail;  // for stderr, where it names a file; else the reason
  if (name.empty() || name == "default") {
    // Saved under either, a preset would be listed but could never be loaded.
    reason = "\"default\" and the empty name stand for no preset";
  } else if (HoldsControlByte(name)) {
    reason = "the name holds a control character";
  } else if (!mPresetManager) {
    reason = "the plug-in has no settings folder";
  } else if (const auto factory = FactoryPresets::factoryPresetOwningFile(*mPresetManager, name)) {
    // A factory preset's file is rewritten whenever an instance is created: a user preset saved
    // there would silently turn back into the factory preset.
    reason = "the name belongs to the factory preset \"" + *factory + "\"";
  } else {
    PresetSaveResult result;
    mPresetManager->savePreset(name, GetCurrentPresetData(), false, &result);
    using Error = PresetSaveResult::Error;
    switch (result.error) {
      case Error::kNone:
        break;
      case Error::kInvalidName:
        reason = "the name cannot be stored";
        break;
      case Error::kNameTooLong:
        reason = "the name is too long for a file name";
        break;
      case Error::kFileHoldsOther:
        reason = "the name shares its file with the preset \"" + result.detail + "\"";
        break;
      case Error::kSettingsLocked:
        reason = "the settings are locked by another instance or program; try again";
        detail = result.detail;
        break;
      case Error::kWriteFailed:
        reason = "the preset folder cannot be written (" + result.detail + ")";
        detail = "'" + mPresetManager->getPresetFilePath(name) + "' cannot be written (" +
                 result.detail + ")";
        break;
    }
  }
  if (reason.empty()) {
    SendPresetListToUI();
  } else {
    std::fprintf(stderr, "Preset not saved: %s\n", (detail.empty() ? reason : detail).c_str());
  }
  const std::string text =
      JSONText({{"name", name}, {"reason", reason}, {"saved", reason.empty()}});
  if (!text.empty()) {
    SendArbitraryMsgFromDelegate(kMsgSavePreset, static_cast<int>(text.size()), text.data());
  }
}
