// Ctrl-C and SIGTERM as a request to stop a batch between two templates.

#include "convert/driver/stop_signal.h"

#include <atomic>
#include <csignal>

namespace lorvex {

namespace {

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void record_signal(int sig) {
  int none = 0;
  received.compare_exchange_strong(none, sig);
  std::signal(sig, SIG_DFL);
}

}  // namespace

void stop_on_signals() {
  struct sigaction action {};
  action.sa_handler = record_signal;
  sigemptyset(&action.sa_mask);
  // Blocking reads and writes go on; the run looks at the request between templates.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int stop_signal() { return received.load(); }

}  // namespace lorvex
