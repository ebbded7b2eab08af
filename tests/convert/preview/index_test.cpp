// The batch's preview index, from a run of the command line over a small
// folder: worst first, failed templates with their reason, links that reach
// the pages.
#include "convert/preview/index_page.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>

#include "tests/convert/preview/preview_fixtures.h"

namespace lorvex {
namespace {

using test::text_of;

// Runs the converter over small folders and reads the index page back as XML, to check its order,
// notes and links, and that no page appears without the flag. The last test calls
// sort_index_entries directly, for ties and skipped entries that the batch does not produce.
// rich_cells builds templates with a chosen number of manual findings, which is what moves them up
// or down the list.
std::string rich_cells(int n) {
  std::string cells;
  for (int i = 0; i < n; ++i) {
    // The cells lie side by side in row 0, from column 0 on. Each counts as one manual finding, so
    // rich_cells(4) leads to a manual count of 4 and the note ×4 below.
    cells += "<C c=\"" + std::to_string(i) + "\" r=\"0\"><O t=\"RichText\">r" + std::to_string(i) + "</O></C>";
  }
  return cells;
}

struct IndexRow {
  std::string rating, name, cells, manual, degraded, note, href;
};

std::vector<IndexRow> index_rows(const pugi::xml_document& doc) {
  std::vector<IndexRow> rows;
  for (pugi::xpath_node tr : doc.select_nodes("//table[@id='reports']/tbody/tr")) {
    std::vector<std::string> cols;
    for (pugi::xml_node td : tr.node().children("td")) cols.push_back(text_of(td));
    EXPECT_EQ(cols.size(), 6u);
    // A wrong column count is only recorded above, and the test goes on, so the vector is brought
    // to six entries to keep the indexing below in range.
    cols.resize(6);
    // For a row without a link this is an empty node, whose attribute reads as empty text. That is
    // how a failed template gets an empty href.
    pugi::xml_node a = tr.node().select_node(".//a").node();
    rows.push_back({cols[0], cols[1], cols[2], cols[3], cols[4], cols[5], a.attribute("href").value()});
  }
  return rows;
}

TEST(PreviewIndex, BatchListsWorstFirstAndLinksEveryPage) {
  test::TempDir dir;
  test::write_file(dir / "src/plain.cpt", test::workbook(test::report("s", test::text_cell(0, 0, "x"))));
  test::write_file(dir / "src/sub/four.cpt", test::workbook(test::report("s", rich_cells(4))));
  test::write_file(dir / "src/one.cpt", test::workbook(test::report("s", rich_cells(1))));
  // Neither element is closed, so parsing fails and the template becomes a failed row.
  test::write_file(dir / "src/broken.cpt", "<WorkBook><Report>");
  test::write_file(dir / "src/sales.cpt", test::preview_template());

  test::RunResult run = test::run_program({LORVEX_IMPORT_BIN, "src", "-o", "out", "--preview"}, dir.path());
  // One malformed template does not fail the batch: the run still exits with 0 and writes the
  // index.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("转换对照预览:out/_preview.html\n"), std::string::npos) << run.out;

  const std::string html = test::read_file(dir / "out/_preview.html");
  pugi::xml_document doc;
  test::load_page(doc, html);
  std::vector<IndexRow> rows = index_rows(doc);
  ASSERT_EQ(rows.size(), 5u);

  EXPECT_EQ(rows[0].rating, "失败");
  EXPECT_EQ(rows[0].name, "broken.cpt");
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the parser's own message open.
  EXPECT_EQ(rows[0].note.rfind("XML 解析失败:", 0), 0u) << rows[0].note;
  EXPECT_EQ(rows[0].href, "");
  EXPECT_EQ(rows[0].cells, "-");

  std::vector<std::string> order;
  // The failed row at index 0 was checked above, so the order is built from the converted ones.
  for (std::size_t i = 1; i < rows.size(); ++i) order.push_back(rows[i].rating + " " + rows[i].name);
  EXPECT_EQ(order, (std::vector<std::string>{"需重点复核 sub/four", "中 sales", "中 one", "高 plain"}));
  EXPECT_EQ(rows[1].manual, "4");
  EXPECT_EQ(rows[1].note, "富文本/斜线头 ×4");
  EXPECT_EQ(rows[2].note, "公式未映射函数、控件自定义JS、数据源未映射");
  EXPECT_EQ(rows[2].degraded, "1");

  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].href, rows[i].name + ".preview.html");
    // The slash at the end of "out/" is needed, because the href is appended to it as plain text.
    // For sub/four this gives out/sub/four.preview.html.
    EXPECT_TRUE(std::filesystem::exists(dir / "out/" + rows[i].href)) << rows[i].href;
  }
  // A page below a sub-folder links back to the index.
  pugi::xml_document page;
  test::load_page(page, test::read_file(dir / "out/sub/four.preview.html"));
  EXPECT_TRUE(page.select_node("//a[@href='../_preview.html']"));

  // Sorting is an extra: one inline script of ours, the rows already in order.
  EXPECT_EQ(doc.select_nodes("//script").size(), 1u);
  EXPECT_TRUE(doc.select_nodes("//script[@src]").empty());
}

TEST(PreviewIndex, NoPagesWithoutTheFlag) {
  test::TempDir dir;
  test::write_file(dir / "src/a.cpt", test::preview_template());
  test::write_file(dir / "src/b.cpt", test::preview_template());
  test::RunResult run = test::run_program({LORVEX_IMPORT_BIN, "src", "-o", "out"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("转换对照预览"), std::string::npos);
  // The walk goes into sub-folders too, so a page or an index written at any depth would be found.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "out")) {
    EXPECT_NE(entry.path().extension(), ".html") << entry.path();
  }
}

TEST(PreviewIndex, OrderOfEntries) {
  auto entry = [](IndexEntry::Status status, const std::string& name, const std::string& rating, int64_t manual,
                  int64_t degraded) {
    IndexEntry e;
    e.status = status;
    e.name = name;
    e.rating = rating;
    e.manual = manual;
    e.degraded = degraded;
    return e;
  };
  using S = IndexEntry::Status;
  // Given out of order on purpose. The entries a and c share rating and counts, so only the name
  // can decide between them, and the name a occurs twice, once converted and once skipped.
  std::vector<IndexEntry> entries = {
      entry(S::converted, "b", "高", 0, 0),         entry(S::skipped, "a", "", 0, 0),
      entry(S::converted, "c", "中", 1, 2),         entry(S::converted, "d", "中", 3, 0),
      entry(S::failed, "z", "", 0, 0),              entry(S::converted, "e", "需重点复核", 9, 0),
      entry(S::converted, "a", "中", 1, 2),         entry(S::converted, "f", "高", 0, 5),
  };
  sort_index_entries(entries);
  std::string order;
  for (const IndexEntry& e : entries) order += e.name;
  // Failed z leads and skipped a ends the list. Between them the rating decides first, putting e
  // ahead. Then more manual findings win, so d with 3 and 0 precedes a and c with 1 and 2.
  // Degraded findings come next, so f with 5 precedes b with none.
  EXPECT_EQ(order, "zedacfba");
}

}  // namespace
}  // namespace lorvex
