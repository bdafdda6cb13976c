#pragma once

// A value shared between the audio thread and another thread without a lock: written and read
// whole, with relaxed ordering. A reader may see a value one block old, and two different
// values carry no ordering between them.

#include <atomic>

template <typename T>
class RelaxedAtomic {
 public:
  constexpr RelaxedAtomic(T value = T{}) noexcept : mValue(value) {}
  RelaxedAtomic(const RelaxedAtomic&) = delete;
  RelaxedAtomic& operator=(const RelaxedAtomic&) = delete;

  T load() const noexcept { return mValue.load(std::memory_order_relaxed); }
  void store(T value) noexcept { mValue.store(value, std::memory_order_relaxed); }
  // Sets the value and returns the one it replaced.
  T exchange(T value) noexcept { return mValue.exchange(value, std::memory_order_relaxed); }
  // Sets the value to desired when it equals expected; true when it did.
  bool compareExchange(T expected, T desired) noexcept {
    return mValue.compare_exchange_strong(expected, desired, std::memory_order_relaxed);
  }

  operator T() const noexcept { return load(); }
  RelaxedAtomic& operator=(T value) noexcept {
    store(value);
    return *this;
  }

 private:
  std::atomic<T> mValue;
};
