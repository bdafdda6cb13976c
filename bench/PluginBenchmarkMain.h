#pragma once
// main() of the benchmarks that construct the plug-in. Its construction writes the factory
// presets into the per-user settings folder, so that points at a temporary folder for the
// run. --isa=generic|avx2|avx512 picks the instruction-set build of the renderer's echo loop
// (default: the best the processor has), so a machine with AVX-512 also gives the AVX2
// figures.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "ARS_InstructionSet.h"

// Takes --isa=NAME out of the arguments and applies it; false on an unknown name.
inline bool TakeInstructionSetFlag(int& argc, char** argv) {
  int kept = 1;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--isa=", 6) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    const std::string name = argv[i] + 6;
    if (name == "generic") {
      ARS_UseInstructionSet(ARS_InstructionSet::Generic);
    } else if (name == "avx2") {
      ARS_UseInstructionSet(ARS_InstructionSet::Avx2);
    } else if (name == "avx512") {
      ARS_UseInstructionSet(ARS_InstructionSet::Avx512);
    } else {
      ok = false;
    }
  }
  argc = kept;
  return ok;
}

// Runs the registered benchmarks with XDG_DATA_HOME at a fresh temporary folder, removed at
// the end. Returns the process's exit status.
inline int RunPluginBenchmarks(int argc, char** argv) {
  if (!TakeInstructionSetFlag(argc, argv)) {
    std::fprintf(stderr, "--isa takes generic, avx2 or avx512\n");
    return 1;
  }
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
