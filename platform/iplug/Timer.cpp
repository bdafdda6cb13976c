#include "platform/iplug/Timer.h"

namespace iplug {

Timer::Timer(std::function<void()> func, std::chrono::milliseconds interval)
    : mFunc(std::move(func)), mInterval(interval), mThread([this] { Run(); }) {}

void Timer::Stop() {
  {
    std::lock_guard lock(mMutex);
    mStop = true;
  }
  mWake.notify_all();
  if (mThread.joinable()) mThread.join();
}

void Timer::Run() {
  auto next = std::chrono::steady_clock::now() + mInterval;
  std::unique_lock lock(mMutex);
  while (!mStop) {
    if (mWake.wait_until(lock, next, [this] { return mStop; })) break;
    lock.unlock();
    if (mFunc) mFunc();
    lock.lock();
    next += mInterval;
    // After a long stall, tick again one interval from now rather than catching up.
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now + mInterval;
  }
}

}  // namespace iplug
