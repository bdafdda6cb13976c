#include "PresetManager.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "JsonFile.h"

namespace {

constexpr std::string_view kExtension = ".json";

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

// The list entry of one preset file: its string "name" member, else `stem`.
std::string ListEntryOf(const std::string& path, const std::string& stem) {
  const std::optional<std::string> text = tarvik::ReadSmallFile(path);
  if (!text) return stem;
  const std::optional<nlohmann::json> root = tarvik::ParseJson(*text);
  if (!root || !root->is_object()) return stem;
  const auto it = root->find("name");
  if (it == root->end() || !it->is_string()) return stem;
  return it->get_ref<const std::string&>();
}

}  // namespace

PresetManager::PresetManager(const std::string& basePath) {
  presetsDir = basePath;
  if (!presetsDir.empty() && presetsDir.back() != '/' && presetsDir.back() != '\\') {
    presetsDir += '/';
  }
  presetsDir += "Presets";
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

std::vector<std::string> PresetManager::getPresetList() {
  std::lock_guard<std::mutex> lock(presetsMutex);
  std::vector<std::string> list;
  if (DIR* dir = ::opendir(presetsDir.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string fileName = entry->d_name;
      if (fileName.size() <= kExtension.size()) continue;
      if (fileName.compare(fileName.size() - kExtension.size(), kExtension.size(), kExtension) !=
          0) {
        continue;
      }
      const std::string stem = fileName.substr(0, fileName.size() - kExtension.size());
      list.push_back(ListEntryOf(presetsDir + "/" + fileName, stem));
    }
    ::closedir(dir);
  }
  std::sort(list.begin(), list.end(), PresetListOrder);
  return list;
}

bool PresetManager::loadPreset(const std::string& name, PresetData& out) {
  std::lock_guard<std::mutex> lock(presetsMutex);
  if (ContainsNul(name)) return false;
  const std::optional<std::string> text = tarvik::ReadSmallFile(getPresetFilePath(name));
  if (!text) return false;
  const std::optional<nlohmann::json> root = tarvik::ParseJson(*text);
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

bool PresetManager::savePreset(const std::string& name, const PresetData& data,
                               bool replaceOtherPreset) {
  std::lock_guard<std::mutex> lock(presetsMutex);
  // The argument names the file, so it must be a clean name too: a non-UTF-8
  // file name would later be listed under a name no JSON text can carry.
  if (ContainsNul(name) || ContainsNul(data.name) || !tarvik::IsValidUtf8(name)) return false;

  nlohmann::json params = nlohmann::json::object();
  for (const auto& [key, value] : data.params) params[key] = value;
  nlohmann::json document = nlohmann::json::object();
  const std::string& savedName = data.name.empty() ? name : data.name;
  document["name"] = savedName;
  document["params"] = std::move(params);
  // Serialise before touching the folder: a name or key that is not UTF-8
  // fails here and leaves every file as it was.
  const std::optional<std::string> text = tarvik::DumpJson(document, 2);
  if (!text) return false;

  ensureDirectoryExists();
  const std::string path = getPresetFilePath(name);
  if (!replaceOtherPreset) {
    // What the listing shows for the file there now; a save under another name
    // must not destroy that preset.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      const std::size_t stemStart = presetsDir.size() + 1;
      const std::string stem = path.substr(stemStart, path.size() - stemStart - kExtension.size());
      if (ListEntryOf(path, stem) != savedName) return false;
    }
  }
  return tarvik::WriteFileAtomically(path, *text);
}

bool PresetManager::deletePreset(const std::string& name) {
  std::lock_guard<std::mutex> lock(presetsMutex);
  if (ContainsNul(name)) return false;
  // unlink, not std::remove: a folder that happens to carry a preset's file name stays.
  return ::unlink(getPresetFilePath(name).c_str()) == 0;
}

bool PresetManager::presetExists(const std::string& name) {
  std::lock_guard<std::mutex> lock(presetsMutex);
  if (ContainsNul(name)) return false;
  struct stat st {};
  return ::stat(getPresetFilePath(name).c_str(), &st) == 0;
}
