/*
 * Routes parameter changes between the host, the plug-in and the editor page. Host changes and
 * changes the plug-in makes itself only set a per-parameter atomic flag. OnTimer, on the main
 * thread, clears each flag and sends that parameter's plain value to the page. Page changes go
 * straight to the host and to both change hooks. Every host call goes through the atomic mHost
 * pointer and is skipped while it is null.
 */
#include "platform/iplug/IPlugAPIBase.h"

namespace iplug {

// IPluginBase is constructed first, so NParams() already counts the parameters when the flag array
// is sized here.
IPlugAPIBase::IPlugAPIBase(const Config& config)
    : IPluginBase(config),
      WebViewEditorDelegate(static_cast<const IPluginBase&>(*this)),
      mValueDueOnPage(new std::atomic<bool>[size_t(NParams())]),
      mEditorWidth(config.plugWidth),
      mEditorHeight(config.plugHeight) {
  for (int i = 0; i < NParams(); ++i) mValueDueOnPage[size_t(i)].store(false);
}

void IPlugAPIBase::InformHostOfParamChange(int paramIdx, double normalizedValue) {
  if (IHostCallbacks* host = mHost.load(std::memory_order_acquire)) {
    host->InformHostOfParamChange(paramIdx, normalizedValue);
  }
}

void IPlugAPIBase::SetParameterValue(int paramIdx, double normalizedValue) {
  IParam* param = GetParam(paramIdx);
  if (param == nullptr) return;
  param->SetNormalized(normalizedValue);
  // The host gets the constrained value, not the requested one: a stepped parameter set between
  // two steps reports the rounded step.
  InformHostOfParamChange(paramIdx, param->GetNormalized());
  OnParamChange(paramIdx, kUI, -1);
  // A value the plug-in changes itself (possibly on the audio thread) reaches an open page
  // through the timer, as host changes do.
  DeferParameterValueToTimer(paramIdx);
}

void IPlugAPIBase::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
  IParam* param = GetParam(paramIdx);
  if (param == nullptr) return;
  param->SetNormalized(normalizedValue);
  InformHostOfParamChange(paramIdx, param->GetNormalized());
  OnParamChange(paramIdx, kUI, -1);
  OnParamChangeUI(paramIdx, kUI);
}

void IPlugAPIBase::BeginInformHostOfParamChangeFromUI(int paramIdx) {
  if (GetParam(paramIdx) == nullptr) return;
  if (IHostCallbacks* host = mHost.load(std::memory_order_acquire)) {
    host->BeginInformHostOfParamChange(paramIdx);
  }
}

void IPlugAPIBase::EndInformHostOfParamChangeFromUI(int paramIdx) {
  if (GetParam(paramIdx) == nullptr) return;
  if (IHostCallbacks* host = mHost.load(std::memory_order_acquire)) {
    host->EndInformHostOfParamChange(paramIdx);
  }
}

void IPlugAPIBase::SendArbitraryMsgFromUI(int msgTag, int ctrlTag, int dataSize,
                                          const void* pData) {
  OnMessage(msgTag, ctrlTag, dataSize, pData);
}

bool IPlugAPIBase::EditorResizeFromUI(int width, int height, bool needsPlatformResize) {
  // An unchanged size returns false before any host call, so a repeated request never reaches the
  // host.
  if (width == GetEditorWidth() && height == GetEditorHeight()) return false;
  if (needsPlatformResize) {
    if (IHostCallbacks* host = mHost.load(std::memory_order_acquire)) {
      host->EditorResize(width, height);
    }
  }
  mEditorWidth.store(width, std::memory_order_relaxed);
  mEditorHeight.store(height, std::memory_order_relaxed);
  return true;
}

void IPlugAPIBase::SetParameterFromHost(int paramIdx, double normalizedValue, int sampleOffset) {
  IParam* param = GetParam(paramIdx);
  if (param == nullptr) return;
  param->SetNormalized(normalizedValue);
  OnParamChange(paramIdx, kHost, sampleOffset);
  DeferParameterValueToTimer(paramIdx);
}

void IPlugAPIBase::DeferParameterValueToTimer(int paramIdx) {
  // Out-of-range indices are ignored, so the store stays within the flag array.
  if (paramIdx < 0 || paramIdx >= NParams()) return;
  mValueDueOnPage[size_t(paramIdx)].store(true, std::memory_order_release);
}

void IPlugAPIBase::OnTimer() {
  for (int i = 0; i < NParams(); ++i) {
    // exchange reads and clears the flag in one step. A change that lands while a value is being
    // sent sets the flag again and goes out on the next tick instead of being lost.
    if (mValueDueOnPage[size_t(i)].exchange(false, std::memory_order_acq_rel)) {
      SendParameterValueFromDelegate(i, GetParam(i)->Value(), false);
    }
  }
  OnIdle();
}

}  // namespace iplug
