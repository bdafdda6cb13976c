/*
 * Implements the plug-in test fixture: one process-wide temporary folder installed as
 * XDG_DATA_HOME before any plug-in is built, a PluginHost that owns one OfflineHost and feeds it
 * audio blocks, and a seeded noise generator.
 */
#include "ProcessorFixture.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace tarvik::test {

namespace {

// The settings folder lives as long as the test binary and is removed at exit.
struct TemporarySettingsFolder {
  TemporarySettingsFolder() {
    std::error_code ec;
    std::string pattern =
        (std::filesystem::temp_directory_path(ec) / "tarvik-processor-XXXXXX").string();
    // mkdtemp replaces XXXXXX in place, which is why the buffer must be writable; on failure path
    // stays empty.
    if (char* made = ::mkdtemp(pattern.data())) {
      path = made;
      ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
  }
  ~TemporarySettingsFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

}  // namespace

void UseTemporarySettingsFolder() {
  // A function-local static, so the folder is made once on the first call and removed at program
  // exit.
  static TemporarySettingsFolder folder;
  ASSERT_FALSE(folder.path.empty()) << "cannot create a temporary settings folder";
}

PluginHost::PluginHost(const HostSetup& setup, OfflineHost::Factory make) {
  UseTemporarySettingsFolder();
  OfflineHost::Options options;
  options.sampleRate = setup.sampleRate;
  options.blockSize = setup.blockSize;
  options.nInputs = setup.nInputs;
  options.nOutputs = setup.nOutputs;
  options.hostName = setup.hostName;
  mHost = std::make_unique<OfflineHost>(make, options);
  mPlugin = mHost->PluginAs<TarvikRumoraMK2>();
  if (mPlugin == nullptr) {
    ADD_FAILURE() << "no plug-in: " << mHost->ConstructionError();
    // The constructor cannot report failure, and every helper dereferences mPlugin, so the test
    // binary stops here.
    std::abort();
  }
  // At least one sample, so the buffer is never empty even with a block size of 0.
  mSilence.assign(size_t(std::max(setup.blockSize, 1)), 0.0);
}

void PluginHost::SetPlain(int paramIdx, double plain) {
  // Host automation takes normalized values, so the plain value goes through the parameter's own
  // mapping.
  mHost->AutomateParameter(paramIdx, Param(paramIdx).ToNormalized(plain));
}

void PluginHost::WaitForTraces() {
  ASSERT_TRUE(Room().WaitForTraces(std::chrono::seconds(60))) << "trace did not finish";
}

void PluginHost::Process(const double* in, int nFrames) {
  Process(in, in, nFrames);
}

void PluginHost::Process(const double* inL, const double* inR, int nFrames) {
  const double* inputs[2] = {inL, inR};
  mHost->ProcessBlock(inputs, nFrames);
}

void PluginHost::ProcessSilence(int nFrames) {
  // The buffer only grows, so later shorter calls reuse it.
  if (mSilence.size() < size_t(nFrames)) mSilence.resize(size_t(nFrames), 0.0);
  Process(mSilence.data(), nFrames);
}

std::vector<double> Noise(size_t n, double amplitude, std::uint32_t seed) {
  std::vector<double> out(n);
  std::uint32_t state = seed;
  for (double& v : out) {
    // A linear congruential step; the unsigned arithmetic wraps modulo 2^32.
    state = state * 1664525u + 1013904223u;
    // The top 24 bits over 2^24 give [0, 1), mapped to [-1, 1) and scaled; state>>8 = 2^23 gives
    // exactly 0.
    v = amplitude * (double(state >> 8) / double(1u << 24) * 2.0 - 1.0);
  }
  return out;
}

}  // namespace tarvik::test
