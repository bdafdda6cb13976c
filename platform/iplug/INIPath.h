#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: the per-user settings folder.

#include <string>

namespace iplug {

// Sets path to the per-user settings folder of pluginName: $XDG_DATA_HOME/<pluginName> when
// XDG_DATA_HOME is an absolute path, else $HOME/.local/share/<pluginName>; empty when neither
// is available. The folder is not created.
void INIPath(std::string& path, const char* pluginName);

}  // namespace iplug
