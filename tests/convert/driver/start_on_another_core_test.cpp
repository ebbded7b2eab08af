// Tests: a thread started on another core is afterwards free to run on every
// core its starter may use.

#include "convert/driver/start_on_another_core.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace lorvex {
namespace {

cpu_set_t cores_of_this_thread() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  EXPECT_EQ(::sched_getaffinity(0, sizeof cores, &cores), 0);
  return cores;
}

// Runs body on a thread started on another core and hands back the cores that
// thread may use while body runs.
cpu_set_t cores_of_started_thread() {
  cpu_set_t seen;
  CPU_ZERO(&seen);
  int runs = 0;
  start_on_another_core([&] {
    seen = cores_of_this_thread();
    ++runs;
  }).join();
  EXPECT_EQ(runs, 1);
  return seen;
}

TEST(StartOnAnotherCore, TheThreadMayThenRunWhereverItsStarterMay) {
  const cpu_set_t mine = cores_of_this_thread();
  const cpu_set_t seen = cores_of_started_thread();
  EXPECT_TRUE(CPU_EQUAL(&seen, &mine)) << CPU_COUNT(&seen) << " of " << CPU_COUNT(&mine) << " cores";
}

TEST(StartOnAnotherCore, AStarterHeldToOneCoreStartsItThere) {
  const cpu_set_t mine = cores_of_this_thread();
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mine)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const cpu_set_t seen = cores_of_started_thread();
  ASSERT_EQ(::sched_setaffinity(0, sizeof mine, &mine), 0);
  EXPECT_TRUE(CPU_EQUAL(&seen, &one));
}

}  // namespace
}  // namespace lorvex
