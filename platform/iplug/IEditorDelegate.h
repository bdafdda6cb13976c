#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: the editor-side hooks of a plug-in (callbacks it overrides),
// the senders that put values and messages on the editor page, and the paths by which the page
// reaches the plug-in. Every call here runs on the main thread unless its comment says otherwise.

#include <cstdint>
#include <string>

#include "platform/iplug/IPlugConstants.h"

namespace iplug {

struct IMidiMsg {
  int mOffset = 0;
  uint8_t mStatus = 0;
  uint8_t mData1 = 0;
  uint8_t mData2 = 0;
};

// A key pressed or released in the page.
struct IKeyPress {
  std::string utf8;  // the key's text as the page names it
  int VK = 0;        // the page's key code
  bool S = false;    // shift
  bool C = false;    // control
  bool A = false;    // alt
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
  // Keys pressed in the page; true when the plug-in used the key.
  virtual bool OnKeyDown(const IKeyPress& key) {
    (void)key;
    return false;
  }
  virtual bool OnKeyUp(const IKeyPress& key) {
    (void)key;
    return false;
  }
  // A right-click over a parameter's control, at page position x, y (device pixel ratio dpr).
  virtual void OnWebContextMenu(int paramIdx, float x, float y, float dpr) {
    (void)paramIdx;
    (void)x;
    (void)y;
    (void)dpr;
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

  // ---- from the page to the plug-in (the plug-in API implements them) ----
  virtual void SendParameterValueFromUI(int paramIdx, double normalizedValue) {
    (void)paramIdx;
    (void)normalizedValue;
  }
  virtual void BeginInformHostOfParamChangeFromUI(int paramIdx) { (void)paramIdx; }
  virtual void EndInformHostOfParamChangeFromUI(int paramIdx) { (void)paramIdx; }
  virtual void SendArbitraryMsgFromUI(int msgTag, int ctrlTag = -1, int dataSize = 0,
                                      const void* pData = nullptr) {
    OnMessage(msgTag, ctrlTag, dataSize, pData);
  }
  virtual void SendMidiMsgFromUI(const IMidiMsg& msg) { (void)msg; }
  // Stores the new editor size; with needsPlatformResize asks the host to resize the window.
  // True when the size changed.
  virtual bool EditorResizeFromUI(int width, int height, bool needsPlatformResize) {
    (void)width;
    (void)height;
    (void)needsPlatformResize;
    return false;
  }

 protected:
  // Any thread, allocation-free: the page is to get the parameter's current value from the
  // main thread (the next timer tick sends it).
  virtual void DeferParameterValueToTimer(int paramIdx) { (void)paramIdx; }
};

}  // namespace iplug
