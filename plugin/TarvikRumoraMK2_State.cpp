// The state chunk the host keeps in its project: a 32-bit little-endian length, then compact JSON
// text {"params":[{"name":..., "value":...}, ...], "roomPreset":..., "version":"2.0.0"} holding
// every parameter's plain value under its display name. Parameters are matched by name when the
// chunk is read, so neither their order nor their number in the chunk matters.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "plugin/JsonFile.h"
#include "plugin/TarvikRumoraMK2.h"
#include "plugin/TarvikRumoraMK2_Config.h"

bool TarvikRumoraMK2::SerializeState(iplug::IByteChunk& chunk) const {
  std::string text;
  try {
    nlohmann::json params = nlohmann::json::array();
    for (int i = 0; i < NParams(); ++i) {
      params.push_back({{"name", GetParam(i)->GetName()}, {"value", GetParam(i)->Value()}});
    }
    const std::string preset = GetCurrentPresetName();
    const nlohmann::json root = {{"params", std::move(params)},
                                 {"roomPreset", preset.empty() ? std::string("default") : preset},
                                 {"version", kVersionText}};
    // A room preset name that is not UTF-8 is written with its invalid bytes replaced, so the
    // chunk always stays readable.
    text = JSONText(root);
  } catch (const nlohmann::json::exception&) {
    text.clear();
  }
  if (!text.empty() && text.size() <= size_t(std::numeric_limits<int32_t>::max() - 4)) {
    chunk.PutInt32(static_cast<int32_t>(text.size()));
    chunk.PutBytes(text.data(), static_cast<int>(text.size()));
  }
  return chunk.Size() > 0;
}

int TarvikRumoraMK2::UnserializeState(const iplug::IByteChunk& chunk, int startPos) {
  // A length of 0 or less, or one that runs past the chunk, is no text: the result is -1 like a
  // chunk too short for the length, so no format wrapper reads on at a wrong position.
  int result = -1;
  std::string_view text;
  int32_t length = 0;
  if (chunk.GetInt32(length, startPos) >= 0 && length > 0) {
    const int64_t end = int64_t(startPos) + 4 + int64_t(length);
    if (end <= chunk.Size()) {
      const char* begin = reinterpret_cast<const char*>(chunk.GetData()) + startPos + 4;
      text = std::string_view(begin, size_t(length));
      // The text ends at a NUL byte, if there is one.
      text = text.substr(0, text.find('\0'));
      result = static_cast<int>(end);
    }
  }

  bool valuesChanged = false;
  bool handlersRun = false;
  bool restored = false;
  if (const auto root = tarvik::ParseJson(text)) {
    try {
      restored = restoreStateDocument(*root, valuesChanged, handlersRun);
    } catch (const nlohmann::json::exception&) {
      restored = false;
    }
  }
  if (!restored) {
    // Values read before the fault stay; the engine and the page follow them too.
    if (valuesChanged && !handlersRun) {
      runAllParamHandlers();
      sendAllParamValuesToUI();
    }
    MakeDefaultPreset(nullptr, 1);
    SetCurrentPresetName({});
  }
  updateFullUI();
  return result;
}

bool TarvikRumoraMK2::restoreStateDocument(const nlohmann::json& root, bool& valuesChanged,
                                           bool& handlersRun) {
  // The JSON null reads as an empty object (find() on it finds nothing).
  if (!root.is_object() && !root.is_null()) return false;

  const auto params = root.find("params");
  if (params != root.end() && !params->is_null()) {
    const bool noElements = params->is_object() && params->empty();
    if (!params->is_array() && !noElements) return false;
    for (const nlohmann::json& element : *params) {
      if (!element.is_object()) return false;
      const auto name = element.find("name");
      if (name == element.end() || !name->is_string()) return false;
      const std::string& n = name->get_ref<const std::string&>();
      // Compared with every parameter; of several elements with one name the last decides.
      for (int i = 0; i < NParams(); ++i) {
        if (n != GetParam(i)->GetName()) continue;
        const auto value = element.find("value");
        if (value == element.end() || !value->is_number()) return false;
        GetParam(i)->Set(value->get<double>());
        valuesChanged = true;
      }
    }
  }

  // Every handler, also for parameters the chunk did not name, so the engine is configured from
  // the complete restored set.
  runAllParamHandlers();
  handlersRun = true;
  sendAllParamValuesToUI();

  const auto preset = root.find("roomPreset");
  if (preset != root.end()) {
    if (!preset->is_string()) return false;
    const std::string& name = preset->get_ref<const std::string&>();
    SetCurrentPresetName(name == "default" ? std::string() : name);
  }
  return true;
}

void TarvikRumoraMK2::OnRestoreState() {
  sendAllParamValuesToUI();
  updateFullUI();
  SendPresetListToUI();
}

void TarvikRumoraMK2::runAllParamHandlers() {
  for (int i = 0; i < NParams(); ++i) {
    OnParamChange(i, iplug::kPresetRecall, -1);
    OnParamChangeUI(i, iplug::kPresetRecall);
  }
}
