// One room preset in memory: a name and plain parameter values by preset key.
// A plain value owned by whoever built it; never shared between threads.
#pragma once

#include <map>
#include <string>

struct PresetData {
  // The preset's name, bytes as received (normally UTF-8). Empty in a record
  // built from the current parameter values.
  std::string name;
  // Preset key to plain parameter value (0/1 for the stepped parameters,
  // metres for the room dimensions, percent for everything else), ordered by
  // key in ascending byte order. Any key may be present; values are not
  // checked against the parameter ranges.
  std::map<std::string, double> params;

  // The stored value for `key`, or `def` when the key is absent.
  double getParam(const std::string& key, double def) const {
    const auto it = params.find(key);
    return it == params.end() ? def : it->second;
  }

  void setParam(const std::string& key, double value) { params[key] = value; }

  bool hasParam(const std::string& key) const { return params.count(key) != 0; }
};
