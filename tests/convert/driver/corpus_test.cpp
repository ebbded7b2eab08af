// Robustness over real third-party templates: every file gets a row, nothing
// crashes, and every document written is well-formed XML.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <map>
#include <vector>

#include "convert/driver/archive.h"
#include "convert/driver/cli.h"
#include "convert/driver/config.h"
#include "convert/driver/convert_one.h"
#include "convert/model/cellname.h"
#include "convert/reader/workbook.h"
#include "convert/writer/layout.h"
#include "support/test_support.h"

namespace lorvex {
namespace {

// Converts every template of the corpus and checks the documents on disk against the rows
// convert_one reported and the cells the reader sees. The first test ties the counts together:
// documents found must equal rows that did not fail. The second parses each template again, works
// out with Shift how far the trim moves each row and column, and looks up dataset cells and their
// headers in the document read back by document_cells. Both skip when corpus_dir() gives an empty
// path.
TEST(Corpus, EveryTemplateConvertsToWellFormedDocuments) {
  std::string corpus = test::corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  test::TempDir out;
  auto pairs = expand_input(corpus);
  ASSERT_GT(pairs.size(), 0u);
  std::size_t rows = 0, failed = 0;
  for (const auto& [path, subdir] : pairs) {
    ResultRows got;
    // got is declared outside because the macro wraps its statement in a block of its own.
    ASSERT_NO_THROW(got = convert_one(path, out.path(), Settings{}, subdir)) << path;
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
  // One file can give several rows, so rows are compared and not files: 10 rows with 1 failed need
  // exactly 9 documents. Two rows written under one name would also break the equality.
  EXPECT_EQ(documents, rows - failed);
  std::printf("corpus: %zu files, %zu rows, %zu failed rows, %zu documents\n", pairs.size(), rows, failed, documents);
}


// For one axis: how many positions before each one no content cell covers,
// i.e. how far the trim shifts a position that stays.
class Shift {
 public:
  // The range is half open: a cell in column 2 spanning 3 is cover(2, 5) and marks 2, 3 and 4.
  // Overlapping ranges do no harm, and the vector only grows.
  void cover(int64_t from, int64_t to) {
    if (covered_.size() < static_cast<std::size_t>(to)) covered_.resize(to, false);
    for (int64_t k = from; k < to; ++k) covered_[k] = true;
  }
  // Positions past the end of covered_ count as uncovered, and x itself is not counted. With 1, 4
  // and 5 covered, removed_before(4) counts 0, 2 and 3, so position 4 lands on 1.
  int64_t removed_before(int64_t x) const {
    int64_t n = 0;
    for (int64_t k = 0; k < x; ++k) n += (k >= static_cast<int64_t>(covered_.size()) || !covered_[k]) ? 1 : 0;
    return n;
  }

 private:
  std::vector<bool> covered_;
};

struct DocCell {
  std::string kind;  // "dataset", "text" or "expression"
  std::string dataset, field, text;
};

// Keys are zero-based like Cell's r and c, while the file counts from one. A file that cannot be
// loaded gives an empty map, which the caller must treat as a failure.
std::map<std::pair<int64_t, int64_t>, DocCell> document_cells(const std::string& path) {
  std::map<std::pair<int64_t, int64_t>, DocCell> out;
  pugi::xml_document doc;
  if (!doc.load_file(path.c_str())) return out;
  for (pugi::xml_node cell : doc.document_element().children("cell")) {
    if (std::string(cell.attribute("visible").value()) != "true") continue;
    DocCell d;
    d.kind = cell.attribute("type").value();
    pugi::xml_node data = cell.child("datasetContent");
    // A missing child is a null node in pugixml and its attributes read as empty strings, so text
    // cells need no check here.
    d.dataset = data.attribute("dataset").value();
    d.field = data.attribute("field").value();
    d.text = cell.child("textContent").text().get();
    out[{cell.attribute("row").as_llong() - 1, cell.attribute("col").as_llong() - 1}] = d;
  }
  return out;
}

// The layout tidying moves only stray notes, so in every converted document
// each dataset cell stands in its template column less the empty columns the
// trim removed to its left (rows likewise), with its header still above it.
TEST(Corpus, DatasetCellsKeepTheirColumnsAndHeaders) {
  std::string corpus = test::corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  std::size_t checked = 0, headers = 0;
  for (const auto& [path, subdir] : expand_input(corpus)) {
    TemplateModel model;
    try {
      model = parse_cpt(path);
    } catch (const std::exception&) {
      continue;
    }
    test::TempDir out;
    ResultRows rows = convert_one(path, out.path(), Settings{}, subdir);
    std::vector<const Sheet*> sheets;
    for (const Sheet& s : model.sheets) {
      // Rows and sheets are paired by index below, so sheets without content must be left out to
      // keep the two lists in step.
      if (s.n_content > 0) sheets.push_back(&s);
    }
    if (rows.size() != sheets.size()) continue;  // a failed template
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(path + " / " + sheets[i]->sheet);
      const CellMap& read = sheets[i]->cells;
      Shift cols, row_shift;
      // Coverage comes from the normalised cells, since the trim runs after notes have moved, but
      // the lookups below start from the cells as read. A dataset cell that normalising had moved
      // would therefore be missed.
      for (const auto& [pos, cell] : normalize_layout(read)) {
        if (cell.kind == CellKind::empty) continue;
        cols.cover(cell.c, cell.c + cell.cs);
        row_shift.cover(cell.r, cell.r + cell.rs);
      }
      auto doc = document_cells(out / (rows[i].name + ".vrg"));
      ASSERT_FALSE(doc.empty());
      auto placed = [&](const Cell& cell) {
        return std::make_pair(cell.r - row_shift.removed_before(cell.r), cell.c - cols.removed_before(cell.c));
      };
      for (const auto& [pos, cell] : read) {
        if (cell.kind != CellKind::dataset) continue;
        auto hit = doc.find(placed(cell));
        ASSERT_NE(hit, doc.end()) << cellref(cell.r, cell.c) << " is not where its column leads";
        EXPECT_EQ(hit->second.kind, "dataset") << cellref(cell.r, cell.c);
        EXPECT_EQ(hit->second.dataset, cell.dsName.value_or("")) << cellref(cell.r, cell.c);
        EXPECT_EQ(hit->second.field, cell.field.value_or("")) << cellref(cell.r, cell.c);
        ++checked;
        // The nearest text cell above, starting in the same column: its header.
        const Cell* header = nullptr;
        // Empty cells are passed over on the way up. A cell in row 0 never enters the loop and has
        // no header to check.
        for (int64_t r = cell.r - 1; r >= 0 && !header; --r) {
          const Cell* above = read.find(Pos{r, cell.c});
          if (above && above->kind != CellKind::empty) header = above;
        }
        if (!header || header->kind != CellKind::text) continue;
        auto at = doc.find(placed(*header));
        ASSERT_NE(at, doc.end()) << cellref(header->r, header->c);
        EXPECT_EQ(at->second.text, header->text) << cellref(header->r, header->c);
        EXPECT_EQ(at->first.second, hit->first.second);
        ++headers;
      }
    }
  }
  EXPECT_GT(checked, 0u);
  std::printf("corpus: %zu dataset cells and %zu headers in place\n", checked, headers);
}

}  // namespace
}  // namespace lorvex
