#include "platform/iplug/INIPath.h"

#include <cstdlib>

namespace iplug {

void INIPath(std::string& path, const char* pluginName) {
  path.clear();
  const std::string name = pluginName ? pluginName : "";
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    path = std::string(xdg) + "/" + name;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    path = std::string(home) + "/.local/share/" + name;
  }
}

}  // namespace iplug
