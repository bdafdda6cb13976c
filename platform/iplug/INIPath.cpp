/*
 * Picks the per-user data folder from the environment, creates it one level at a time, and appends
 * the plug-in name to form the path.
 */
#include "platform/iplug/INIPath.h"

#include <sys/stat.h>

#include <cstdlib>

namespace iplug {
namespace {

// mkdir -p for an absolute path; failures are left for the later file operations to meet.
void CreateFolderWithParents(const std::string& folder) {
  // Starting the search at 1 skips the root slash. For /a/b/c the prefixes are /a and /a/b, then,
  // once find returns npos, the whole /a/b/c.
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string prefix = folder.substr(0, end);
    struct stat st {};
    if (::stat(prefix.c_str(), &st) != 0) ::mkdir(prefix.c_str(), 0777);
    if (end == std::string::npos) break;
  }
}

}  // namespace

void INIPath(std::string& path, const char* pluginName) {
  path.clear();
  // A null name gives a path that ends in a slash.
  const std::string name = pluginName ? pluginName : "";
  std::string dataHome;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    dataHome = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    dataHome = std::string(home) + "/.local/share";
  } else {
    return;
  }
  CreateFolderWithParents(dataHome);
  path = dataHome + "/" + name;
}

}  // namespace iplug
