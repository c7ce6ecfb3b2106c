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
// the options, and closing x264 frees blocks of 6 to 8 MB; from then on the real run's x264
// buffers came from the heap, where x264's huge-page advice mostly has no effect (34 MB instead
// of 145 MB of huge pages for 1080p to 720p): about 26000 more page faults than the ffmpeg tool,
// a fixed cost of some 0.3 s per conversion on our virtual machines. Fixed thresholds switch the
// moving ones off. 4 MB rather than glibc's starting 128 KB: x264's big buffers (from 720p up)
// still get mappings of their own, while picture planes up to 1080p stay on the heap, where
// Xvid ran about 8 % faster than with every plane in a mapping of its own (as the tool has it).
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
