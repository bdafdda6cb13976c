#pragma once

// Reading and writing audio files with libsndfile. Paths are opened literally (no "-" for the
// standard streams). The writer renders into a temporary file in the output's folder and
// renames it over the output only when everything was written, so an error or an interruption
// never leaves a half-written output.

#include <cstdint>
#include <memory>
#include <string>

#include "tools/render/AudioBuffer.h"

struct sf_private_tag;

namespace tarvik::render {

// A stream of planar audio frames.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual int Channels() const = 0;
  virtual int SampleRate() const = 0;
  virtual int64_t Frames() const = 0;  // total length
  // Reads up to `frames` frames into `out[c]` for every channel c. Returns the frames read
  // (0 at the end), or -1 on a read error with `error` set.
  virtual int64_t Read(double* const* out, int64_t frames, std::string& error) = 0;
};

// Serves a buffer held in memory.
class MemorySource final : public AudioSource {
 public:
  explicit MemorySource(AudioBuffer buffer) : mBuffer(std::move(buffer)) {}
  int Channels() const override { return mBuffer.Channels(); }
  int SampleRate() const override { return mBuffer.sampleRate; }
  int64_t Frames() const override { return mBuffer.Frames(); }
  int64_t Read(double* const* out, int64_t frames, std::string& error) override;

 private:
  AudioBuffer mBuffer;
  int64_t mPosition = 0;
};

// Opens an audio file for reading. Only mono and stereo files are accepted. On failure returns
// null and sets `error` to one line naming the problem.
std::unique_ptr<AudioSource> OpenInputFile(const std::string& path, std::string& error);

// Reads a whole file into memory (tests and small tools).
bool ReadAudioFile(const std::string& path, AudioBuffer& out, std::string& error);

class AudioFileWriter {
 public:
  AudioFileWriter() = default;
  ~AudioFileWriter();  // abandons an uncommitted file
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // Checks the output path and format (from the extension) and creates the temporary file.
  bool Open(const std::string& path, int channels, int sampleRate, std::string& error);
  // Appends `frames` frames from `in[c]` for every channel c.
  bool Write(const double* const* in, int64_t frames, std::string& error);
  // Finishes the file and renames it over the output path. On failure the temporary file is
  // removed and the output path is left as it was.
  bool Commit(std::string& error);
  // Removes the temporary file; the output path is left as it was.
  void Abandon();

  const std::string& TemporaryPath() const { return mTempPath; }

 private:
  std::string mPath;
  std::string mTempPath;
  int mFd = -1;
  sf_private_tag* mFile = nullptr;
  int mChannels = 0;
  std::unique_ptr<double[]> mInterleaved;
  int64_t mInterleavedFrames = 0;
};

// The libsndfile format for an output path's extension (case-insensitive): .wav, .w64, .aif,
// .aiff, .caf as 32-bit float, .flac as 24-bit integer. 0 for an unknown extension.
int OutputFormatForPath(const std::string& path);

// Removes the temporary file of the writer that is open, if any, when the process receives
// SIGINT, SIGTERM or SIGHUP, then ends the process as the signal would. Call once from main.
void InstallInterruptCleanup();

}  // namespace tarvik::render
