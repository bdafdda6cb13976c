#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: a periodic timer. Calls its function every interval on a
// thread of its own until stopped or destroyed; that thread plays the host's main thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace iplug {

class Timer {
 public:
  Timer(std::function<void()> func, std::chrono::milliseconds interval);
  ~Timer() { Stop(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Returns once the timer thread has ended; a tick in progress finishes first.
  // Must not be called from the timer's own function.
  void Stop();

 private:
  void Run();

  std::function<void()> mFunc;
  std::chrono::milliseconds mInterval;
  std::mutex mMutex;
  std::condition_variable mWake;
  bool mStop = false;
  std::thread mThread;
};

}  // namespace iplug
