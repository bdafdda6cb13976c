#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: the per-user settings folder.

#include <string>

namespace iplug {

// Sets path to the per-user settings folder of pluginName: $XDG_DATA_HOME/<pluginName> when
// XDG_DATA_HOME is an absolute path, else $HOME/.local/share/<pluginName>; empty when neither
// is available. Like the application-data folders of desktop systems, the per-user data folder
// that holds it ($XDG_DATA_HOME or ~/.local/share) is made to exist (with any missing parent,
// mode 0777 less the umask); the plug-in's own folder is not created here.
void INIPath(std::string& path, const char* pluginName);

}  // namespace iplug
