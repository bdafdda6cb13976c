// The per-user preferences shared by every instance of the plug-in: the
// editor's theme and the room preset a new instance applies. Kept as compact
// JSON in "<settings folder>/preferences.json".
//
// The plug-in class forwards to these functions: its LoadPreferences calls
// ReadPreferencesFile once while it is constructed; its SavePreferences calls
// UpdatePreferencesFile while holding its mPrefsMutex (main thread, editor
// messages). A change rewrites only the value that changed, under the
// settings folder's lock, so instances never undo each other's choices; the
// file is replaced atomically, so a reader sees either the old or the new file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct SPlugPref {
  // Editor theme: 0 automatic, 1 light, 2 dark. Passed on without a range test.
  int dark = 0;
  // Room preset a new instance applies; "default" (or empty) means none.
  std::string defaultRoomPreset = "default";
};

namespace tarvik {

// "<settingsFolder>/preferences.json" (always joined with a forward slash).
std::string PreferencesFilePath(const std::string& settingsFolder);

// The preferences held by a file's text. "dark" must be present and a number
// (truncated toward zero; outside the int range counts as an error) or a
// boolean (0/1); "defaultRoomPreset", when present, must be a string and is
// taken as it is, even empty. Other keys are ignored. Any error gives both
// defaults (0, "default").
SPlugPref ParsePreferences(std::string_view text);
// The same, but empty on any error.
std::optional<SPlugPref> TryParsePreferences(std::string_view text);

// The file's text: compact, keys in byte order, non-ASCII as raw UTF-8, and
// "default" in place of an empty name. Empty when the name is not valid UTF-8.
std::optional<std::string> PreferencesText(const SPlugPref& pref);

// Creates the settings folder when it is missing (one level, mode 0777 less
// the umask; an existing folder's mode is never changed), then reads the
// file. Never fails: a missing, unreadable or invalid file gives the
// defaults. Never writes the file. An empty folder name gives the defaults
// and touches nothing.
SPlugPref ReadPreferencesFile(const std::string& settingsFolder);

// Replaces the file with `pref`. The folder is not created. False, with an
// existing file left as it was, when the folder name is empty, the name is
// not valid UTF-8 or the file cannot be written. The caller serialises its
// own writers (the plug-in's mPrefsMutex).
bool WritePreferencesFile(const std::string& settingsFolder, const SPlugPref& pref);

// The value of SPlugPref that an editor message changed.
enum class PreferenceField { kTheme, kDefaultRoomPreset };

// Writes one changed value: under the settings folder's lock it reads the
// file, takes the `changed` field from `pref` and the other one from the file,
// and replaces the file. A missing or unreadable file is replaced by `pref`
// whole. False, with the file left as it was and `problem` (when given)
// saying why in a clause that names the file, when WritePreferencesFile fails
// or the settings folder's lock cannot be had.
bool UpdatePreferencesFile(const std::string& settingsFolder, const SPlugPref& pref,
                           PreferenceField changed, std::string* problem = nullptr);

}  // namespace tarvik
