#pragma once

#include <cstddef>

namespace vantrel {

// Makes the kernel give a fresh buffer its pages now, in one call, rather
// than one page fault at a time as it is first written: on this kind of
// machine a page fault costs several times more than the page itself. The
// contents stay as they are; a kernel that cannot do it leaves the buffer to
// be faulted in as it is written.
void populateFreshMemory(const void *data, std::size_t bytes);

} // namespace vantrel
