// Threads that begin on another core than the one starting them.
#pragma once

#include <functional>
#include <thread>

namespace lorvex {

// Starts body on a new thread that begins on a core other than the caller's
// (when the process may use another) and is then free to run on any of them.
// The scheduler otherwise queues a new thread behind its busy parent until it
// next balances the cores; on machines that report no cache shared between
// cores, as many virtual ones do, that waits for a clock tick, about 4 ms:
// a tenth of a batch of a hundred templates. Throws std::system_error, as
// std::jthread does, when no thread can be had.
std::jthread start_on_another_core(std::function<void()> body);

}  // namespace lorvex
