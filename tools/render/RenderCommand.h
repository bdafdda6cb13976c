#pragma once

// The whole tarvik-render command, minus the process: parse, check, render, report.

#include <ostream>
#include <string>
#include <vector>

namespace tarvik::render {

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 2;

// Runs the command with the arguments after the program name. Listings, help and the summary
// go to `out`; errors (one line each) and the progress bar go to `err`. The progress bar is
// drawn only when `showProgress` (stderr is a terminal) and the render takes over a second.
int RunRenderCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     bool showProgress);

}  // namespace tarvik::render
