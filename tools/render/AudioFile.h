#pragma once

// Reading and writing audio files with libsndfile. Paths are opened literally (no "-" for the
// standard streams). The writer renders into a temporary file in the output's folder and
// renames it over the output only when everything was written, so an error or an interruption
// never leaves a half-written output.

#include <cstdint>
#include <memory>
#include <string>

#include "plugin/JsonFile.h"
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

// Opens an audio file for reading. Only regular files are accepted (a FIFO or a device is
// refused before anything could block on it), and only mono and stereo. On failure returns
// null and sets `error` to one line naming the problem. Incomplete files are refused here: a
// WAV, RF64, AIFF, W64, CAF or AU file that holds fewer frames than its header announces (cut
// short), or whose header announces no frames before samples libsndfile cannot find (a
// recording that was not finished), and an Ogg file that ends inside a page or before the last
// page of a stream. A file that ends before its announced frames while it is read (it shrank,
// or an MP3 or FLAC stream was cut short) makes Read fail.
std::unique_ptr<AudioSource> OpenInputFile(const std::string& path, std::string& error);

// Reads a whole file into memory (tests and small tools).
bool ReadAudioFile(const std::string& path, AudioBuffer& out, std::string& error);

// True when both paths exist and name one file, also through symbolic or hard links.
bool IsSameFile(const std::string& a, const std::string& b);

// The libsndfile format for an output path's extension (case-insensitive): .wav, .w64, .aif,
// .aiff, .caf as 32-bit float, .flac as 24-bit integer. 0 for an unknown extension.
int OutputFormatForPath(const std::string& path);

// Most frames of `channels` channels a file of `format` can hold: a plain WAV or an AIFF file
// stops at 4 GiB; the other formats have no limit a render can reach (INT64_MAX).
int64_t MaxOutputFrames(int format, int channels);

// The format an output is written in when it will hold at most `maxFrames` frames: the
// extension's format, except that a .wav that might not fit a plain WAV is written as RF64
// (which libsndfile turns back into a plain WAV when it stays under 4 GiB after all). 0, with
// `error` set, for an unknown extension or when no format of the extension can hold it.
int ChooseOutputFormat(const std::string& path, int channels, int64_t maxFrames,
                       std::string& error);

class AudioFileWriter {
 public:
  AudioFileWriter() = default;
  ~AudioFileWriter();  // abandons an uncommitted file
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // Checks the output path and chooses the format for at most `maxFrames` frames, then
  // creates the temporary file. An output that is a symbolic link is written through: the
  // link stays and its target is replaced.
  bool Open(const std::string& path, int channels, int sampleRate, int64_t maxFrames,
            std::string& error);
  // Appends `frames` frames from `in[c]` for every channel c. A sample that is not a finite
  // number is written as 0; in a float file a sample beyond the largest float is written as
  // that largest float (integer files clip at full scale). Both are counted.
  bool Write(const double* const* in, int64_t frames, std::string& error);
  // Finishes the file and renames it over the output (an existing output's permission bits
  // are kept). On failure the temporary file is removed and the output is left as it was.
  bool Commit(std::string& error);
  // Removes the temporary file; the output path is left as it was.
  void Abandon();

  const std::string& TemporaryPath() const { return mTemp.Path(); }
  int Format() const { return mFormat; }
  int64_t LimitedSamples() const { return mLimitedSamples; }
  int64_t NonFiniteSamples() const { return mNonFiniteSamples; }

 private:
  std::string mPath;    // as given, for messages
  std::string mTarget;  // the file replaced at the end: mPath with symbolic links followed
  tarvik::TemporaryFile mTemp;
  sf_private_tag* mFile = nullptr;
  int mFormat = 0;
  int mChannels = 0;
  int64_t mMaxFrames = 0;
  int64_t mFramesWritten = 0;
  int64_t mLimitedSamples = 0;
  int64_t mNonFiniteSamples = 0;
  std::unique_ptr<double[]> mInterleaved;
  int64_t mInterleavedFrames = 0;
};

// Makes every signal that would end the process (and that nothing else handles) first remove
// the temporary files being written (render outputs and preset files), then end the process
// as the signal would. SIGXFSZ is ignored instead, so a file size limit fails the write and
// takes the ordinary error path. Call once from main.
void InstallInterruptCleanup();

}  // namespace tarvik::render
