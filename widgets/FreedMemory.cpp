#include "FreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mirovar {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
    // Walks every arena and hands its free pages back; a few milliseconds after a large run.
    ::malloc_trim(0);
#endif
}

} // namespace mirovar
