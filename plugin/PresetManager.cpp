#include "PresetManager.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "JsonFile.h"
#include "SettingsLock.h"

namespace {

constexpr std::string_view kExtension = ".json";
constexpr std::string_view kPresetsFolder = "Presets";

bool ContainsNul(const std::string& s) {
  return s.find('\0') != std::string::npos;
}

unsigned char LowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

bool PresetListOrder(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ca = LowerAscii(static_cast<unsigned char>(a[i]));
    const unsigned char cb = LowerAscii(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // std::string compares bytes as unsigned
}

namespace {

// A preset file's JSON document, or empty when it cannot be read or parsed.
std::optional<nlohmann::json> ReadPresetDocument(const std::string& path) {
  const std::optional<std::string> text = tarvik::ReadSmallFile(path);
  if (!text) return std::nullopt;
  return tarvik::ParseJson(*text);
}

// The list entry of a preset file's document: its string "name" member, else `stem` (also for
// a file that cannot be read or parsed).
std::string ListEntryOf(const std::optional<nlohmann::json>& root, const std::string& stem) {
  if (!root || !root->is_object()) return stem;
  const auto it = root->find("name");
  if (it == root->end() || !it->is_string()) return stem;
  return it->get_ref<const std::string&>();
}

std::string ListEntryOf(const std::string& path, const std::string& stem) {
  return ListEntryOf(ReadPresetDocument(path), stem);
}

// The names of the preset files in `folder` (entries longer than ".json" that end in it), in
// byte order.
std::vector<std::string> PresetFileNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string fileName = entry->d_name;
      if (fileName.size() <= kExtension.size()) continue;
      if (fileName.compare(fileName.size() - kExtension.size(), kExtension.size(), kExtension) !=
          0) {
        continue;
      }
      names.push_back(fileName);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string StemOf(const std::string& fileName) {
  return fileName.substr(0, fileName.size() - kExtension.size());
}

}  // namespace

PresetManager::PresetManager(const std::string& basePath) {
  presetsDir = basePath;
  if (!presetsDir.empty() && presetsDir.back() != '/' && presetsDir.back() != '\\') {
    presetsDir += '/';
  }
  presetsDir += kPresetsFolder;
  ensureDirectoryExists();
}

void PresetManager::ensureDirectoryExists() {
  tarvik::CreateDirectoryIfMissing(presetsDir);
}

std::string PresetManager::getPresetFilePath(const std::string& name) const {
  std::string fileName = name;
  for (char& c : fileName) {
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        c = '_';
        break;
      default:
        break;
    }
  }
  return presetsDir + "/" + fileName + std::string(kExtension);
}

std::string PresetManager::settingsFolder() const {
  // presetsDir is the settings folder followed by kPresetsFolder (with its separator, if any).
  return presetsDir.substr(0, presetsDir.size() - kPresetsFolder.size());
}

std::vector<std::string> PresetManager::getPresetList() {
  std::lock_guard<std::mutex> lock(presetsMutex);
  std::vector<std::string> list;
  for (const std::string& fileName : PresetFileNames(presetsDir)) {
    list.push_back(ListEntryOf(presetsDir + "/" + fileName, StemOf(fileName)));
  }
  std::sort(list.begin(), list.end(), PresetListOrder);
  // A name held by several files is listed once: loading it finds one file (readPresetHolding).
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

std::optional<nlohmann::json> PresetManager::readPresetHolding(const std::string& name) const {
  // The file named after the preset, when it holds that preset.
  const std::string ownPath = getPresetFilePath(name);
  std::optional<nlohmann::json> own = ReadPresetDocument(ownPath);
  if (own && ListEntryOf(own, StemOf(ownPath.substr(presetsDir.size() + 1))) == name) return own;
  // Else a file listed under that name, such as a copy made in a file manager ("My Room
  // (copy).json" holding "My Room"); of several, the first in file-name order.
  for (const std::string& fileName : PresetFileNames(presetsDir)) {
    const std::string path = presetsDir + "/" + fileName;
    if (path == ownPath) continue;
    std::optional<nlohmann::json> root = ReadPresetDocument(path);
    if (root && ListEntryOf(root, StemOf(fileName)) == name) return root;
  }
  // Else the file named after it, whatever it holds ("a?b" finds "a_b.json" holding "a:b").
  return own;
}

bool PresetManager::loadPreset(const std::string& name, PresetData& out) {
  std::lock_guard<std::mutex> lock(presetsMutex);
  if (ContainsNul(name)) return false;
  const std::optional<nlohmann::json> root = readPresetHolding(name);
  if (!root) return false;

  out.name = name;
  if (!root->is_object()) return true;
  const auto params = root->find("params");
  if (params == root->end() || !params->is_object()) return true;
  for (const auto& [key, value] : params->items()) {
    // Every JSON number (signed, unsigned or floating) converts to double
    // without error; other types are skipped.
    if (value.is_number()) out.setParam(key, value.get<double>());
  }
  return true;
}

namespace {

// The text of a preset file for `name` and `data`, or empty with `result` saying why when the
// name cannot be stored.
std::optional<std::string> PresetFileText(const std::string& name, const PresetData& data,
                                          PresetSaveResult& result) {
  // The argument names the file, so it must be a clean name too: a non-UTF-8
  // file name would later be listed under a name no JSON text can carry.
  if (ContainsNul(name) || ContainsNul(data.name) || !tarvik::IsValidUtf8(name)) {
    result.error = PresetSaveResult::Error::kInvalidName;
    return std::nullopt;
  }
  // Special characters become one "_" each, so the file name has the name's length.
  if (name.size() + kExtension.size() > kMaxPresetFileNameBytes) {
    result.error = PresetSaveResult::Error::kNameTooLong;
    return std::nullopt;
  }
  nlohmann::json params = nlohmann::json::object();
  for (const auto& [key, value] : data.params) params[key] = value;
  nlohmann::json document = nlohmann::json::object();
  document["name"] = data.name.empty() ? name : data.name;
  document["params"] = std::move(params);
  // Serialise before touching the folder: a name or key that is not UTF-8
  // fails here and leaves every file as it was.
  std::optional<std::string> text = tarvik::DumpJson(document, 2);
  if (!text) result.error = PresetSaveResult::Error::kInvalidName;
  return text;
}

}  // namespace

bool PresetManager::writeLocked(const std::string& name, const std::string& savedName,
                                const std::string& text, bool replaceOtherPreset,
                                PresetSaveResult& result) {
  const std::string path = getPresetFilePath(name);
  if (!replaceOtherPreset) {
    // What the listing shows for the file there now; a save under another name
    // must not destroy that preset.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      std::string held = ListEntryOf(path, StemOf(path.substr(presetsDir.size() + 1)));
      if (held != savedName) {
        result.error = PresetSaveResult::Error::kFileHoldsOther;
        result.detail = std::move(held);
        return false;
      }
    }
  }
  if (!tarvik::WriteFileAtomically(path, text)) {
    result.error = PresetSaveResult::Error::kWriteFailed;
    result.detail = std::strerror(errno);
    return false;
  }
  return true;
}

bool PresetManager::savePreset(const std::string& name, const PresetData& data,
                               bool replaceOtherPreset, PresetSaveResult* result) {
  PresetSaveResult outcome;
  PresetSaveResult& r = result != nullptr ? *result : outcome;
  r = {};
  std::lock_guard<std::mutex> lock(presetsMutex);
  const std::optional<std::string> text = PresetFileText(name, data, r);
  if (!text) return false;

  ensureDirectoryExists();
  // Another instance's save of a name sharing this file must not slip in between the check
  // and the write.
  const tarvik::SettingsLock settingsLock(settingsFolder());
  if (!settingsLock.Acquired()) {
    r.error = PresetSaveResult::Error::kSettingsLocked;
    r.detail = settingsLock.Problem();
    return false;
  }
  return writeLocked(name, data.name.empty() ? name : data.name, *text, replaceOtherPreset, r);
}

bool PresetManager::savePresets(const std::vector<PresetData>& records, std::string* problem) {
  std::lock_guard<std::mutex> lock(presetsMutex);
  ensureDirectoryExists();
  const tarvik::SettingsLock settingsLock(settingsFolder());
  if (!settingsLock.Acquired()) {
    if (problem != nullptr) *problem = settingsLock.Problem();
    return false;
  }
  for (const PresetData& record : records) {
    PresetSaveResult result;
    if (const std::optional<std::string> text = PresetFileText(record.name, record, result)) {
      writeLocked(record.name, record.name, *text, /*replaceOtherPreset=*/true, result);
    }
  }
  return true;
}

bool PresetManager::deletePreset(const std::string& name) {
  std::lock_guard<std::mutex> lock(presetsMutex);
  if (ContainsNul(name)) return false;
  const tarvik::SettingsLock settingsLock(settingsFolder());
  if (!settingsLock.Acquired()) return false;
  // unlink, not std::remove: a folder that happens to carry a preset's file name stays.
  return ::unlink(getPresetFilePath(name).c_str()) == 0;
}

bool PresetManager::presetExists(const std::string& name) {
  std::lock_guard<std::mutex> lock(presetsMutex);
  if (ContainsNul(name)) return false;
  struct stat st {};
  return ::stat(getPresetFilePath(name).c_str(), &st) == 0;
}
