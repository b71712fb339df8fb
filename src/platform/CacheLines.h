#pragma once

#include <cstddef>

namespace vantrel {

// Writes a buffer's cache lines back to memory and drops them from every
// cache. For a buffer that goes back and forth between two threads, one
// filling it and one reading it: once the reader is done, the writer's next
// stores take the lines from memory, where the prefetcher runs ahead of
// them, instead of taking each one from the reader's cache, which across
// the dies of a large processor stalls the writer for every line. The
// contents stay as they are; where the processor has no such instruction
// it does nothing.
void evictFromCache(const void *data, std::size_t bytes);

} // namespace vantrel
