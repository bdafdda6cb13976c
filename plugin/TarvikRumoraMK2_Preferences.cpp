/*
 * Loads and saves the preferences file that all instances share. Saving holds mPrefsMutex and, on
 * failure, prints which field was not saved and why.
 */
#include <cstdio>

#include "platform/iplug/INIPath.h"
#include "plugin/TarvikRumoraMK2.h"
#include "plugin/TarvikRumoraMK2_Config.h"

// Both look the settings folder up afresh, as the file is shared by every instance.

SPlugPref TarvikRumoraMK2::LoadPreferences() {
  std::string folder;
  iplug::INIPath(folder, kPluginName);
  return tarvik::ReadPreferencesFile(folder);
}

bool TarvikRumoraMK2::SavePreferences(SPlugPref pref, tarvik::PreferenceField changed) {
  std::lock_guard lock(mPrefsMutex);
  std::string folder;
  iplug::INIPath(folder, kPluginName);
  std::string problem;
  // True on success; otherwise the problem is printed and false is returned.
  if (tarvik::UpdatePreferencesFile(folder, pref, changed, &problem)) return true;
  std::fprintf(stderr, "%s not saved: %s\n",
               changed == tarvik::PreferenceField::kTheme ? "Theme" : "Default room preset",
               problem.c_str());
  return false;
}
