/*
 * Flushes a buffer from the processor caches line by line on x86 and does nothing elsewhere.
 */
#include "CacheLines.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace vantrel {

void evictFromCache(const void *data, std::size_t bytes)
{
#if defined(__x86_64__) || defined(__i386__)
    if (bytes == 0)
        return;
    constexpr std::uintptr_t kLine = 64;
    const auto start = reinterpret_cast<std::uintptr_t>(data) & ~(kLine - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
    for (std::uintptr_t line = start; line < end; line += kLine)
        _mm_clflush(reinterpret_cast<const void *>(line));
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace vantrel
