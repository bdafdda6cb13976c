/*
 * Replaces the program's global allocation operators. Each operator new form defined here (plain,
 * array, nothrow and aligned) adds one to a per-thread counter before taking memory from malloc or
 * aligned_alloc. Each delete form hands the pointer to free. ThreadAllocationCount reads that
 * counter for AllocationScope.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
// thread_local, so allocations made on other threads never reach this thread's count.
thread_local std::size_t tAllocations = 0;

void* CountedAlloc(std::size_t size) {
  ++tAllocations;
  // malloc(0) may return null, which the next line would take for failure.
  if (size == 0) size = 1;
  if (void* p = std::malloc(size)) return p;
  throw std::bad_alloc();
}

void* CountedAlignedAlloc(std::size_t size, std::align_val_t align) {
  ++tAllocations;
  std::size_t a = static_cast<std::size_t>(align);
  if (a < sizeof(void*)) a = sizeof(void*);
  if (size == 0) size = 1;
  // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at alignment 64
  // become 128.
  size = (size + a - 1) / a * a;
  if (void* p = std::aligned_alloc(a, size)) return p;
  throw std::bad_alloc();
}
}  // namespace

namespace tarvik::test {
std::size_t ThreadAllocationCount() noexcept { return tAllocations; }
}  // namespace tarvik::test

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedAlloc(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedAlloc(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t al) { return CountedAlignedAlloc(size, al); }
void* operator new[](std::size_t size, std::align_val_t al) { return CountedAlignedAlloc(size, al); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
