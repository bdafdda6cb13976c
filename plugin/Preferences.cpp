#include "Preferences.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "JsonFile.h"
#include "SettingsLock.h"

namespace tarvik {

namespace {

constexpr const char* kDefaultPresetName = "default";

// The theme value of a JSON value, or empty when it is neither a number that
// fits an int (after truncation toward zero) nor a boolean.
std::optional<int> ThemeOf(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
    return static_cast<int>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < INT_MIN || v > INT_MAX) return std::nullopt;
    return static_cast<int>(v);
  }
  if (value.is_number_float()) {
    const double v = value.get<double>();
    // Open bounds one past the int range: everything inside truncates to an int.
    if (!(v > static_cast<double>(INT_MIN) - 1.0 && v < static_cast<double>(INT_MAX) + 1.0)) {
      return std::nullopt;
    }
    return static_cast<int>(v);
  }
  return std::nullopt;
}

}  // namespace

std::string PreferencesFilePath(const std::string& settingsFolder) {
  return settingsFolder + "/preferences.json";
}

std::optional<SPlugPref> TryParsePreferences(std::string_view text) {
  const std::optional<nlohmann::json> root = ParseJson(text);
  if (!root || !root->is_object()) return std::nullopt;
  const auto dark = root->find("dark");
  if (dark == root->end()) return std::nullopt;
  const std::optional<int> theme = ThemeOf(*dark);
  if (!theme) return std::nullopt;

  SPlugPref pref;
  pref.dark = *theme;
  const auto name = root->find("defaultRoomPreset");
  if (name != root->end()) {
    if (!name->is_string()) return std::nullopt;
    pref.defaultRoomPreset = name->get_ref<const std::string&>();
  }
  return pref;
}

SPlugPref ParsePreferences(std::string_view text) {
  return TryParsePreferences(text).value_or(SPlugPref{});
}

std::optional<std::string> PreferencesText(const SPlugPref& pref) {
  nlohmann::json root = nlohmann::json::object();
  root["dark"] = pref.dark;
  root["defaultRoomPreset"] =
      pref.defaultRoomPreset.empty() ? std::string(kDefaultPresetName) : pref.defaultRoomPreset;
  return DumpJson(root);
}

SPlugPref ReadPreferencesFile(const std::string& settingsFolder) {
  // An empty folder would put the file at the root of the file system.
  if (settingsFolder.empty()) return {};
  CreateDirectoryIfMissing(settingsFolder);
  const std::optional<std::string> text = ReadSmallFile(PreferencesFilePath(settingsFolder));
  if (!text) return {};
  return ParsePreferences(*text);
}

bool WritePreferencesFile(const std::string& settingsFolder, const SPlugPref& pref) {
  if (settingsFolder.empty()) return false;
  const std::optional<std::string> text = PreferencesText(pref);
  if (!text) return false;
  return WriteFileAtomically(PreferencesFilePath(settingsFolder), *text);
}

bool UpdatePreferencesFile(const std::string& settingsFolder, const SPlugPref& pref,
                           PreferenceField changed, std::string* problem) {
  const auto fail = [problem](std::string why) {
    if (problem != nullptr) *problem = std::move(why);
    return false;
  };
  if (settingsFolder.empty()) return fail("there is no settings folder");
  const SettingsLock lock(settingsFolder);
  if (!lock.Acquired()) return fail(lock.Problem());
  // The other field as the file holds it now (another instance may have changed it since this
  // one loaded); this instance's value when the file is missing or cannot be read.
  SPlugPref merged = pref;
  if (const std::optional<std::string> text = ReadSmallFile(PreferencesFilePath(settingsFolder))) {
    if (const std::optional<SPlugPref> current = TryParsePreferences(*text)) {
      merged = *current;
      if (changed == PreferenceField::kTheme) {
        merged.dark = pref.dark;
      } else {
        merged.defaultRoomPreset = pref.defaultRoomPreset;
      }
    }
  }
  const std::optional<std::string> text = PreferencesText(merged);
  if (!text) return fail("the name is not valid UTF-8");
  const std::string path = PreferencesFilePath(settingsFolder);
  if (!WriteFileAtomically(path, *text)) {
    const std::string error = std::strerror(errno);
    return fail("'" + path + "' cannot be written (" + error + ")");
  }
  return true;
}

}  // namespace tarvik
