// tarvik-param-list: prints the parameter list the editor page receives when it starts (message
// tag -1), as compact JSON on one line. The page's tests feed it to their stand-in plug-in.
//
// The plug-in is constructed in a temporary settings folder, so running this never writes into
// the user's own settings.

#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/iplug/MakePlug.h"

int main() {
  std::error_code ec;
  std::string folder = (std::filesystem::temp_directory_path(ec) / "tarvik-param-list-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "tarvik-param-list: cannot create a temporary folder\n");
    return 2;
  }
  ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
  int status = 0;
  try {
    std::unique_ptr<iplug::Plugin> plug(iplug::MakePlug(nullptr));
    const std::string text = iplug::WebViewEditorDelegate::JSONText(plug->ParameterListJSON());
    if (text.empty()) throw std::runtime_error("the parameter list cannot be written");
    std::printf("%s\n", text.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvik-param-list: %s\n", e.what());
    status = 2;
  }
  std::filesystem::remove_all(folder, ec);
  return status;
}
