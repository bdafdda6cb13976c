// Writes the parameter list that the editor page receives when it starts: {"id":"params",
// "params":[...]} with each parameter's description as the plug-in's parameters give it, in
// index order, written compact. The page tests' fake plug-in replays this file, so the page is
// tested against the plug-in's real parameters.
//
//   tarvik-dump-param-list OUTPUT.json
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/host/OfflineHost.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " OUTPUT.json\n";
    return 2;
  }
  OfflineHost host;
  iplug::Plugin* plug = host.Plugin();
  if (!plug) {
    std::cerr << "the plug-in could not be constructed: " << host.ConstructionError() << "\n";
    return 1;
  }
  try {
    nlohmann::json list = {{"id", "params"}, {"params", nlohmann::json::array()}};
    for (int i = 0; i < plug->NParams(); ++i) {
      std::string description;
      plug->GetParam(i)->GetJSON(description, i);
      list["params"].push_back(nlohmann::json::parse(description));
    }
    const std::string tmp = std::string(argv[1]) + ".tmp";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << list.dump();
    out.close();
    if (!out || std::rename(tmp.c_str(), argv[1]) != 0) {
      std::cerr << "cannot write " << argv[1] << "\n";
      return 1;
    }
  } catch (const nlohmann::json::exception& e) {
    std::cerr << "parameter description is not JSON: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
