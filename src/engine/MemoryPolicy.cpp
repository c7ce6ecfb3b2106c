#include "engine/MemoryPolicy.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vidmaro::engine {

// glibc raises its mmap threshold to the largest mapped block freed so far (up to 32 MB) and its
// trim threshold to twice that. Setting up a task opens and closes its encoders once to check
// the options, and closing x264 frees blocks of 6 to 8 MB; from then on the picture buffers of
// the real run came from the heap, which handed freed pages back to the kernel and faulted them
// in again: about 24000 more page faults than the ffmpeg tool for 10 s of 1080p to 720p H.264,
// and a page fault is expensive on a virtual machine. With fixed thresholds the picture buffers
// (which FFmpeg keeps in pools) stay in mappings of their own and nothing churns, however many
// tasks were set up before. Fixed values also switch glibc's moving thresholds off.
void settleAllocator()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        // The user's own allocator settings win.
        const char *tunables = std::getenv("GLIBC_TUNABLES");
        if ((tunables && std::strstr(tunables, "glibc.malloc.")) || std::getenv("MALLOC_MMAP_THRESHOLD_") ||
            std::getenv("MALLOC_TRIM_THRESHOLD_"))
            return;
        mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
        mallopt(M_TRIM_THRESHOLD, kHeapKeepBytes);
    });
#endif
}

} // namespace vidmaro::engine
