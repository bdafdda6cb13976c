#include "tools/render/AudioFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tarvik::render {
namespace {

std::string SystemError() {
  return std::strerror(errno);
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The temporary file of the open writer, for the signal handler. A fixed buffer, because the
// handler may only call async-signal-safe functions.
char gTempPath[4096];
volatile std::sig_atomic_t gTempPathSet = 0;

void RegisterTempPath(const std::string& path) {
  gTempPathSet = 0;
  if (path.size() >= sizeof(gTempPath)) return;
  std::memcpy(gTempPath, path.c_str(), path.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gTempPathSet = 1;
}

void ClearTempPath() {
  gTempPathSet = 0;
}

extern "C" void RemoveTempOnSignal(int sig) {
  if (gTempPathSet) unlink(gTempPath);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

class SndfileSource final : public AudioSource {
 public:
  SndfileSource(SNDFILE* file, const SF_INFO& info) : mFile(file), mInfo(info) {}
  ~SndfileSource() override { sf_close(mFile); }
  int Channels() const override { return mInfo.channels; }
  int SampleRate() const override { return mInfo.samplerate; }
  int64_t Frames() const override { return mInfo.frames; }

  int64_t Read(double* const* out, int64_t frames, std::string& error) override {
    const size_t needed = static_cast<size_t>(frames) * static_cast<size_t>(mInfo.channels);
    if (mScratch.size() < needed) mScratch.resize(needed);
    const sf_count_t got = sf_readf_double(mFile, mScratch.data(), frames);
    if (got < frames && sf_error(mFile) != SF_ERR_NO_ERROR) {
      error = sf_strerror(mFile);
      return -1;
    }
    for (sf_count_t i = 0; i < got; ++i) {
      for (int c = 0; c < mInfo.channels; ++c) out[c][i] = mScratch[i * mInfo.channels + c];
    }
    return got;
  }

 private:
  SNDFILE* mFile;
  SF_INFO mInfo;
  std::vector<double> mScratch;
};

}  // namespace

int64_t MemorySource::Read(double* const* out, int64_t frames, std::string&) {
  const int64_t n = std::min(frames, mBuffer.Frames() - mPosition);
  for (int c = 0; c < mBuffer.Channels(); ++c) {
    std::copy_n(mBuffer.data[c].begin() + mPosition, n, out[c]);
  }
  mPosition += n;
  return n;
}

std::unique_ptr<AudioSource> OpenInputFile(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read input '" + path + "': " + SystemError();
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = "cannot read input '" + path + "': not a regular file";
    return nullptr;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (file == nullptr) {
    error = "cannot read input '" + path + "': " + sf_strerror(nullptr);
    close(fd);
    return nullptr;
  }
  if (info.channels < 1 || info.channels > 2) {
    sf_close(file);
    error = "cannot read input '" + path + "': " + std::to_string(info.channels) +
            " channels (only mono and stereo are supported)";
    return nullptr;
  }
  if (info.samplerate < 1000 || info.samplerate > 768000) {
    sf_close(file);
    error = "cannot read input '" + path + "': unsupported sample rate " +
            std::to_string(info.samplerate) + " Hz";
    return nullptr;
  }
  if (info.frames < 0) info.frames = 0;
  return std::make_unique<SndfileSource>(file, info);
}

bool ReadAudioFile(const std::string& path, AudioBuffer& out, std::string& error) {
  auto source = OpenInputFile(path, error);
  if (!source) return false;
  out.sampleRate = source->SampleRate();
  out.data.assign(source->Channels(), std::vector<double>(source->Frames()));
  std::vector<double*> pointers;
  for (auto& channel : out.data) pointers.push_back(channel.data());
  int64_t done = 0;
  while (done < source->Frames()) {
    const int64_t got = source->Read(pointers.data(), source->Frames() - done, error);
    if (got < 0) return false;
    if (got == 0) break;
    done += got;
    for (auto& p : pointers) p += got;
  }
  for (auto& channel : out.data) channel.resize(done);
  return true;
}

int OutputFormatForPath(const std::string& path) {
  const std::string ext = Lower(std::filesystem::path(path).extension().string());
  if (ext == ".wav") return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  if (ext == ".w64") return SF_FORMAT_W64 | SF_FORMAT_FLOAT;
  if (ext == ".aif" || ext == ".aiff") return SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
  if (ext == ".caf") return SF_FORMAT_CAF | SF_FORMAT_FLOAT;
  if (ext == ".flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  return 0;
}

AudioFileWriter::~AudioFileWriter() {
  Abandon();
}

bool AudioFileWriter::Open(const std::string& path, int channels, int sampleRate,
                           std::string& error) {
  Abandon();
  const std::string where = "cannot write output '" + path + "': ";
  const std::filesystem::path target(path);
  if (!target.has_filename()) {
    error = where + "not a file name";
    return false;
  }
  const int format = OutputFormatForPath(path);
  if (format == 0) {
    error = where + "unknown format '" + target.extension().string() +
            "' (use .wav, .w64, .aif, .aiff, .caf or .flac)";
    return false;
  }
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = sampleRate;
  info.format = format;
  if (!sf_format_check(&info)) {
    error = where + "the format cannot hold " + std::to_string(channels) + " channels at " +
            std::to_string(sampleRate) + " Hz";
    return false;
  }
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) {
    error = where + "it is a folder";
    return false;
  }

  // A hidden name beside the output: the rename at the end stays within one file system.
  const std::filesystem::path folder = target.parent_path();
  const std::string stem = "." + target.filename().string() + ".tmp-" + std::to_string(getpid());
  for (int attempt = 0; attempt < 100 && mFd < 0; ++attempt) {
    const std::filesystem::path candidate = folder / (stem + "-" + std::to_string(attempt));
    // 0666 less the umask, like any new file.
    mFd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (mFd >= 0) {
      mTempPath = candidate.string();
    } else if (errno != EEXIST) {
      error = where + SystemError();
      return false;
    }
  }
  if (mFd < 0) {
    error = where + "no free temporary file name";
    return false;
  }
  RegisterTempPath(mTempPath);

  mFile = sf_open_fd(mFd, SFM_WRITE, &info, SF_FALSE);
  if (mFile == nullptr) {
    error = where + sf_strerror(nullptr);
    Abandon();
    return false;
  }
  // Integer formats clip instead of wrapping around at full scale.
  sf_command(mFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // The peak chunk of float files carries a time stamp: without it, the same render gives the
  // same bytes.
  sf_command(mFile, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  mPath = path;
  mChannels = channels;
  return true;
}

bool AudioFileWriter::Write(const double* const* in, int64_t frames, std::string& error) {
  if (mFile == nullptr) {
    error = "cannot write output: no file open";
    return false;
  }
  if (frames <= 0) return true;
  if (mInterleavedFrames < frames) {
    mInterleaved = std::make_unique<double[]>(static_cast<size_t>(frames * mChannels));
    mInterleavedFrames = frames;
  }
  for (int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < mChannels; ++c) mInterleaved[i * mChannels + c] = in[c][i];
  }
  if (sf_writef_double(mFile, mInterleaved.get(), frames) != frames) {
    error = "cannot write output '" + mPath + "': " + sf_strerror(mFile);
    return false;
  }
  return true;
}

bool AudioFileWriter::Commit(std::string& error) {
  if (mFile == nullptr) {
    error = "cannot write output: no file open";
    return false;
  }
  const std::string where = "cannot write output '" + mPath + "': ";
  sf_write_sync(mFile);
  const int sfResult = sf_close(mFile);
  mFile = nullptr;
  if (sfResult != 0) {
    error = where + sf_error_number(sfResult);
    Abandon();
    return false;
  }
  if (fsync(mFd) != 0 || close(mFd) != 0) {
    error = where + SystemError();
    mFd = -1;
    Abandon();
    return false;
  }
  mFd = -1;
  if (std::rename(mTempPath.c_str(), mPath.c_str()) != 0) {
    error = where + SystemError();
    Abandon();
    return false;
  }
  ClearTempPath();
  mTempPath.clear();
  return true;
}

void AudioFileWriter::Abandon() {
  if (mFile != nullptr) {
    sf_close(mFile);
    mFile = nullptr;
  }
  if (mFd >= 0) {
    close(mFd);
    mFd = -1;
  }
  if (!mTempPath.empty()) {
    ClearTempPath();
    unlink(mTempPath.c_str());
    mTempPath.clear();
  }
}

void InstallInterruptCleanup() {
  struct sigaction action {};
  action.sa_handler = RemoveTempOnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace tarvik::render
