// The store of room presets: one JSON file per preset in the folder
// "<settings folder>/Presets". Knows nothing of parameters; it moves
// PresetData records between memory and files.
//
// Threads: the constructing thread (factory installation, start-up preset)
// and the main thread (editor list, load, save). Every public file operation
// holds presetsMutex for its whole duration. Instances of the plug-in each own
// a store over the same folder; saves and deletes also hold the settings
// folder's lock (SettingsLock), which orders them across instances and
// processes. Files are replaced atomically, so a reader sees either the old or
// the new file.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "PresetData.h"

// Longest file name the file systems take (bytes of one path component): a preset whose name
// gives a longer "<name>.json" cannot be stored.
inline constexpr std::size_t kMaxPresetFileNameBytes = 255;

// Why savePreset did not save, for the one line that tells the user.
struct PresetSaveResult {
  enum class Error {
    kNone,
    kInvalidName,     // holds NUL or is not valid UTF-8
    kNameTooLong,     // its file name passes kMaxPresetFileNameBytes
    kFileHoldsOther,  // its file holds another preset; detail: that preset's listed name
    kSettingsLocked,  // detail: why the settings folder's lock could not be had
    kWriteFailed,     // detail: the system's error text
  };
  Error error = Error::kNone;
  std::string detail;
  bool Saved() const { return error == Error::kNone; }
};

// The order of getPresetList: case-insensitive for A to Z, names equal but for
// case in byte order, so "Alpha" < "alpha" < "Beta" < "beta".
bool PresetListOrder(const std::string& a, const std::string& b);

class PresetManager {
 public:
  // `basePath` is the per-user settings folder. The preset folder is
  // basePath + "/Presets" (no "/" added when basePath is empty or already
  // ends in "/" or "\"); it is created when missing.
  explicit PresetManager(const std::string& basePath);

  PresetManager(const PresetManager&) = delete;
  PresetManager& operator=(const PresetManager&) = delete;

  // Creates the preset folder when it is missing (one level, mode 0777 less
  // the umask). Takes no lock.
  void ensureDirectoryExists();

  // The file of a preset name: every " * / : < > ? \ | becomes "_", then
  // ".json" is appended, inside the preset folder. Takes no lock.
  std::string getPresetFilePath(const std::string& name) const;

  // The names of all preset files, sorted case-insensitively (ASCII letters)
  // with byte order breaking ties: Alpha, alpha, Beta, beta. A file's string
  // "name" member is its entry; a file without one, or one that cannot be read
  // or parsed (not a regular file, larger than 1 MiB, not JSON), is listed
  // under its file name without ".json". A name held by several files is
  // listed once.
  std::vector<std::string> getPresetList();

  // Reads the named preset into `out` from the file that holds it: the file
  // named after it when that file is listed under this name, else a file
  // listed under it (the first in file-name order), else the file named after
  // it whatever it holds. Sets out.name to `name` and adds every
  // numeric member of the file's "params" object to out.params (other values
  // are skipped). A valid JSON file without a "params" object loads with no
  // values. False, with `out` unchanged, when the name contains NUL or the
  // file is missing, unreadable or not valid JSON.
  bool loadPreset(const std::string& name, PresetData& out);

  // Writes `data` as the named preset. The file's "name" is data.name, or
  // `name` when data.name is empty. Different names can map to one file
  // ("a:b" and "a?b"): an existing file is replaced only when the preset it
  // holds is listed under that same name, unless `replaceOtherPreset`.
  // False, with any existing file left as it was and `result` (when given)
  // saying why, when the file holds another preset, a name contains NUL or is
  // not valid UTF-8, its file name is too long, the settings folder's lock
  // cannot be had, or the file cannot be written.
  bool savePreset(const std::string& name, const PresetData& data, bool replaceOtherPreset = false,
                  PresetSaveResult* result = nullptr);

  // Writes every record under its own name, replacing whatever its file holds
  // (the factory installation), under one hold of the settings folder's lock,
  // so a stopped holder costs one wait, not one per record. A record that
  // cannot be written is skipped. False, with nothing written and `problem`
  // (when given) saying why, when the lock cannot be had.
  bool savePresets(const std::vector<PresetData>& records, std::string* problem = nullptr);

  // Removes the named preset's file; true when the removal succeeded.
  bool deletePreset(const std::string& name);

  // True when the named preset's file exists.
  bool presetExists(const std::string& name);

 private:
  // The folder holding the preset folder, whose lock orders the writers.
  std::string settingsFolder() const;
  // The document of the file that holds the preset listed as `name` (see
  // loadPreset); empty when there is none or it cannot be read. Lock held.
  std::optional<nlohmann::json> readPresetHolding(const std::string& name) const;
  // Writes a preset file's text to the file of `name` (see savePreset); the
  // caller holds both locks.
  bool writeLocked(const std::string& name, const std::string& savedName, const std::string& text,
                   bool replaceOtherPreset, PresetSaveResult& result);

  std::string presetsDir;  // without a trailing separator
  std::mutex presetsMutex;
};
