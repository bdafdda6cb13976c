#include "tools/render/AudioFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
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

// Largest file a 32-bit size field describes, less room for the header chunks.
constexpr int64_t kMax32BitFileBytes = int64_t{0xFFFFFFFF} - 65536;
// Every output format but FLAC stores 32-bit floats.
constexpr int64_t kBytesPerSample = 4;
// Symbolic links followed before an output path counts as a loop (as the system's own limit).
constexpr int kMaxLinkHops = 40;
// Chunks looked at for the sample data before a header counts as one that cannot be followed.
constexpr int kMaxHeaderChunks = 1000;

std::string EndedEarly(int64_t frames, uint64_t announced, const char* why) {
  return "the file ended after " + std::to_string(frames) + " of its " + std::to_string(announced) +
         " frames (" + why + ")";
}

// Bytes of one sample in the uncompressed sample formats; 0 for compressed ones.
int BytesPerSample(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return 1;
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 4;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

bool ReadAt(int fd, int64_t offset, unsigned char* out, size_t bytes) {
  return pread(fd, out, bytes, offset) == static_cast<ssize_t>(bytes);
}

uint64_t Unpack(const unsigned char* p, int bytes, bool bigEndian) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    value |= uint64_t{p[i]} << (8 * (bigEndian ? bytes - 1 - i : i));
  }
  return value;
}

// How the chunks of a container are laid out.
struct ChunkLayout {
  int idBytes;            // 4, or 16 for the GUIDs of W64
  int sizeBytes;          // 4, or 8 in W64 and CAF
  bool bigEndian;         // AIFF, RIFX and CAF
  bool sizeCountsHeader;  // a W64 size includes the id and the size field
  uint64_t align;         // chunks start at even offsets, in W64 at multiples of 8, in CAF anywhere
};

struct Chunk {
  int64_t offset;  // of its header
  uint64_t size;   // as the header states it
  std::string id;
};

// The chunk whose header starts at `offset`; nothing when no whole header lies there.
std::optional<Chunk> ChunkAt(int fd, int64_t fileSize, int64_t offset, const ChunkLayout& layout) {
  const int headerBytes = layout.idBytes + layout.sizeBytes;
  unsigned char header[24];
  if (offset > fileSize - headerBytes ||
      !ReadAt(fd, offset, header, static_cast<size_t>(headerBytes))) {
    return std::nullopt;
  }
  return Chunk{offset, Unpack(header + layout.idBytes, layout.sizeBytes, layout.bigEndian),
               std::string(reinterpret_cast<const char*>(header), layout.idBytes)};
}

// Where the chunk after `chunk` starts (past the end of the file after the last one, by its
// pad byte when a writer left that out); nothing when `chunk` runs past the end of the file.
std::optional<int64_t> NextChunkOffset(const Chunk& chunk, int64_t fileSize,
                                       const ChunkLayout& layout) {
  const uint64_t headerBytes = layout.idBytes + layout.sizeBytes;
  const uint64_t span = layout.sizeCountsHeader ? chunk.size : chunk.size + headerBytes;
  // A span below the header's own size is invalid or wrapped around.
  if (span < headerBytes || span > static_cast<uint64_t>(fileSize - chunk.offset)) {
    return std::nullopt;
  }
  return chunk.offset +
         static_cast<int64_t>((span + layout.align - 1) / layout.align * layout.align);
}

// The first chunk from `offset` on whose id is `id`, or nothing when there is none or the
// chunks before it run past the end of the file.
std::optional<Chunk> FindChunk(int fd, int64_t fileSize, int64_t offset, const ChunkLayout& layout,
                               std::string_view id) {
  for (int i = 0; i < kMaxHeaderChunks; ++i) {
    const auto chunk = ChunkAt(fd, fileSize, offset, layout);
    if (!chunk || chunk->id == id) return chunk;
    const auto next = NextChunkOffset(*chunk, fileSize, layout);
    if (!next) return std::nullopt;
    offset = *next;
  }
  return std::nullopt;
}

// True when the four bytes can name a chunk: printable ASCII, as every registered name is.
bool IsChunkName(std::string_view id) {
  return id.size() >= 4 &&
         std::all_of(id.begin(), id.begin() + 4, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Where what follows `offset` stops being whole chunks: the end of the file when only whole
// chunks (or nothing) follow, else the offset of the first thing that is not one.
int64_t EndOfChunks(int fd, int64_t fileSize, int64_t offset, const ChunkLayout& layout) {
  for (int i = 0; i < kMaxHeaderChunks && offset < fileSize; ++i) {
    const auto chunk = ChunkAt(fd, fileSize, offset, layout);
    if (!chunk || !IsChunkName(chunk->id)) return offset;
    const auto next = NextChunkOffset(*chunk, fileSize, layout);
    if (!next) return offset;
    offset = *next;
  }
  return fileSize;  // too many chunks to follow: taken as whole
}

// Where the sample data of a file starts and how many bytes of it the header announces.
struct AnnouncedData {
  int64_t offset;
  uint64_t bytes;
  // How the chunks that may follow the sample data are laid out; nothing where nothing but the
  // samples follows the header (AU).
  std::optional<ChunkLayout> chunksAfter;
};

// The sample data a WAV (also RIFX and RF64), AIFF, AIFC, W64, CAF or AU header announces.
// Nothing for other files, for a header that cannot be followed, and for a size a writer that
// streamed the file left unknown (all bits set).
std::optional<AnnouncedData> FindAnnouncedData(int fd, int64_t fileSize) {
  // The GUIDs of W64 are a four-character name followed by these bytes.
  static constexpr std::string_view kW64Suffix{"\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A",
                                               12};
  unsigned char head[40] = {};
  if (!ReadAt(fd, 0, head, static_cast<size_t>(std::min<int64_t>(fileSize, sizeof head)))) {
    return std::nullopt;
  }
  const std::string_view text(reinterpret_cast<const char*>(head), sizeof head);
  const std::string_view magic = text.substr(0, 4);
  constexpr uint64_t kUnknown32 = 0xFFFFFFFF;

  if ((magic == "RIFF" || magic == "RIFX" || magic == "RF64") && text.substr(8, 4) == "WAVE") {
    const ChunkLayout layout{4, 4, magic == "RIFX", false, 2};
    const auto data = FindChunk(fd, fileSize, 12, layout, "data");
    if (!data) return std::nullopt;
    uint64_t bytes = data->size;
    // RF64 keeps the 64-bit sizes in its first chunk, after the size of the whole file.
    if (magic == "RF64" && bytes == kUnknown32) {
      const auto ds64 = FindChunk(fd, fileSize, 12, layout, "ds64");
      unsigned char size[8];
      if (!ds64 || ds64->size < 16 || !ReadAt(fd, ds64->offset + 16, size, 8)) {
        return std::nullopt;
      }
      bytes = Unpack(size, 8, false);
      if (bytes == UINT64_MAX) return std::nullopt;
    } else if (bytes == kUnknown32) {
      return std::nullopt;
    }
    return AnnouncedData{data->offset + 8, bytes, layout};
  }

  if (magic == "FORM" && (text.substr(8, 4) == "AIFF" || text.substr(8, 4) == "AIFC")) {
    const ChunkLayout layout{4, 4, true, false, 2};
    const auto ssnd = FindChunk(fd, fileSize, 12, layout, "SSND");
    // The samples follow an offset and a block size, after as many bytes as the offset says.
    unsigned char skip[4];
    if (!ssnd || ssnd->size == kUnknown32 || ssnd->size < 8 ||
        !ReadAt(fd, ssnd->offset + 8, skip, 4)) {
      return std::nullopt;
    }
    const uint64_t offset = Unpack(skip, 4, true);
    if (offset > ssnd->size - 8) return std::nullopt;
    return AnnouncedData{ssnd->offset + 16 + static_cast<int64_t>(offset), ssnd->size - 8 - offset,
                         layout};
  }

  if (magic == "riff" && text.substr(24, 4) == "wave" && text.substr(28, 12) == kW64Suffix) {
    const ChunkLayout layout{16, 8, false, true, 8};
    const auto data = FindChunk(fd, fileSize, 40, layout, std::string("data").append(kW64Suffix));
    if (!data || data->size == UINT64_MAX || data->size < 24) return std::nullopt;
    return AnnouncedData{data->offset + 24, data->size - 24, layout};
  }

  // CAF: a version 1 file header, then chunks with 64-bit sizes. The data chunk starts with a
  // 32-bit edit count; a size of -1 means the samples run to the end of the file.
  if (magic == "caff" && Unpack(head + 4, 2, true) == 1) {
    const ChunkLayout layout{4, 8, true, false, 1};
    const auto data = FindChunk(fd, fileSize, 8, layout, "data");
    if (!data || data->size == UINT64_MAX || data->size < 4) return std::nullopt;
    return AnnouncedData{data->offset + 16, data->size - 4, layout};
  }

  // AU: the offset of the samples and their size follow the magic number, big-endian after
  // ".snd", little-endian after "dns.".
  if (magic == ".snd" || magic == "dns.") {
    const bool bigEndian = magic == ".snd";
    const uint64_t offset = Unpack(head + 4, 4, bigEndian);
    const uint64_t bytes = Unpack(head + 8, 4, bigEndian);
    if (offset < 24 || bytes == kUnknown32) return std::nullopt;
    return AnnouncedData{static_cast<int64_t>(offset), bytes, std::nullopt};
  }
  return std::nullopt;
}

// Bytes that follow the announced sample data and are not chunks of the container: samples a
// writer added without updating the header, for one. 0 when nothing but whole chunks follows.
int64_t StrayBytesAfter(int fd, int64_t fileSize, const AnnouncedData& data) {
  const uint64_t room = static_cast<uint64_t>(std::max<int64_t>(0, fileSize - data.offset));
  if (data.bytes >= room) return 0;
  int64_t end = data.offset + static_cast<int64_t>(data.bytes);
  if (!data.chunksAfter) return fileSize - end;
  const uint64_t align = data.chunksAfter->align;
  end = static_cast<int64_t>((static_cast<uint64_t>(end) + align - 1) / align * align);
  if (end >= fileSize) return 0;
  return fileSize - EndOfChunks(fd, fileSize, end, *data.chunksAfter);
}

// Why an Ogg file is incomplete: it ends inside a page, or a logical stream has begun but its
// last page (the end-of-stream flag) never came. Empty when every stream that began has ended
// at the end of the file, and when the pages cannot be followed (the decoder's business).
std::string OggProblem(int fd, int64_t fileSize) {
  constexpr int kHeaderBytes = 27;  // up to the segment count
  constexpr unsigned char kBeginsStream = 0x02;
  constexpr unsigned char kEndsStream = 0x04;
  std::vector<uint64_t> open;  // serial numbers of the streams begun and not ended
  unsigned char page[kHeaderBytes + 255];
  for (int64_t offset = 0; offset < fileSize;) {
    const int64_t available = std::min<int64_t>(fileSize - offset, sizeof page);
    if (!ReadAt(fd, offset, page, static_cast<size_t>(available))) return {};
    if (std::memcmp(page, "OggS", static_cast<size_t>(std::min<int64_t>(available, 4))) != 0) {
      return {};
    }
    if (available < kHeaderBytes || available < kHeaderBytes + page[26]) {
      return "the file ends inside an Ogg page";
    }
    if (page[4] != 0) return {};  // a version this check does not know
    int64_t bytes = kHeaderBytes + page[26];
    for (int i = 0; i < page[26]; ++i) bytes += page[kHeaderBytes + i];
    if (bytes > fileSize - offset) return "the file ends inside an Ogg page";
    const uint64_t serial = Unpack(page + 14, 4, false);
    if (page[5] & kBeginsStream) open.push_back(serial);
    if (page[5] & kEndsStream)
      open.erase(std::remove(open.begin(), open.end(), serial), open.end());
    offset += bytes;
  }
  return open.empty() ? std::string() : "the Ogg stream stops before its last page";
}

class SndfileSource final : public AudioSource {
 public:
  // `fd` is the file's descriptor (owned by `file`), `bytes` its size when it was opened.
  SndfileSource(SNDFILE* file, const SF_INFO& info, int fd, int64_t bytes)
      : mFile(file), mInfo(info), mFd(fd), mOpenedBytes(bytes) {}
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
    mPosition += got;
    // The header announced more: the file lost its end while being read, or it had lost it
    // already where only decoding finds that out (an MP3 or FLAC stream cut short).
    if (got < frames && mPosition < mInfo.frames && mInfo.frames != SF_COUNT_MAX) {
      struct stat st {};
      const bool changed = fstat(mFd, &st) != 0 || st.st_size != mOpenedBytes;
      error = EndedEarly(mPosition, static_cast<uint64_t>(mInfo.frames),
                         changed ? "it changed while being read" : "it is incomplete");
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
  int mFd;
  int64_t mOpenedBytes;
  int64_t mPosition = 0;
  std::vector<double> mScratch;
};

// Follows symbolic links from `path` to the file they end at, which need not exist yet.
// False with errno set for a loop, an unreadable link or a path the system refuses (a name
// too long, a folder that cannot be searched).
bool FollowLinks(const std::string& path, std::string& target) {
  target = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    std::vector<char> text(static_cast<size_t>(std::max<off_t>(st.st_size, 255)) + 1);
    const ssize_t n = readlink(target.c_str(), text.data(), text.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= text.size()) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::filesystem::path link(std::string(text.data(), static_cast<size_t>(n)));
    target = link.is_absolute() ? link.string()
                                : (std::filesystem::path(target).parent_path() / link).string();
  }
  errno = ELOOP;
  return false;
}

extern "C" void CleanUpAndEnd(int sig) {
  tarvik::RemoveTemporaryFilesOnSignal();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  raise(sig);  // delivered with the default action once this handler returns
}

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
  const std::string where = "cannot read input '" + path + "': ";
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer before the type is known.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = where + SystemError();
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = where + "not a regular file";
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = where + SystemError();
    close(fd);
    return nullptr;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (file == nullptr) {
    error = where + sf_strerror(nullptr);
    close(fd);
    return nullptr;
  }
  const auto refuse = [&](const std::string& problem) {
    sf_close(file);
    error = where + problem;
    return nullptr;
  };
  if (info.channels < 1 || info.channels > 2) {
    return refuse(std::to_string(info.channels) + " channels (only mono and stereo are supported)");
  }
  if (info.samplerate < 1000 || info.samplerate > 768000) {
    return refuse("unsupported sample rate " + std::to_string(info.samplerate) + " Hz");
  }
  if (info.frames < 0) info.frames = 0;
  // A file cut short (an interrupted download or copy) is refused: libsndfile would serve the
  // frames that are there as if they were the whole file.
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) {
    if (const std::string problem = OggProblem(fd, st.st_size); !problem.empty()) {
      return refuse(problem + " (it is incomplete)");
    }
  }
  if (const auto data = FindAnnouncedData(fd, st.st_size)) {
    const int64_t present = std::max<int64_t>(0, st.st_size - data->offset);
    if (static_cast<uint64_t>(present) < data->bytes) {
      const uint64_t sampleBytes = BytesPerSample(info.format);
      std::string problem;
      if (sampleBytes == 0) {
        // Compressed samples: the frames the header announces are not known from its size.
        problem = "the file ended after " + std::to_string(info.frames) +
                  " frames, before the end of the audio its header announces (it is incomplete)";
      } else if (const uint64_t announced = data->bytes / (sampleBytes * info.channels);
                 static_cast<uint64_t>(info.frames) < announced) {
        problem = EndedEarly(info.frames, announced, "it is incomplete");
      }
      if (!problem.empty()) return refuse(problem);
    }
    // A recorder that was stopped before it wrote the final header leaves one that announces
    // no samples before the samples it wrote; libsndfile then serves none (it recovers some
    // such files by itself, and serves their frames).
    if (info.frames == 0) {
      if (const int64_t stray = StrayBytesAfter(fd, st.st_size, *data); stray > 0) {
        return refuse("its header announces no frames, but " + std::to_string(stray) +
                      " bytes follow it (the recording was not finished)");
      }
    }
  }
  return std::make_unique<SndfileSource>(file, info, fd, st.st_size);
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
    if (got < 0) {
      error = "cannot read input '" + path + "': " + error;
      return false;
    }
    if (got == 0) break;
    done += got;
    for (auto& p : pointers) p += got;
  }
  for (auto& channel : out.data) channel.resize(done);
  return true;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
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

int64_t MaxOutputFrames(int format, int channels) {
  const int container = format & SF_FORMAT_TYPEMASK;
  if ((container != SF_FORMAT_WAV && container != SF_FORMAT_AIFF) || channels < 1) {
    return std::numeric_limits<int64_t>::max();
  }
  return kMax32BitFileBytes / (kBytesPerSample * channels);
}

int ChooseOutputFormat(const std::string& path, int channels, int64_t maxFrames,
                       std::string& error) {
  const int format = OutputFormatForPath(path);
  if (format == 0) {
    error = "unknown format '" + std::filesystem::path(path).extension().string() +
            "' (use .wav, .w64, .aif, .aiff, .caf or .flac)";
    return 0;
  }
  if (maxFrames <= MaxOutputFrames(format, channels)) return format;
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) return SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
  char size[32];
  std::snprintf(size, sizeof size, "%.1f",
                static_cast<double>(maxFrames) * kBytesPerSample * channels / (1 << 30));
  error = std::string("the render may reach ") + size +
          " GiB, more than the 4 GiB an AIFF file can hold (use .wav, .w64 or .caf)";
  return 0;
}

AudioFileWriter::~AudioFileWriter() {
  Abandon();
}

bool AudioFileWriter::Open(const std::string& path, int channels, int sampleRate, int64_t maxFrames,
                           std::string& error) {
  Abandon();
  const std::string where = "cannot write output '" + path + "': ";
  if (!std::filesystem::path(path).has_filename()) {
    error = where + "not a file name";
    return false;
  }
  std::string problem;
  const int format = ChooseOutputFormat(path, channels, maxFrames, problem);
  if (format == 0) {
    error = where + problem;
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
  if (!FollowLinks(path, mTarget)) {
    error = where + SystemError();
    return false;
  }
  struct stat st {};
  if (stat(mTarget.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = where + "it is a folder";
      return false;
    }
    // Replacing a FIFO or a device with a file would change what it is.
    if (!S_ISREG(st.st_mode)) {
      error = where + "not a regular file";
      return false;
    }
  }

  // Beside the target, so the rename at the end stays within one file system.
  if (!mTemp.Create(mTarget)) {
    error = where + SystemError();
    return false;
  }
  mFile = sf_open_fd(mTemp.Fd(), SFM_WRITE, &info, SF_FALSE);
  if (mFile == nullptr) {
    error = where + sf_strerror(nullptr);
    Abandon();
    return false;
  }
  // An RF64 file that stays under 4 GiB is finished as a plain WAV.
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) {
    sf_command(mFile, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  }
  // Integer formats clip instead of wrapping around at full scale.
  sf_command(mFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // The peak chunk of float files carries a time stamp: without it, the same render gives the
  // same bytes.
  sf_command(mFile, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  mPath = path;
  mFormat = format;
  mChannels = channels;
  mMaxFrames = MaxOutputFrames(format, channels);
  mFramesWritten = 0;
  mLimitedSamples = 0;
  mNonFiniteSamples = 0;
  return true;
}

bool AudioFileWriter::Write(const double* const* in, int64_t frames, std::string& error) {
  if (mFile == nullptr) {
    error = "cannot write output: no file open";
    return false;
  }
  if (frames <= 0) return true;
  if (frames > mMaxFrames - mFramesWritten) {
    error = "cannot write output '" + mPath + "': the file would grow past 4 GiB";
    return false;
  }
  if (mInterleavedFrames < frames) {
    mInterleaved = std::make_unique<double[]>(static_cast<size_t>(frames * mChannels));
    mInterleavedFrames = frames;
  }
  const bool floatFile = (mFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
  for (int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < mChannels; ++c) {
      double x = in[c][i];
      if (!std::isfinite(x)) {
        x = 0.0;
        ++mNonFiniteSamples;
      } else if (floatFile && std::abs(x) > FLT_MAX) {
        // Converting it to float would give infinity.
        x = std::copysign(static_cast<double>(FLT_MAX), x);
        ++mLimitedSamples;
      }
      mInterleaved[i * mChannels + c] = x;
    }
  }
  if (sf_writef_double(mFile, mInterleaved.get(), frames) != frames) {
    error = "cannot write output '" + mPath + "': " + sf_strerror(mFile);
    return false;
  }
  mFramesWritten += frames;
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
  // A replaced file keeps its permission bits.
  struct stat st {};
  if (stat(mTarget.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      fchmod(mTemp.Fd(), st.st_mode & 0777) != 0) {
    error = where + SystemError();
    Abandon();
    return false;
  }
  if (fsync(mTemp.Fd()) != 0 || !mTemp.CloseAndRenameTo(mTarget)) {
    error = where + SystemError();
    Abandon();
    return false;
  }
  return true;
}

void AudioFileWriter::Abandon() {
  if (mFile != nullptr) {
    sf_close(mFile);
    mFile = nullptr;
  }
  mTemp.Remove();
}

void InstallInterruptCleanup() {
  // Every signal whose default action ends the process and that can be caught.
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,
                              SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE,
                              SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGIO
  signals.push_back(SIGIO);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
#endif
  struct sigaction action {};
  action.sa_handler = CleanUpAndEnd;
  sigemptyset(&action.sa_mask);
  for (int sig : signals) {
    // A signal the parent ignored stays ignored (nohup, background jobs), and one another
    // handler already took (a sanitizer's) stays with it.
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO) != 0) {
      continue;
    }
    sigaction(sig, &action, nullptr);
  }
  // A file size limit then fails the write (EFBIG), which the writer reports like a full disk.
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace tarvik::render
