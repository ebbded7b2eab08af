// Tests: libzip is opened by the first archive a run writes, not at start.

#include "convert/driver/zip_library.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace lorvex {
namespace {

// Checks that zip_library hands out one shared table with its calls filled in, and that libzip is
// loaded only by a run that writes an archive. The first test opens the library in this process,
// so the second starts the converter as a child and reads the loader's trace from its error
// output.
TEST(ZipLibrary, OpenedOnceWithEveryCall) {
  const ZipLibrary& zip = zip_library();
  EXPECT_EQ(&zip, &zip_library());
  // The calls differ in signature, so they are cast to void* to fit one list.
  for (void* call : {reinterpret_cast<void*>(zip.open), reinterpret_cast<void*>(zip.error_init_with_code),
                     reinterpret_cast<void*>(zip.error_strerror), reinterpret_cast<void*>(zip.error_fini),
                     reinterpret_cast<void*>(zip.source_file), reinterpret_cast<void*>(zip.source_free),
                     reinterpret_cast<void*>(zip.file_add), reinterpret_cast<void*>(zip.set_file_compression),
                     reinterpret_cast<void*>(zip.strerror), reinterpret_cast<void*>(zip.close),
                     reinterpret_cast<void*>(zip.discard)}) {
    EXPECT_NE(call, nullptr);
  }
}

// The dynamic loader lists every library it loads when LD_DEBUG=files.
TEST(ZipLibrary, OnlyARunThatWritesAnArchiveLoadsIt) {
  test::TempDir dir;
  test::write_file(dir / "src/a.cpt", test::workbook(test::report("甲", test::text_cell(0, 0, "x"))));
  auto loaded = [&dir](std::vector<std::string> extra) {
    // The loader reads LD_DEBUG when a process starts, so env sets it for the child alone.
    std::vector<std::string> argv = {"/usr/bin/env", "LD_DEBUG=files", LORVEX_IMPORT_BIN, "src", "-q"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    test::RunResult r = test::run_program(argv, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The name is cut before its suffix, so any libzip version matches.
    return r.err.find("file=libzip") != std::string::npos;
  };
  EXPECT_FALSE(loaded({"-o", "plain"}));
  EXPECT_TRUE(loaded({"-o", "zipped", "--zip", "all.zip"}));
  EXPECT_TRUE(test::file_exists(dir / "all.zip"));
}

}  // namespace
}  // namespace lorvex
