// Robustness over real third-party templates: every file gets a row, nothing
// crashes, and every document written is well-formed XML.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "convert/driver/archive.h"
#include "convert/driver/cli.h"
#include "convert/driver/config.h"
#include "convert/driver/convert_one.h"
#include "support/test_support.h"

namespace lorvex {
namespace {

TEST(Corpus, EveryTemplateConvertsToWellFormedDocuments) {
  std::string corpus = test::corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  test::TempDir out;
  auto pairs = expand_input(corpus);
  ASSERT_GT(pairs.size(), 0u);
  std::size_t rows = 0, failed = 0;
  for (const auto& [path, subdir] : pairs) {
    ResultRows got;
    ASSERT_NO_THROW(got = convert_one(path, out.path(), DEFAULT_CONFIG, subdir)) << path;
    ASSERT_FALSE(got.empty()) << path;
    rows += got.size();
    for (const ResultRow& r : got) failed += r.ok() ? 0 : 1;
  }
  std::size_t documents = 0;
  for (const std::string& rel : list_vrg_documents(out.path())) {
    pugi::xml_document doc;
    pugi::xml_parse_result res = doc.load_file((out / rel).c_str());
    EXPECT_TRUE(res) << rel << ": " << res.description();
    EXPECT_STREQ(doc.document_element().name(), "report") << rel;
    ++documents;
  }
  EXPECT_EQ(documents, rows - failed);
  std::printf("corpus: %zu files, %zu rows, %zu failed rows, %zu documents\n", pairs.size(), rows, failed, documents);
}

}  // namespace
}  // namespace lorvex
