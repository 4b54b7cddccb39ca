// Memory for the records the programs keep in lists of their own (the sector
// cache's slots and source names, the pager's stored lines, the gaiji map's
// entries): every such allocation passes through here, so that running out of
// memory can be made to happen at any one of them. Blocks are released with
// std::free.
#ifndef DIC_PLATFORM_ALLOCATION_H_
#define DIC_PLATFORM_ALLOCATION_H_

#include <cstddef>

namespace platform {

// std::malloc(size); nullptr when memory has run out.
void* allocate(size_t size);
// std::calloc(count, size): count blocks of size bytes, zeroed; nullptr when
// memory has run out.
void* allocate_zeroed(size_t count, size_t size);

// Test seam (testing/allocation_failure.h installs one): a function asked
// before each allocation; when it answers true, the allocation fails as if
// memory had run out. nullptr (the default): none asked.
using AllocationHook = bool (*)();
void set_allocation_hook(AllocationHook hook);

}  // namespace platform

#endif  // DIC_PLATFORM_ALLOCATION_H_
