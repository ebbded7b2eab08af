#include "convert/driver/heap_settings.h"

#include <malloc.h>

namespace lorvex {

void keep_heap_between_templates() {
  // Each template's memory is freed before the next one needs as much again.
  // By default the heap gives blocks of 128 KB and more back to the system as
  // soon as they are freed, so a batch pays a page fault for every page of
  // every template: about a tenth of its time. The process ends with the
  // batch, so it keeps up to 64 MB free for the next template; blocks of 4 MB
  // and more (only large templates have them) still go back at once.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_TOP_PAD, 4 << 20);
}

}  // namespace lorvex
