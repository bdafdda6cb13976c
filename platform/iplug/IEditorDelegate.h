#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: the editor-side hooks of a plug-in (callbacks it overrides)
// and the senders that put values and messages on the editor page. Every call here runs on the
// main thread unless its comment says otherwise.

#include <cstdint>

#include "platform/iplug/IPlugConstants.h"

namespace iplug {

struct IMidiMsg {
  int mOffset = 0;
  uint8_t mStatus = 0;
  uint8_t mData1 = 0;
  uint8_t mData2 = 0;
};

class IEditorDelegate {
 public:
  virtual ~IEditorDelegate() = default;

  // ---- callbacks the plug-in overrides ----
  virtual void OnUIOpen() {}
  virtual void OnUIClose() {}
  // After a parameter change from the page (source kUI) and after restores (kPresetRecall).
  virtual void OnParamChangeUI(int paramIdx, EParamSource source) {
    (void)paramIdx;
    (void)source;
  }
  // A tagged message from the page; the result is not used.
  virtual bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* pData) {
    (void)msgTag;
    (void)ctrlTag;
    (void)dataSize;
    (void)pData;
    return false;
  }

  // ---- senders to the page (the editor bridge implements them) ----
  // value is normalised when normalized is true, else plain.
  virtual void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) {
    (void)paramIdx;
    (void)value;
    (void)normalized;
  }
  virtual void SendArbitraryMsgFromDelegate(int msgTag, int dataSize, const void* pData) {
    (void)msgTag;
    (void)dataSize;
    (void)pData;
  }
  virtual void SendControlValueFromDelegate(int ctrlTag, double normalizedValue) {
    (void)ctrlTag;
    (void)normalizedValue;
  }
  virtual void SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize,
                                          const void* pData) {
    (void)ctrlTag;
    (void)msgTag;
    (void)dataSize;
    (void)pData;
  }
  virtual void SendMidiMsgFromDelegate(const IMidiMsg& msg) { (void)msg; }
};

}  // namespace iplug
