/*
 * Turns the argument list into RenderOptions in one pass. Arguments that do not look like options,
 * and every argument after `--`, are collected as positionals. Each option is recognised by name,
 * takes its value inline after '=' or from the next argument, and is validated on the spot; the
 * first problem ends parsing with a one-line error. The positionals are then assigned as [INPUT]
 * OUTPUT. The layout helpers map between Layout, its "1-1"/"1-2"/"2-2" spelling and the channel
 * counts.
 */
#include "tools/render/RenderOptions.h"

#include <charconv>
#include <cmath>

namespace tarvik::render {

// Only 2-2 connects two inputs.
int InputChannels(Layout layout) {
  return layout == Layout::kStereoToStereo ? 2 : 1;
}

// Only 1-1 connects a single output.
int OutputChannels(Layout layout) {
  return layout == Layout::kMonoToMono ? 1 : 2;
}

const char* LayoutName(Layout layout) {
  switch (layout) {
    case Layout::kMonoToMono:
      return "1-1";
    case Layout::kMonoToStereo:
      return "1-2";
    case Layout::kStereoToStereo:
      return "2-2";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

std::optional<Layout> ParseLayout(std::string_view text) {
  if (text == "1-1") return Layout::kMonoToMono;
  if (text == "1-2") return Layout::kMonoToStereo;
  if (text == "2-2") return Layout::kStereoToStereo;
  return std::nullopt;
}

std::optional<double> ParsePlainNumber(std::string_view text) {
  // from_chars rejects a leading '+', so one is dropped here. "+" alone then becomes empty and is
  // rejected, and "++1" still fails.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const char* end = text.data() + text.size();
  // The general format accepts forms such as 0.5 and 1e-3. "inf" and "nan" parse but fail the
  // isfinite test, and "1e400" fails with result_out_of_range.
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

namespace {

// No '+' is accepted here: "+512" is rejected, and so are "512.0" and values beyond int, because
// the whole text must be consumed.
std::optional<int> ParseWholeNumber(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

bool IsOption(std::string_view arg) {
  // A lone "-" counts as positional. Anything else starting with '-', such as "-5", is treated as
  // an option until `--` is seen.
  return arg.size() > 1 && arg.front() == '-';
}

}  // namespace

ParseResult ParseRenderOptions(const std::vector<std::string>& args) {
  RenderOptions options;
  std::vector<std::string> positional;
  bool optionsEnded = false;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || !IsOption(arg)) {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }

    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Only double-dash options are split at the first '=': "--set=a=1" gives the value "a=1",
    // while "-h=x" stays whole and is reported as an unknown option.
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    }

    // For a flag, an inline value such as "--help=yes" is an error.
    const auto flag = [&](bool& target) -> std::optional<std::string> {
      if (inlineValue) return "option " + name + " takes no value";
      target = true;
      return std::nullopt;
    };
    // Fetches the option's value into `value`; returns an error text when it is missing.
    std::string value;
    const auto takeValue = [&]() -> std::optional<std::string> {
      if (inlineValue) {
        value = *inlineValue;
        return std::nullopt;
      }
      if (i + 1 >= args.size()) return "option " + name + " needs a value";
      // The next argument is consumed even if it starts with '-', so "--preset --help" names a
      // preset "--help".
      value = args[++i];
      return std::nullopt;
    };

    std::optional<std::string> error;
    if (name == "--help" || name == "-h") {
      error = flag(options.help);
    } else if (name == "--list-presets") {
      error = flag(options.listPresets);
    } else if (name == "--list-params") {
      error = flag(options.listParams);
    } else if (name == "--preset") {
      if (!(error = takeValue())) {
        if (value.empty()) error = "option --preset needs a preset name";
        options.preset = value;
      }
    } else if (name == "--set") {
      if (!(error = takeValue())) {
        // Splitting at the last '=' turns "room size=12.5" into name "room size" and value 12.5. A
        // leading '=' leaves no name, and an empty value fails as not a number.
        const size_t eq = value.rfind('=');
        if (eq == std::string::npos || eq == 0) {
          error = "option --set needs NAME=VALUE, got '" + value + "'";
        } else {
          const std::string paramName = value.substr(0, eq);
          const std::string text = value.substr(eq + 1);
          const auto number = ParsePlainNumber(text);
          if (!number) {
            error = "bad value for " + paramName + ": '" + text + "' is not a number";
          } else {
            options.settings.push_back({paramName, *number});
          }
        }
      }
    } else if (name == "--layout") {
      if (!(error = takeValue())) {
        options.layout = ParseLayout(value);
        if (!options.layout) error = "bad layout '" + value + "' (use 1-1, 1-2 or 2-2)";
      }
    } else if (name == "--block") {
      if (!(error = takeValue())) {
        const auto block = ParseWholeNumber(value);
        // Example: "0" and "70000" are rejected; 1 to 65536 pass.
        if (!block || *block < 1 || *block > kMaxBlockSize) {
          error = "bad block size '" + value + "' (a whole number from 1 to " +
                  std::to_string(kMaxBlockSize) + ")";
        } else {
          options.blockSize = *block;
        }
      }
    } else if (name == "--tail") {
      if (!(error = takeValue())) {
        const auto seconds = ParsePlainNumber(value);
        // 0 is accepted and renders no tail at all.
        if (!seconds || *seconds < 0.0 || *seconds > kMaxTailSeconds) {
          error = "bad tail length '" + value + "' (seconds from 0 to " +
                  std::to_string(static_cast<int>(kMaxTailSeconds)) + ")";
        } else {
          options.tailSeconds = *seconds;
        }
      }
    } else {
      error = "unknown option " + name + " (see --help)";
    }
    // The first bad option ends parsing. A repeated --preset, --layout, --block or --tail keeps
    // the last value, while --set accumulates.
    if (error) return {std::nullopt, *error};
  }

  // When help or a listing is requested, no output file is needed.
  const bool listsOnly = options.help || options.listPresets || options.listParams;
  // The error names the third positional; for example, "a.wav b.wav c.wav" reports 'c.wav'.
  if (positional.size() > 2) {
    return {std::nullopt, "too many arguments: '" + positional[2] + "' (expected [INPUT] OUTPUT)"};
  }
  if (positional.size() == 2) {
    options.input = positional[0];
    options.output = positional[1];
  } else if (positional.size() == 1) {
    // A single positional is the output; the input stays unset, so the demo signal is rendered.
    options.output = positional[0];
  } else if (!listsOnly) {
    return {std::nullopt, "no output file given (usage: tarvik-render [options] [INPUT] OUTPUT)"};
  }
  // An empty argument is positional, because IsOption needs at least two characters, so "" as a
  // file name is caught here.
  if (options.input && options.input->empty()) return {std::nullopt, "empty input file name"};
  if (!listsOnly && options.output.empty()) return {std::nullopt, "empty output file name"};
  return {std::move(options), {}};
}

std::string HelpText() {
  return R"(Usage: tarvik-render [options] [INPUT] OUTPUT

Renders an audio file through the TarvikRumoraMK2 room reverb, driving the plug-in
as a host would. Without INPUT an embedded demo (percussive hits and a plucked
tone, 48 kHz stereo) is rendered. The output format follows OUTPUT's extension
(.wav, .w64, .aif/.aiff, .caf as 32-bit float; .flac as 24-bit).

Options:
  --preset NAME       apply a factory or user room preset first; "default" sets
                      every parameter to its default (without --preset, the
                      default preset starred in the editor applies, as in a host)
  --set NAME=VALUE    set a parameter, by display name or preset key, to a plain
                      value (metres, percent, 0/1); repeatable, applied in order
                      after the preset
  --layout L          channel layout 1-1, 1-2 or 2-2 (default: 1-2 for a mono
                      input, 2-2 for a stereo input)
  --block N           frames per processing block (default 512)
  --tail SECONDS      length of the tail rendered after the input (default: until
                      the tail falls below -90 dBFS, at most 10 s)
  --list-presets      list the factory and user room presets and exit
  --list-params       list the parameters with their ranges and defaults and exit
  -h, --help          show this help and exit

Exit status: 0 on success, 2 on any error (nothing is written then).
)";
}

}  // namespace tarvik::render
