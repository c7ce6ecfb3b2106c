#pragma once
// The C library's policy for large blocks, fixed once per process before the engine's first
// task is set up (see MemoryPolicy.cpp for why).

namespace vidmaro::engine {

// Large blocks (from kLargeBlockBytes on) get mappings of their own; the heap keeps up to
// kHeapKeepBytes of free memory at its top. Does nothing when the user set the allocator
// through the environment, or when the C library is not glibc. Safe to call from any thread,
// any number of times.
void settleAllocator();

inline constexpr int kLargeBlockBytes = 4 * 1024 * 1024;
inline constexpr int kHeapKeepBytes = 2 * kLargeBlockBytes;

} // namespace vidmaro::engine
