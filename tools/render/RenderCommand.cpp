/*
 * Runs the whole command against two streams. The options are parsed and every --set is checked
 * against the parameter table. Then either help or the listings are printed, or one render is
 * driven from an input file or the embedded demo into an AudioFileWriter. The writer is opened
 * with a frame bound before the render and committed only after RenderThroughPlugin succeeds; the
 * warnings and the one-line summary follow the commit. Every failure goes through Fail, so each
 * step can return its result directly.
 */
#include "tools/render/RenderCommand.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "plugin/ParameterTable.h"
#include "tools/render/AudioFile.h"
#include "tools/render/DemoSignal.h"
#include "tools/render/NameMatch.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/Renderer.h"
#include "tools/render/TerminalText.h"

namespace tarvik::render {
namespace {

// Formats one double into a 64-byte buffer; snprintf truncates longer output.
std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Shortest plain form of a table value: 2, 0.5, 12.5.
std::string Plain(double value) {
  // %g keeps six significant digits, so 1234567 prints as 1.23457e+06.
  return Format("%g", value);
}

// Messages carry outside text (paths, names, values): printed escaped, each stays one line.
int Fail(std::ostream& err, const std::string& message) {
  err << "tarvik-render: " << Printable(message) << "\n";
  // Returning kExitError lets callers write `return Fail(...)`.
  return kExitError;
}

void Warn(std::ostream& err, const std::string& message) {
  err << "tarvik-render: warning: " << Printable(message) << "\n";
}

std::string PresetWarning(const std::string& problem) {
  return problem + "; the factory presets are offered from memory";
}

void PrintParameters(std::ostream& out) {
  char line[256];
  // The header widths match the row format below, so the columns line up; snprintf truncates a row
  // longer than 255 characters.
  std::snprintf(line, sizeof line, "%-3s %-28s %-27s %-14s %s\n", "#", "display name", "preset key",
                "range", "default");
  out << line;
  for (int i = 0; i < kNumParams; ++i) {
    const ParamDef& p = kParameterTable[i];
    // A non-empty label is appended after a space to both the range and the default.
    const std::string unit = *p.label != '\0' ? std::string(" ") + p.label : "";
    const std::string range = Plain(p.min) + " to " + Plain(p.max) + unit;
    std::string dflt = Plain(p.defaultValue) + unit;
    // Parameters with text0 set also name their 0 and 1 states; the 1 state comes from text1.
    if (p.text0 != nullptr) {
      dflt += std::string(" (0 ") + p.text0 + ", 1 " + p.text1 + ")";
    }
    std::snprintf(line, sizeof line, "%-3d %-28s %-27s %-14s %s\n", i, p.name, p.key, range.c_str(),
                  dflt.c_str());
    out << line;
  }
}

// Draws "rendering [#####.....]  45%" on a terminal once a render has run for a second.
class ProgressBar {
 public:
  ProgressBar(std::ostream& err, bool enabled)
      : mErr(err), mEnabled(enabled), mStart(std::chrono::steady_clock::now()) {}
  // Clearing in the destructor means no half-drawn bar is left when the render scope is left
  // early.
  ~ProgressBar() { Clear(); }

  void Update(double fraction) {
    if (!mEnabled) return;
    const auto now = std::chrono::steady_clock::now();
    // Nothing is drawn in the first second, and after that at most once every 100 ms. mLastDraw is
    // read only once mShown is set, so its unset start value never matters.
    if (now - mStart < std::chrono::seconds(1)) return;
    if (mShown && now - mLastDraw < std::chrono::milliseconds(100)) return;
    mLastDraw = now;
    mShown = true;
    constexpr int kWidth = 30;
    // Example: a fraction of 0.45 gives lround(13.5) = 14 '#' and 16 '.'. The percentage is
    // computed from the unclamped fraction.
    const int filled = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kWidth));
    mErr << "\rrendering [" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] "
         << Format("%3.0f", fraction * 100.0) << "%" << std::flush;
  }

  void Clear() {
    if (!mShown) return;
    // 50 blanks cover the widest line drawn: 11 + 30 + 2 + 3 + 1 = 47 characters.
    mErr << "\r" << std::string(50, ' ') << "\r" << std::flush;
    mShown = false;
  }

 private:
  std::ostream& mErr;
  bool mEnabled;
  bool mShown = false;
  std::chrono::steady_clock::time_point mStart;
  std::chrono::steady_clock::time_point mLastDraw;
};

// `settings`: parameters were set on the command line.
std::string Summary(const std::string& path, const RenderResult& r, const AudioFileWriter& writer,
                    bool settings) {
  std::error_code ec;
  std::string where = std::filesystem::absolute(path, ec).lexically_normal().string();
  // When the absolute path cannot be formed, the path is shown as given.
  if (ec) where = path;
  // Example: 192000 frames at 48000 Hz give 4.00 s. A peak of 0.5 reads -6.0 dBFS, and rendering
  // those 4 s in 0.5 s reads 8.0x real time.
  const double seconds = static_cast<double>(r.frames) / r.sampleRate;
  std::string peak =
      r.peak > 0.0 ? Format("%.1f dBFS", 20.0 * std::log10(r.peak)) : std::string("-inf dBFS");
  // Float files keep samples above full scale, up to the largest float; integer ones clip them.
  const bool floatFile = (writer.Format() & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
  if (r.peak > 1.0 && !floatFile) peak += " (clipped in the file)";
  if (writer.LimitedSamples() > 0) peak += " (limited to the largest 32-bit float in the file)";
  const std::string speed =
      r.wallSeconds > 0.0 ? Format("%.1fx real time", seconds / r.wallSeconds) : "instant";
  std::string preset = "room preset '" + r.preset + "'";
  // An empty preset means none was applied. `settings` only decides whether the plug-in's defaults
  // are mentioned, since --set values change them.
  if (r.preset.empty()) {
    preset = settings ? "no room preset" : "no room preset (the plug-in's defaults)";
  }
  return "wrote " + where + ": " + Format("%.2f s", seconds) + ", " +
         (r.channels == 1 ? "mono" : "stereo") + ", " + std::to_string(r.sampleRate) +
         " Hz, peak " + peak + ", " + speed + "; " + preset;
}

}  // namespace

int RunRenderCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     bool showProgress) {
  const ParseResult parsed = ParseRenderOptions(args);
  if (!parsed.options) return Fail(err, parsed.error);
  const RenderOptions& options = *parsed.options;

  if (options.help) {
    out << HelpText();
    return kExitOk;
  }

  RenderRequest request;
  for (const ParamSetting& setting : options.settings) {
    // Every --set is checked before the listings are handled, so a bad one fails even with
    // --list-params or --list-presets.
    const int index = FindParameter(setting.name);
    if (index < 0) {
      std::vector<std::string> names;
      // Both display names and preset keys are offered because either form is accepted;
      // ClosestNames drops the duplicates this can produce.
      for (const ParamDef& p : kParameterTable) {
        names.push_back(p.name);
        names.push_back(p.key);
      }
      const auto close = ClosestNames(setting.name, names);
      return Fail(err, "unknown parameter '" + setting.name + "'" +
                           (close.empty() ? std::string(" (see --list-params)")
                                          : " (closest: " + QuotedList(close) + ")"));
    }
    const ParamDef& p = kParameterTable[index];
    // The range check uses the value as typed; stepped parameters are rounded to their step only
    // when the value is sent to the plug-in.
    if (setting.value < p.min || setting.value > p.max) {
      const std::string unit = *p.label != '\0' ? std::string(" ") + p.label : "";
      return Fail(err, std::string("bad value for ") + p.name + ": " + Plain(setting.value) +
                           " is outside " + Plain(p.min) + " to " + Plain(p.max) + unit);
    }
    // The settings stay in command-line order and are applied one after another, so a later --set
    // of the same parameter overrides an earlier one.
    request.parameters.emplace_back(index, setting.value);
  }

  if (options.listParams || options.listPresets) {
    if (options.listParams) PrintParameters(out);
    if (options.listPresets) {
      std::vector<std::string> names;
      std::string warning, error;
      // Failing to list is fatal, while a problem with the preset store only produces a warning.
      if (!ListPresets(names, warning, error)) return Fail(err, error);
      if (!warning.empty()) Warn(err, PresetWarning(warning));
      for (const std::string& name : names) out << Printable(name) << "\n";
    }
    return kExitOk;
  }

  std::unique_ptr<AudioSource> input;
  std::string error;
  if (options.input) {
    // Also through links: the render would replace the file it reads.
    if (IsSameFile(*options.input, options.output)) {
      return Fail(err, "cannot write output '" + options.output + "': it is the input file");
    }
    input = OpenInputFile(*options.input, error);
    if (!input) return Fail(err, error);
  } else {
    input = std::make_unique<MemorySource>(MakeDemoSignal());
  }

  // An explicit --layout wins; otherwise a mono input gets 1-2 and any other input gets 2-2.
  request.layout = options.layout.value_or(input->Channels() == 1 ? Layout::kMonoToStereo
                                                                  : Layout::kStereoToStereo);
  request.blockSize = options.blockSize;
  request.tailSeconds = options.tailSeconds;
  request.preset = options.preset;

  AudioFileWriter writer;
  // The bound is the input's frames plus the explicit tail or the longest automatic one, and is
  // handed to the writer as it opens.
  const int64_t maxFrames =
      MaxRenderFrames(input->Frames(), input->SampleRate(), request.tailSeconds);
  if (!writer.Open(options.output, OutputChannels(request.layout), input->SampleRate(), maxFrames,
                   error)) {
    return Fail(err, error);
  }

  RenderResult result;
  {
    // Scoped so the bar is gone before the warnings and the summary are printed.
    ProgressBar bar(err, showProgress);
    const bool ok = RenderThroughPlugin(
        *input, writer, request, [&bar](double fraction) { bar.Update(fraction); }, result, error);
    bar.Clear();
    if (!ok) return Fail(err, error);  // the writer removes its temporary file
  }
  // Committing only after a successful render, with the warnings after it, means warnings appear
  // only when the file was written.
  if (!writer.Commit(error)) return Fail(err, error);
  if (!result.presetWarning.empty()) Warn(err, PresetWarning(result.presetWarning));
  if (result.nonFiniteInput > 0) {
    Warn(err, std::to_string(result.nonFiniteInput) +
                  " input samples were not finite numbers and were rendered as silence");
  }
  if (writer.NonFiniteSamples() > 0) {
    Warn(err, std::to_string(writer.NonFiniteSamples()) +
                  " output samples were not finite numbers and were written as silence");
  }
  // The last argument is true when any --set was given.
  out << Printable(Summary(options.output, result, writer, !request.parameters.empty())) << "\n";
  return kExitOk;
}

}  // namespace tarvik::render
