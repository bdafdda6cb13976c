/*
 * Holds the construction lock as a static created on first call.
 */
#include "platform/iplug/MakePlug.h"

namespace iplug {

std::mutex& ConstructionMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace iplug
