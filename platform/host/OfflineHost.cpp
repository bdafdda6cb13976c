/*
 * Drives a plug-in as a host would, all from one object. The constructor builds the plug-in under
 * a scoped host identity and wires it to this host. Processing copies the inputs into owned
 * buffers, takes over automation queued by other threads under a lock, then runs the block.
 * Callbacks from the plug-in append to a notification list under a second lock, and state is
 * round-tripped through the VST3-style stream calls. The destructor stops the timer before
 * detaching and destroying the plug-in.
 */
#include "platform/host/OfflineHost.h"

#include "platform/formats/Vst3State.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <iterator>

namespace {
// Room reserved up front so that recording and queuing allocate nothing in normal use.
constexpr size_t kReservedNotifications = 4096;
constexpr size_t kReservedAutomation = 1024;
constexpr int kMaxChannels = 2;
}  // namespace

// The reserves keep later pushes allocation-free up to these counts; both automation vectors need
// them because ProcessBlock swaps the two.
OfflineHost::OfflineHost(Factory make, const Options& options) {
  mNotifications.reserve(kReservedNotifications);
  mQueuedAutomation.reserve(kReservedAutomation);
  mDueAutomation.reserve(kReservedAutomation);
  try {
    // The host name and version hold only while make runs, since identity is destroyed at the end
    // of the try block.
    iplug::ScopedHostIdentity identity(options.hostName.c_str(), options.hostVersion);
    mPlug.reset(make ? make(nullptr) : nullptr);
    if (!mPlug) mConstructionError = "the factory returned no plug-in";
  } catch (const std::exception& e) {
    mConstructionError = e.what();
  } catch (...) {
    mConstructionError = "unknown exception";
  }
  // Called even without a plug-in, so the buffers exist and Output and Input return non-null
  // pointers.
  SetBlockSize(options.blockSize);
  if (!mPlug) return;
  mPlug->SetHostCallbacks(this);
  mPlug->SetWebViewPlatform(options.editorPlatform);
  SetSampleRate(options.sampleRate);
  SetConnections(options.nInputs, options.nOutputs);
}

OfflineHost::~OfflineHost() {
  // The timer's callback holds a raw pointer to the plug-in, so the timer must be stopped before
  // the plug-in is destroyed.
  StopTimer();
  if (mPlug) {
    mPlug->SetHostCallbacks(nullptr);
    mPlug.reset();
  }
}

void OfflineHost::SetSampleRate(double sampleRate) {
  if (mPlug) mPlug->SetSampleRate(sampleRate);
}

void OfflineHost::SetBlockSize(int blockSize) {
  mBlockSize = std::max(0, blockSize);
  if (mPlug) mPlug->SetBlockSize(mBlockSize);
  EnsureCapacity(mBlockSize);
}

void OfflineHost::SetConnections(int nInputs, int nOutputs) {
  if (!mPlug) return;
  mPlug->SetChannelConnections(iplug::kInput, nInputs);
  mPlug->SetChannelConnections(iplug::kOutput, nOutputs);
}

void OfflineHost::Reset() {
  if (mPlug) mPlug->OnReset();
}

void OfflineHost::EnsureCapacity(int nFrames) {
  // At least one frame, so data() is never null even for a zero block size. Buffers only grow, and
  // the pointer arrays are refreshed after every resize because the storage may have moved.
  const size_t needed = size_t(std::max(1, nFrames));
  for (int c = 0; c < kMaxChannels; ++c) {
    if (mInputs[c].size() < needed) mInputs[c].resize(needed);
    if (mOutputs[c].size() < needed) mOutputs[c].resize(needed);
    mInputPtrs[c] = mInputs[c].data();
    mOutputPtrs[c] = mOutputs[c].data();
  }
}

void OfflineHost::ProcessBlock(const double* const* inputs, int nFrames) {
  if (!mPlug) return;
  nFrames = std::max(0, nFrames);
  EnsureCapacity(nFrames);
  const int nIn = mPlug->NChannelsConnected(iplug::kInput);
  for (int c = 0; c < kMaxChannels; ++c) {
    double* buffer = mInputPtrs[c];
    // Unconnected channels, or channels with no source, are zeroed for nFrames so the plug-in does
    // not see the previous block's samples there.
    if (c < nIn && inputs != nullptr && inputs[c] != nullptr) {
      std::memcpy(buffer, inputs[c], sizeof(double) * size_t(nFrames));
    } else {
      std::fill(buffer, buffer + nFrames, 0.0);
    }
  }
  {
    // Only the swap holds the lock, so QueueAutomation on another thread is not blocked while the
    // plug-in handles the values. With both vectors reserved, the swap and clear allocate nothing.
    std::lock_guard lock(mAutomationMutex);
    mDueAutomation.swap(mQueuedAutomation);
  }
  // Queued values are applied at offset 0 in queue order, so the last value queued for a parameter
  // is applied last.
  for (const Automation& a : mDueAutomation) mPlug->SetParameterFromHost(a.paramIdx, a.value, 0);
  mDueAutomation.clear();
  mPlug->ProcessBlock(mInputPtrs, mOutputPtrs, nFrames);
}

const double* OfflineHost::Output(int channel) const {
  return channel >= 0 && channel < kMaxChannels ? mOutputs[channel].data() : nullptr;
}

const double* OfflineHost::Input(int channel) const {
  return channel >= 0 && channel < kMaxChannels ? mInputs[channel].data() : nullptr;
}

void OfflineHost::AutomateParameter(int paramIdx, double normalizedValue, int sampleOffset) {
  if (mPlug) mPlug->SetParameterFromHost(paramIdx, normalizedValue, sampleOffset);
}

void OfflineHost::QueueAutomation(int paramIdx, double normalizedValue) {
  std::lock_guard lock(mAutomationMutex);
  mQueuedAutomation.push_back({paramIdx, normalizedValue});
}

void OfflineHost::TickTimer() {
  if (mPlug) mPlug->OnTimer();
}

void OfflineHost::StartTimer() {
  if (!mPlug || mTimer) return;
  mTimer = std::make_unique<iplug::Timer>(
      [plug = mPlug.get()] { plug->OnTimer(); },
      std::chrono::milliseconds(iplug::IPlugAPIBase::kTimerIntervalMs));
}

void OfflineHost::StopTimer() {
  mTimer.reset();
}

void OfflineHost::OpenEditor(iplug::IWebView* webView) {
  if (mPlug) mPlug->OpenWindow(webView);
}

void OfflineHost::CloseEditor() {
  if (mPlug) mPlug->CloseWindow();
}

std::vector<uint8_t> OfflineHost::SaveState() {
  if (!mPlug) return {};
  iplug::vst3::MemoryStream stream;
  // Any result other than kResultOk, including a caught exception, yields an empty vector.
  if (iplug::vst3::GetState(*mPlug, mBypassed, stream) != iplug::vst3::kResultOk) return {};
  return stream.Bytes();
}

bool OfflineHost::RestoreState(const std::vector<uint8_t>& state) {
  if (!mPlug) return false;
  // The stream works on a copy of the bytes, so state is not modified; mBypassed changes only on
  // SetState's success path.
  iplug::vst3::MemoryStream stream(state);
  return iplug::vst3::SetState(*mPlug, stream, mBypassed) == iplug::vst3::kResultOk;
}

void OfflineHost::Record(const HostNotification& n) {
  std::lock_guard lock(mNotificationMutex);
  mNotifications.push_back(n);
}

std::vector<HostNotification> OfflineHost::Notifications() const {
  std::lock_guard lock(mNotificationMutex);
  // Returned by copy so the caller can read it while plug-in callbacks keep appending.
  return mNotifications;
}

std::vector<HostNotification> OfflineHost::ParamChangeNotifications() const {
  std::lock_guard lock(mNotificationMutex);
  std::vector<HostNotification> changes;
  std::copy_if(
      mNotifications.begin(), mNotifications.end(), std::back_inserter(changes),
      [](const HostNotification& n) { return n.kind == HostNotification::Kind::kParamChange; });
  return changes;
}

void OfflineHost::ClearNotifications() {
  std::lock_guard lock(mNotificationMutex);
  mNotifications.clear();
}

int OfflineHost::TailSize() const {
  return mPlug ? mPlug->GetTailSize() : 0;
}

void OfflineHost::InformHostOfParamChange(int paramIdx, double normalizedValue) {
  Record({HostNotification::Kind::kParamChange, paramIdx, normalizedValue, 0, 0,
          std::this_thread::get_id()});
}

void OfflineHost::BeginInformHostOfParamChange(int paramIdx) {
  Record({HostNotification::Kind::kBeginGesture, paramIdx, 0.0, 0, 0, std::this_thread::get_id()});
}

void OfflineHost::EndInformHostOfParamChange(int paramIdx) {
  Record({HostNotification::Kind::kEndGesture, paramIdx, 0.0, 0, 0, std::this_thread::get_id()});
}

bool OfflineHost::EditorResize(int width, int height) {
  Record(
      {HostNotification::Kind::kEditorResize, -1, 0.0, width, height, std::this_thread::get_id()});
  // The resize is only recorded, with paramIdx -1, and is always reported as accepted.
  return true;
}
