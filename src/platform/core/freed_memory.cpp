/*
 * Tunes glibc's malloc to keep freed memory, or trims it on request.
 */
#include "freed_memory.h"

#include <malloc.h>

void KeepFreedMemoryForPages() {
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

void ReturnFreedMemory() { malloc_trim(0); }
