// A new thread's first core, chosen away from its parent's.

#include "convert/driver/start_on_another_core.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <memory>

namespace lorvex {

std::jthread start_on_another_core(std::function<void()> body) {
  cpu_set_t allowed;
  cpu_set_t elsewhere;
  CPU_ZERO(&allowed);
  CPU_ZERO(&elsewhere);
  const int here = ::sched_getcpu();
  if (here >= 0 && here < CPU_SETSIZE && ::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    elsewhere = allowed;
    CPU_CLR(here, &elsewhere);
  }
  const bool move = CPU_COUNT(&elsewhere) > 0;
  // The thread waits until it has been moved before it widens its cores again,
  // in case it runs before the move: otherwise the move would pin it for good.
  auto moved = std::make_shared<std::atomic<bool>>(!move);
  std::jthread thread([body = std::move(body), moved, allowed, move] {
    if (move) {
      moved->wait(false);
      ::sched_setaffinity(0, sizeof allowed, &allowed);
    }
    body();
  });
  if (move) {
    ::pthread_setaffinity_np(thread.native_handle(), sizeof elsewhere, &elsewhere);
    moved->store(true);
    moved->notify_one();
  }
  return thread;
}

}  // namespace lorvex
