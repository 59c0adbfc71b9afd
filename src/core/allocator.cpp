#include "core/allocator.h"

#include <malloc.h>

namespace np {

void TuneAllocator() {
#ifdef M_MXFAST
    // glibc's fast bins keep freed small blocks unmerged, then merge them all when a large
    // block is freed: freeing a scene of 100,000 shapes took twice as long with them (10 ms
    // against 5). The per-thread cache in front of them still serves repeated small blocks.
    mallopt(M_MXFAST, 0);
#endif
}

}  // namespace np
