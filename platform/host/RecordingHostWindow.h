#pragma once

// The host's window an editor is opened in, as a host that records what the editor posts to it
// (the space-bar key-downs of key forwarding) instead of acting on it. Any thread.

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/iplug/IHostWindow.h"

class RecordingHostWindow : public iplug::IHostWindow {
 public:
  struct Message {
    unsigned msg = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
  };

  void PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
    std::lock_guard lock(mMutex);
    mMessages.push_back({msg, wParam, lParam});
  }

  std::vector<Message> Messages() const {
    std::lock_guard lock(mMutex);
    return mMessages;
  }

 private:
  mutable std::mutex mMutex;
  std::vector<Message> mMessages;
};
