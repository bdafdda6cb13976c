#pragma once
// Benchmarks that construct the plug-in: its construction writes the factory presets into
// the per-user settings folder, so point that at a temporary folder for the run.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// Runs the registered benchmarks with XDG_DATA_HOME at a fresh temporary folder, removed at
// the end. Returns the process's exit status.
inline int RunBenchmarksWithTemporarySettings(int argc, char** argv) {
  std::error_code ec;
  std::string folder = (std::filesystem::temp_directory_path(ec) / "tarvik-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  const bool unrecognized = benchmark::ReportUnrecognizedArguments(argc, argv);
  if (!unrecognized) benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder, ec);
  return unrecognized ? 1 : 0;
}
