// The 31 room presets that come with the plug-in. Stateless: the records are
// built afresh on every call, and written into the preset store at every
// construction of the plug-in (restoring deleted or edited factory files).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "PresetData.h"
#include "PresetManager.h"

class FactoryPresets {
 public:
  // The 31 factory records in their fixed order, each with its name and all
  // 47 preset keys. Some room sizes lie outside the parameter ranges; they are
  // kept as they are and clamped only when a preset is applied.
  static std::vector<PresetData> getPresets();

  // Saves every factory record through `manager` under its own name,
  // replacing the files of those names whatever preset they hold, under one
  // hold of the settings folder's lock: while another process keeps that lock,
  // construction waits once and then goes on without installing, with one line
  // on stderr naming the lock file. A record that cannot be saved is skipped
  // silently. Does nothing when `manager` is null. Runs on the thread that
  // constructs the plug-in.
  static void installPresets(PresetManager* manager);

  // The name of the factory preset stored in the file that `manager` would
  // write a preset called `name` to ("Hall: Castle" for "Hall: Castle",
  // "Hall? Castle" and "hall: castle"), or empty when that file is no factory
  // preset's. File names are compared ignoring the case of ASCII letters, as
  // the file systems of macOS and Windows do. A user preset saved there would
  // be replaced by the next installation.
  static std::optional<std::string> factoryPresetOwningFile(const PresetManager& manager,
                                                            const std::string& name);
};
