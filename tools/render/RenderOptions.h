#pragma once

// Command line of tarvik-render: `tarvik-render [options] [INPUT] OUTPUT`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::render {

// Channel arrangement the host connects: inputs-outputs.
enum class Layout { kMonoToMono, kMonoToStereo, kStereoToStereo };

int InputChannels(Layout layout);
int OutputChannels(Layout layout);
const char* LayoutName(Layout layout);  // "1-1", "1-2", "2-2"
std::optional<Layout> ParseLayout(std::string_view text);

// One `--set NAME=VALUE`, the value already parsed as a plain number.
struct ParamSetting {
  std::string name;
  double value = 0.0;
};

struct RenderOptions {
  std::optional<std::string> input;  // none: the embedded demo signal
  std::string output;
  std::optional<std::string> preset;
  std::vector<ParamSetting> settings;  // in command-line order
  std::optional<Layout> layout;        // none: from the input's channel count
  int blockSize = 512;                 // frames per ProcessBlock call
  std::optional<double> tailSeconds;   // none: until the tail falls below -90 dBFS, at most 10 s
  bool listPresets = false;
  bool listParams = false;
  bool help = false;
};

// Largest accepted block size and explicit tail (a bound that keeps buffers sane).
inline constexpr int kMaxBlockSize = 65536;
inline constexpr double kMaxTailSeconds = 3600.0;

struct ParseResult {
  std::optional<RenderOptions> options;  // set when parsing succeeded
  std::string error;                     // one line naming the problem otherwise
};

// Parses the arguments after the program name. Options may come as `--opt VALUE` or
// `--opt=VALUE`; `--` ends the options. An OUTPUT is required unless --help, --list-presets or
// --list-params is given.
ParseResult ParseRenderOptions(const std::vector<std::string>& args);

// The text `tarvik-render --help` prints.
std::string HelpText();

// Parses a whole string as a finite decimal number (no leading blanks, no trailing garbage).
std::optional<double> ParsePlainNumber(std::string_view text);

}  // namespace tarvik::render
