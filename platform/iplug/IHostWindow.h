#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: the host's window the editor is opened in (its parent
// window), as far as the editor talks to it.

#include <cstdint>

namespace iplug {

// Window messages and key codes the editor posts, with the values of the Windows API.
constexpr unsigned kWM_KEYDOWN = 0x0100;
constexpr unsigned kVK_SPACE = 0x20;

class IHostWindow {
 public:
  virtual ~IHostWindow() = default;
  // Queues a message for the window's thread and returns at once, as PostMessage does.
  virtual void PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

}  // namespace iplug
