#pragma once

#include <vector>

#include "DWNReverb.h"
#include "Filter.h"
#include "RBJ.h"

// Colours a stereo signal as a pair of loudspeakers in a room would: a low-frequency room-gain
// shelf (40 Hz) set by the loudspeakers' distance from the front wall, the listening angle and
// the listener's distance; a side-signal shelf (400 Hz) set by the angle; and a reverberant tail
// whose level grows with the distance between loudspeakers and listener. Geometry in whole cm.
//
// The shelves follow the geometry and the rate only when computeFilters() runs, which the
// distance and cut-off setters do; set the rate, width and length first. No lock: one owner,
// one thread at a time. Memory: the reverb's 140 lines of 2 s (about 99 MB at 44.1 kHz).
class roomResponse {
 public:
  static constexpr int kMaxBlock = 4096;  // frames per internal pass

  roomResponse();

  void setWidth(int cm);
  int getWidth() const { return width; }
  void setLenght(int cm);
  int getLenght() const { return length; }
  void setLstDistance(int cm);
  int getLstDistance() const { return lstDistance; }
  void setSpkDistanceFromWall(int cm);
  int getSpkDistanceFromWall() const { return spkDistanceFromWall; }
  // Stored and returned only; the signal path has no loudspeaker high-pass.
  void setSpkCutoff(int hz);
  int getSpkCutoff() const { return spkCutoff; }
  int getSpkFromSide() const { return spkFromSide; }
  // Linear gain of the reverberant part; a non-finite value is ignored.
  void setRoomAmbience(double gain);
  double getRoomAmbience() const { return roomAmbience; }
  // Tunes and damps the reverb for fs (Hz); does not recompute the shelves. 0 or below is
  // ignored.
  void setSamplerate(int fs);
  // Recomputes both shelves, spkFromSide and reverbLevel from the geometry; does nothing while
  // a geometry value or the rate is 0.
  void computeFilters();
  // Two channels of n samples, in place (channel 0 left, 1 right). Any n; longer blocks are
  // worked through in passes of kMaxBlock frames. Non-finite input samples are taken as 0.
  void process(double** channels, int n);

  int width = 1;                          // cm
  int length = 1;                         // cm, front wall to back wall
  int lstDistance = 0;                    // cm, listener from the front wall
  int spkDistanceFromWall = 0;            // cm, loudspeakers from the front wall
  int spkFromSide = 0;                    // cm, loudspeakers from the side wall (computed)
  int spkCutoff = 0;                      // Hz
  int sampleRate = 0;                     // Hz
  double reverbLevel = 1.0;               // linear
  double roomAmbience = 1.0;              // linear
  std::vector<double> midSideScratch[2];  // mid, side: kMaxBlock each
  Dsp::FilterDesign<Dsp::RBJ::Design::LowShelf, 2, Dsp::DirectFormII> roomGainShelf;
  Dsp::FilterDesign<Dsp::RBJ::Design::LowShelf, 1, Dsp::DirectFormII> sideShelf;
  DWNReverb reverb;

 private:
  void processChunk(double* left, double* right, int n);

  std::vector<double> wetFrames;     // kMaxBlock interleaved frames, reverberated in place
  std::vector<double> directFrames;  // kMaxBlock interleaved frames, the direct signal
};
