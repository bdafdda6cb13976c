#pragma once
// A room as the plug-in sets up the engine for it: 12000 rays per source, 10000 bounces,
// listener radius 0.2 m, both bubble switches, bubble 0.9 x the suggestion, every surface
// through the band-split setter at 700/700 Hz with one value for all four of its settings,
// 48 kHz, two sources and the default positions of the plug-in's parameters (fractions of
// the room), stereo microphones or a head.

#include <cstdio>
#include <string>
#include <vector>

#include "AdvancedRoomSimulation.h"

namespace bench {

struct PluginRoom {
  double width = 5;     // metres
  double depth = 6;     // metres
  double height = 3;    // metres
  double surface = 50;  // percent: every surface's reflection and diffusion, both bands
  bool ceilingRemoved = false;
  bool binaural = false;

  std::string Name() const {
    char text[96];
    std::snprintf(text, sizeof text, "%gx%gx%g m, %g %%%s%s", width, depth, height, surface,
                  ceilingRemoved ? ", open" : "", binaural ? ", binaural" : "");
    return text;
  }
};

inline void Configure(AdvancedRoomSimulation& e, const PluginRoom& r) {
  const double w = r.width, d = r.depth, h = r.height;
  e.SetSampleRate(48000.0);
  e.SetNumSources(2);
  e.SetListenerMode(r.binaural ? ARS_LISTENER_BINAURAL : ARS_LISTENER_STEREO);
  e.SetRoomDimensions(w, d, h);
  e.SetCeilingRemoved(r.ceilingRemoved);
  e.SetSourcePosition(0, 0.70 * w, 0.33 * d, 0.30 * h);
  e.SetSourcePosition(1, 0.30 * w, 0.33 * d, 0.30 * h);
  if (r.binaural) {
    e.SetHeadPosition(0.50 * w, 0.60 * d, 0.50 * h);
    e.SetHeadWidth(0.18);
    e.SetHeadRotation(0.0);
  } else {
    e.SetListenerPosition(0, 0.70 * w, 0.60 * d, 0.50 * h);
    e.SetListenerPosition(1, 0.30 * w, 0.60 * d, 0.50 * h);
  }
  e.SetAmbienceLevel(1.0);
  e.SetDryWet(0.0, 1.0);
  e.SetQuality(1.0);
  e.SetRaysPerSource(2 * e.GetRaysPerSource());
  e.SetListenerRadius(0.2);
  e.SetAutoBubbleRayScaling(true);
  e.SetAutoBubbleEnergyScale(true);
  e.SetRayBubbleRadius(0.9 * e.GetSuggestedRayBubbleRadius());
  const double v = r.surface / 100.0;
  for (int wall = 0; wall < 6; ++wall) {
    e.SetWallPropertiesBandSplit(wall, v, v, v, v, 700.0, 700.0);
  }
}

// The rooms of the engine's figures: the everyday room, large reverberant halls, and the
// narrow reverberant rooms that trace longest and give the largest batches.
inline std::vector<PluginRoom> FigureRooms() {
  return {
      {5, 6, 3, 50},   {12, 15, 5, 90},  {20, 30, 10, 90}, {100, 100, 30, 90},
      {2, 35, 15, 90}, {2, 35, 15, 100}, {2, 75, 3, 100},
  };
}

}  // namespace bench
