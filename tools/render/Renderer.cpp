#include "tools/render/Renderer.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/host/OfflineHost.h"
#include "platform/iplug/INIPath.h"
#include "plugin/FactoryPresets.h"
#include "plugin/ParameterTable.h"
#include "plugin/PresetManager.h"
#include "plugin/SettingsLock.h"
#include "plugin/TarvikRumoraMK2.h"
#include "tools/render/NameMatch.h"

namespace tarvik::render {
namespace {

constexpr const char* kPluginName = "TarvikRumoraMK2";
// The preset name that stands for no room preset.
constexpr const char* kNoPreset = "default";
// Longest wait for one trace; a trace of the largest room takes well under this.
constexpr std::chrono::milliseconds kTraceTimeout{std::chrono::minutes(2)};
// Silence processed before the first audio, seconds: the mix gains and positions glide to their
// targets (after 1.6 s less than 1e-5 of the distance is left), as they would in a host that ran
// the plug-in before playback started, and 0.25 s more cover the last throttled position push
// and the crossfade to the batch it traces.
constexpr double kSettleSilenceSeconds = 1.85;

bool WaitOrFail(TarvikRumoraMK2& plugin, std::string& error) {
  // Blocks until the engine has published the trace of the newest request.
  if (plugin.WaitForTraces(kTraceTimeout)) return true;
  error = "the room engine did not finish tracing";
  return false;
}

// A plain value as the host sends it: stepped parameters to the nearest step, clamped to the
// range, then normalised.
double Normalised(int index, double plain) {
  const ParamDef& p = kParameterTable[index];
  if (IsStepped(p.kind)) plain = std::round(plain / p.step) * p.step;
  plain = std::clamp(plain, p.min, p.max);
  return (plain - p.min) / (p.max - p.min);
}

// Why the preset folder cannot provide the factory presets.
std::string PresetFolderProblem(const std::string& folder) {
  const std::string where = "the preset folder '" + folder + "' ";
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return where + "is unusable (" + std::strerror(errno) + ")";
  if (!S_ISDIR(st.st_mode)) return where + "is not a folder";
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return where + "is unusable (" + std::strerror(errno) + ")";
  }
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0) {
    return where + "is unusable (" + std::strerror(ENOSPC) + ")";
  }
  return where + "cannot hold the factory presets";
}

// The room presets on offer: the preset store's files (the ones a new instance has just
// installed its factory presets into), and the factory presets the store cannot provide.
struct PresetCatalogue {
  std::vector<std::string> names;      // everything on offer, in the store's order
  std::vector<PresetData> fromMemory;  // factory presets missing from the store
  std::string problem;                 // why the store is unusable; empty when it is not
};

PresetCatalogue OpenPresetCatalogue() {
  PresetCatalogue catalogue;
  std::string settings;
  iplug::INIPath(settings, kPluginName);
  if (settings.empty()) {
    catalogue.problem = "no settings folder (neither XDG_DATA_HOME nor HOME is set)";
  } else {
    PresetManager store(settings);
    catalogue.names = store.getPresetList();
    // The instance skips the factory installation while another process holds the settings
    // folder's lock; that, not the folder, is then why presets are missing.
    const SettingsLock lock(settings, std::chrono::milliseconds(0));
    if (lock.Acquired()) {
      const std::string anyFile = store.getPresetFilePath("");  // <folder>/.json
      catalogue.problem = PresetFolderProblem(anyFile.substr(0, anyFile.size() - 6));
    } else {
      catalogue.problem = lock.Problem();
    }
  }
  for (PresetData& record : FactoryPresets::getPresets()) {
    if (std::find(catalogue.names.begin(), catalogue.names.end(), record.name) ==
        catalogue.names.end()) {
      catalogue.fromMemory.push_back(std::move(record));
    }
  }
  if (catalogue.fromMemory.empty()) {
    catalogue.problem.clear();  // whatever it is, the store serves every preset
  } else {
    for (const PresetData& record : catalogue.fromMemory) catalogue.names.push_back(record.name);
    std::sort(catalogue.names.begin(), catalogue.names.end(), PresetListOrder);
  }
  return catalogue;
}

// Every parameter at its default in the parameter table.
PresetData DefaultValues() {
  PresetData data;
  for (const ParamDef& p : kParameterTable) data.setParam(p.key, p.defaultValue);
  return data;
}

// Applies a room preset as the plug-in's own preset loading does. The plug-in falls back to
// its current values for a name it cannot read; here that is an error, named beforehand.
bool ApplyPreset(TarvikRumoraMK2& plugin, const std::string& name, std::string& warning,
                 std::string& error) {
  if (name == kNoPreset) {
    // The plug-in's name for "no room preset". Its construction may have applied the default
    // preset starred in the editor, so the parameters go back to the table's defaults; the
    // preset name is cleared as the plug-in clears it.
    plugin.ApplyPresetByName(kNoPreset);
    plugin.ApplyPresetData(DefaultValues());
    return WaitOrFail(plugin, error);
  }
  const PresetCatalogue catalogue = OpenPresetCatalogue();
  warning = catalogue.problem;
  for (const PresetData& record : catalogue.fromMemory) {
    if (record.name == name) {
      plugin.ApplyPresetData(record);
      return WaitOrFail(plugin, error);
    }
  }
  const std::vector<std::string>& names = catalogue.names;
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    const auto close = ClosestNames(name, names);
    error = "unknown preset '" + name + "'" +
            (close.empty() ? std::string(" (see --list-presets)")
                           : " (closest: " + QuotedList(close) + ")");
    return false;
  }
  plugin.ApplyPresetByName(name);
  if (plugin.GetCurrentPresetName() != name) {
    error = "cannot read preset '" + name + "'";
    return false;
  }
  return WaitOrFail(plugin, error);
}

// Frames of input mapped onto the connected host inputs: a mono file feeds both inputs, a
// stereo file feeding one input is mixed down. A sample that is not finite is fed as silence
// (and counted), so one damaged sample cannot spread through the output.
int64_t MapChannels(const std::vector<std::vector<double>>& file, int fileChannels, int nIn,
                    int64_t frames, std::vector<std::vector<double>>& hostIn) {
  int64_t nonFinite = 0;
  const auto sample = [&](int c, int64_t i) {
    const double x = file[c][i];
    if (std::isfinite(x)) return x;
    ++nonFinite;
    return 0.0;
  };
  for (int64_t i = 0; i < frames; ++i) {
    if (nIn == fileChannels) {
      for (int c = 0; c < nIn; ++c) hostIn[c][i] = sample(c, i);
    } else if (fileChannels == 1) {
      const double x = sample(0, i);
      for (int c = 0; c < nIn; ++c) hostIn[c][i] = x;
    } else {
      hostIn[0][i] = 0.5 * (sample(0, i) + sample(1, i));
    }
  }
  return nonFinite;
}

}  // namespace

int64_t MaxRenderFrames(int64_t inputFrames, int sampleRate,
                        const std::optional<double>& tailSeconds) {
  const int64_t tail =
      std::llround(tailSeconds.value_or(kMaxAutoTailSeconds) * static_cast<double>(sampleRate));
  const int64_t limit = std::numeric_limits<int64_t>::max();
  return inputFrames > limit - tail ? limit : inputFrames + tail;
}

TailTracker::TailTracker(int sampleRate)
    : mQuietLimit(static_cast<int64_t>(std::llround(kTailQuietSeconds * sampleRate))),
      mMaxFrames(static_cast<int64_t>(std::llround(kMaxAutoTailSeconds * sampleRate))) {}

void TailTracker::Add(const double* const* channels, int numChannels, int64_t frames) {
  for (int64_t i = 0; i < frames; ++i) {
    const int64_t frame = mSeen + i;
    if (frame >= mMaxFrames) break;
    for (int c = 0; c < numChannels; ++c) {
      // A non-finite sample counts as loud: it must not end the tail early.
      if (!(std::abs(channels[c][i]) < kTailThreshold)) {
        mKeep = frame + 1;
        break;
      }
    }
  }
  mSeen += frames;
}

bool TailTracker::Done() const {
  return mSeen >= mMaxFrames || mSeen - mKeep >= mQuietLimit;
}

int64_t TailTracker::KeepFrames() const {
  return std::min(mKeep, mMaxFrames);
}

bool RenderThroughPlugin(AudioSource& input, AudioFileWriter& output, const RenderRequest& request,
                         const ProgressFn& progress, RenderResult& result, std::string& error) {
  const auto start = std::chrono::steady_clock::now();
  result = RenderResult{};
  const int rate = input.SampleRate();
  const int block = request.blockSize;
  const int nIn = InputChannels(request.layout);
  const int nOut = OutputChannels(request.layout);

  OfflineHost::Options hostOptions;
  hostOptions.sampleRate = rate;
  hostOptions.blockSize = block;
  hostOptions.nInputs = nIn;
  hostOptions.nOutputs = nOut;
  OfflineHost host(&iplug::MakePlug, hostOptions);
  auto* plugin = host.PluginAs<TarvikRumoraMK2>();
  if (plugin == nullptr) {
    error = "cannot create the plug-in: " + host.ConstructionError();
    return false;
  }
  // The trace requested at construction is published before the reset requests the next:
  // every render goes through the same published batches, whatever the timing.
  if (!WaitOrFail(*plugin, error)) return false;
  host.Reset();
  if (!WaitOrFail(*plugin, error)) return false;
  if (request.preset) {
    if (!ApplyPreset(*plugin, *request.preset, result.presetWarning, error)) return false;
    if (*request.preset != kNoPreset) result.preset = *request.preset;
  } else {
    // As in a host: the construction applied the default preset starred in the editor, if any
    // that the store could read.
    result.preset = plugin->GetCurrentPresetName();
  }
  for (const auto& [index, value] : request.parameters) {
    host.AutomateParameter(index, Normalised(index, value));
    if (!WaitOrFail(*plugin, error)) return false;
  }

  for (int64_t left = std::max<int64_t>(block, std::llround(kSettleSilenceSeconds * rate));
       left > 0; left -= block) {
    host.ProcessBlock(nullptr, static_cast<int>(std::min<int64_t>(block, left)));
    if (!WaitOrFail(*plugin, error)) return false;
  }

  const int64_t inputFrames = input.Frames();
  const int64_t tailEstimate =
      std::llround(request.tailSeconds.value_or(kMaxAutoTailSeconds) * static_cast<double>(rate));
  const double totalEstimate =
      static_cast<double>(std::max<int64_t>(1, inputFrames + tailEstimate));
  int64_t done = 0;
  double peak = 0.0;
  const double* outPtrs[2] = {nullptr, nullptr};

  const auto emit = [&](int frames) -> bool {
    for (int c = 0; c < nOut; ++c) {
      outPtrs[c] = host.Output(c);
      for (int i = 0; i < frames; ++i) peak = std::max(peak, std::abs(outPtrs[c][i]));
    }
    return output.Write(outPtrs, frames, error);
  };

  // The input, block by block.
  std::vector<std::vector<double>> fileIn(input.Channels(), std::vector<double>(block));
  std::vector<std::vector<double>> hostIn(nIn, std::vector<double>(block));
  std::vector<double*> filePtrs;
  for (auto& c : fileIn) filePtrs.push_back(c.data());
  std::vector<const double*> hostPtrs;
  for (auto& c : hostIn) hostPtrs.push_back(c.data());
  for (;;) {
    const int64_t got = input.Read(filePtrs.data(), block, error);
    if (got < 0) {
      error = "cannot read input: " + error;
      return false;
    }
    if (got == 0) break;
    result.nonFiniteInput += MapChannels(fileIn, input.Channels(), nIn, got, hostIn);
    host.ProcessBlock(hostPtrs.data(), static_cast<int>(got));
    if (!WaitOrFail(*plugin, error) || !emit(static_cast<int>(got))) return false;
    done += got;
    if (progress) progress(static_cast<double>(done) / totalEstimate);
  }

  // The tail: silence in, the room's decay out.
  if (request.tailSeconds) {
    for (int64_t left = std::llround(*request.tailSeconds * rate); left > 0; left -= block) {
      const int frames = static_cast<int>(std::min<int64_t>(block, left));
      host.ProcessBlock(nullptr, frames);
      if (!WaitOrFail(*plugin, error) || !emit(frames)) return false;
      done += frames;
      if (progress) progress(static_cast<double>(done) / totalEstimate);
    }
  } else {
    // Held back until its end is known, then cut after the last frame above -90 dBFS.
    TailTracker tracker(rate);
    std::vector<std::vector<double>> tail(nOut);
    while (!tracker.Done()) {
      host.ProcessBlock(nullptr, block);
      if (!WaitOrFail(*plugin, error)) return false;
      for (int c = 0; c < nOut; ++c) {
        outPtrs[c] = host.Output(c);
        tail[c].insert(tail[c].end(), outPtrs[c], outPtrs[c] + block);
      }
      tracker.Add(outPtrs, nOut, block);
      if (progress) progress(static_cast<double>(done + tracker.SeenFrames()) / totalEstimate);
    }
    const int64_t keep = tracker.KeepFrames();
    for (int c = 0; c < nOut; ++c) {
      outPtrs[c] = tail[c].data();
      for (int64_t i = 0; i < keep; ++i) peak = std::max(peak, std::abs(tail[c][i]));
    }
    if (!output.Write(outPtrs, keep, error)) return false;
    done += keep;
  }
  if (progress) progress(1.0);

  result.frames = done;
  result.channels = nOut;
  result.sampleRate = rate;
  result.peak = peak;
  result.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

bool ListPresets(std::vector<std::string>& names, std::string& warning, std::string& error) {
  // A new instance, as a host creates one: its construction installs the factory presets.
  OfflineHost host;
  if (host.Plugin() == nullptr) {
    error = "cannot create the plug-in: " + host.ConstructionError();
    return false;
  }
  PresetCatalogue catalogue = OpenPresetCatalogue();
  names = std::move(catalogue.names);
  warning = std::move(catalogue.problem);
  return true;
}

}  // namespace tarvik::render
