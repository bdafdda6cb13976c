#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: the factory function every format calls to create the
// plug-in, and the process-wide lock that serialises constructions.

#include <mutex>

#include "platform/iplug/IPlugFormat.h"

namespace iplug {

using Plugin = IPlugFormat;

// Defined once by the plug-in: constructs it in memory when given (storage large and aligned
// enough for the plug-in class), otherwise on the heap; outside macOS while holding
// ConstructionMutex().
// A throwing constructor propagates; the format glue turns it into a failure for the host.
Plugin* MakePlug(void* memory = nullptr);

// The process-wide construction lock: created on first use, lives until process exit.
std::mutex& ConstructionMutex();

}  // namespace iplug
