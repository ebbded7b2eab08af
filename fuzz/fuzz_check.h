// A property the fuzz targets insist on: a broken one aborts, so libFuzzer
// keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, what)                             \
  do {                                                     \
    if (!(cond)) {                                         \
      std::fprintf(stderr, "fuzz check failed: %s\n", what); \
      std::abort();                                        \
    }                                                      \
  } while (0)
