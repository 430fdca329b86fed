/*
 * Replaces the global operator new and delete with malloc and free forms that count, per thread,
 * the allocations made between allocation_counter::Begin and End. Allocations on other threads, or
 * outside that window, are not counted.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
// thread_local, so allocations by other threads never enter the count of the thread under test.
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
}  // namespace

namespace allocation_counter {
void Begin() {
    t_allocations = 0;
    t_counting = true;
}
long End() {
    t_counting = false;
    return t_allocations;
}
}  // namespace allocation_counter

void* operator new(std::size_t n) {
    if (t_counting) ++t_allocations;
    // A zero-byte request still takes one byte, since new must return a distinct non-null pointer.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The array form forwards to the scalar one, so it is counted too.
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The non-throwing forms too, so that every form of new pairs with the deletes above.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (t_counting) ++t_allocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
