// How a batch process sets up its heap.
#pragma once

namespace lorvex {

// Keeps freed memory in the process for the next template instead of handing
// it back to the system at every free. For processes that run batches and end
// with them (lorvex-import, and the benchmark that measures it in process).
void keep_heap_between_templates();

}  // namespace lorvex
