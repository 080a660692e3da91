/*
 * Replaces the global allocation functions so that a test can count how many allocations its own
 * thread makes between start and stop. Counter and switch are thread-local, so other threads do
 * not disturb the number. Starting again resets it, so measurements cannot be nested.
 */
#include "allocation_counter.hpp"

#include <cstdlib>
#include <new>

namespace velnor::testing {
namespace {
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
}  // namespace

void startCountingAllocations() {
  allocations = 0;
  counting = true;
}

std::size_t stopCountingAllocations() {
  counting = false;
  return allocations;
}

}  // namespace velnor::testing

void* operator new(std::size_t size) {
  if (velnor::testing::counting) ++velnor::testing::allocations;
  // `malloc(0)` may return null without having failed, so an empty request asks for one byte
  // instead.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  // Forwarding to the single-object form counts an array allocation exactly once.
  return ::operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
