// Tests: converting one template into its documents and conversion reports.

#include "convert/driver/convert_one.h"

#include <gtest/gtest.h>

#include "convert/driver/config.h"
#include "convert/reader/errors.h"
#include "support/test_support.h"

namespace lorvex {
namespace {

using test::report;
using test::text_cell;
using test::workbook;

// Converts small templates with convert_one and checks both results: the returned rows and the
// documents and reports on disk. The convert helper writes the template into the test's folder and
// sends its output to out beside it. A template that cannot be parsed or has no content comes back
// as a failed row, while an unreadable file or a bad cell value throws. The last test calls
// compute_params directly on datasets built by hand.
const std::string kEmptySheet = report("empty", "<C c=\"0\" r=\"0\"/>");

struct Converted {
  test::TempDir dir;
  ResultRows rows;
};

// Writes the template as name.cpt and converts it into dir/out.
ResultRows convert(const test::TempDir& dir, const std::string& name, const std::string& xml,
                   OverwritePolicy policy = OverwritePolicy::overwrite, const std::string& subdir = "") {
  // The file name without .cpt matters: it is the template name from which rows, titles and report
  // names are formed.
  std::string src = dir / (name + ".cpt");
  test::write_file(src, xml);
  return convert_one(src, dir / "out", Settings{}, subdir, policy);
}

TEST(ConvertOne, NamingTable) {
  struct Case {
    std::string tmpl;
    std::vector<std::string> sheets;  // content sheets
    // Row names, and at the same time the file names before .vrg and .report.md.
    std::vector<std::string> bases;
    std::vector<std::string> titles;
    std::vector<std::string> report_names;
  };
  // A single content sheet takes the template's name whatever its own is. With several, a sheet
  // whose name begins with the template's stands alone, and others get it as a prefix. The file
  // name is cleaned, so a b/c becomes a_b_c, while the title and the report name keep the sheet's
  // spelling.
  const Case cases[] = {
      {"sales", {"only"}, {"sales"}, {"sales"}, {"sales"}},
      {"sales", {"sales", "sales明细"}, {"sales", "sales明细"}, {"sales", "sales明细"}, {"sales", "sales明细"}},
      {"sales", {"sales", "detail"}, {"sales", "sales__detail"}, {"sales", "sales / detail"}, {"sales", "sales_detail"}},
      {"t", {"x", "a b/c"}, {"t__x", "t__a_b_c"}, {"t / x", "t / a b/c"}, {"t_x", "t_a b/c"}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    // Empty sheets stand before, between and after the content sheets. They must give no rows and
    // must not count as further sheets, or the first case would be named sales__only.
    std::string sheets = kEmptySheet;
    for (const auto& s : c.sheets) sheets += report(s, text_cell(0, 0, "v")) + kEmptySheet;
    ResultRows rows = convert(dir, c.tmpl, workbook(sheets));
    // Has to stop the test on a mismatch, because the loop uses i to index the expected lists.
    ASSERT_EQ(rows.size(), c.sheets.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].name, c.bases[i]);
      std::string doc = test::read_file(dir / ("out/" + c.bases[i] + ".vrg"));
      EXPECT_NE(doc.find("reportName=\"" + c.report_names[i] + "\""), std::string::npos) << doc.substr(0, 300);
      std::string md = test::read_file(dir / ("out/" + c.bases[i] + ".report.md"));
      EXPECT_EQ(md.substr(0, md.find('\n')), "# 转换报告:" + c.titles[i]);
    }
  }
}

TEST(ConvertOne, OverwritePolicies) {
  // Both sheet names clean to a_b, so the second document meets the first one's name and the
  // policy has to decide.
  const std::string xml = workbook(report("a b", text_cell(0, 0, "first")) + report("a/b", text_cell(0, 0, "second")));
  {
    test::TempDir dir;
    test::write_file(dir / "out/t__a_b_1.vrg", "from an earlier run");
    ResultRows rows = convert(dir, "t", xml, OverwritePolicy::overwrite);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "t__a_b");
    EXPECT_EQ(rows[1].name, "t__a_b_1");  // never over a document of the same run
    EXPECT_NE(test::read_file(dir / "out/t__a_b.vrg").find("first"), std::string::npos);
    EXPECT_NE(test::read_file(dir / "out/t__a_b_1.vrg").find("second"), std::string::npos);  // earlier run's file replaced
    EXPECT_NE(test::read_file(dir / "out/t__a_b_1.report.md").find("# 转换报告:t / a/b"), std::string::npos);
  }
  {
    test::TempDir dir;
    ResultRows rows = convert(dir, "t", xml, OverwritePolicy::skip);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[1].skipped());
    // The skipped row counts as ok but carries the contested name and zero counts, and the first
    // sheet's document stays in place.
    EXPECT_EQ(to_json(rows[1]).dump(), R"({"name":"t__a_b","ok":true,"skipped":true,"cells":0,"manual":0,"degraded":0})");
    EXPECT_NE(test::read_file(dir / "out/t__a_b.vrg").find("first"), std::string::npos);
  }
  {
    test::TempDir dir;
    // The second sheet finds t__a_b taken by this run and t__a_b_1 by this file, so it moves on to
    // t__a_b_2, for the document and the report alike.
    test::write_file(dir / "out/sub/t__a_b_1.vrg", "old");
    ResultRows rows = convert(dir, "t", xml, OverwritePolicy::rename, "sub");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "sub/t__a_b");
    EXPECT_EQ(rows[1].name, "sub/t__a_b_2");
    EXPECT_TRUE(test::file_exists(dir / "out/sub/t__a_b_2.vrg"));
    EXPECT_TRUE(test::file_exists(dir / "out/sub/t__a_b_2.report.md"));
    EXPECT_EQ(test::read_file(dir / "out/sub/t__a_b_1.vrg"), "old");
  }
}

TEST(ConvertOne, FailedRowsCreateNoDirectory) {
  test::TempDir dir;
  ResultRows bad = convert(dir, "broken", "<WorkBook><Report>");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_FALSE(bad[0].ok());
  // The parse failure is named after the file, extension included; the template without content
  // below is named without it.
  EXPECT_EQ(bad[0].name, "broken.cpt");
  EXPECT_EQ(bad[0].error.rfind("XML 解析失败:", 0), 0u) << bad[0].error;
  ResultRows empty = convert(dir, "blank", workbook(kEmptySheet));
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(to_json(empty[0]).dump(), R"({"name":"blank","ok":false,"error":"无内容 sheet"})");
  // Checked after both failures, so the output folder is not created until there is something to
  // write.
  EXPECT_FALSE(test::file_exists(dir / "out"));
}

TEST(ConvertOne, OtherFailuresPropagate) {
  test::TempDir dir;
  EXPECT_THROW(convert_one(dir / "missing.cpt", dir / "out", Settings{}), std::runtime_error);
  EXPECT_THROW(convert(dir, "coord", workbook(report("s", "<C r=\"x\"><O>1</O></C>"))), BadTemplateValue);
}

TEST(ConvertOne, IssuesParametersAndRows) {
  // Two content sheets share a dataset; the first cell repeats a rich-text finding.
  std::string datasets = R"(<TableDataMap><TableData name="ds" class="com.fr.data.impl.DBTableData">
<Parameters><Parameter><Attributes name="p"/><O>1</O></Parameter></Parameters>
<Connection><DatabaseName>ERP</DatabaseName></Connection><Query>select a from t</Query></TableData></TableDataMap>)";
  // Column and row count from 0, so c=1 r=0 is B1. B1 appears twice with the same content: it
  // counts as one cell, two in all with A1, and its rich-text finding is reported once.
  std::string cells = "<C c=\"0\" r=\"0\"><O t=\"DSColumn\"><Attributes dsName=\"ds\" columnName=\"a\"/></O></C>"
                      "<C c=\"1\" r=\"0\"><O t=\"RichText\">x</O></C><C c=\"1\" r=\"0\"><O t=\"RichText\">x</O></C>";
  test::TempDir dir;
  ResultRows rows = convert(dir, "t", workbook(datasets + report("one", cells) + report("two", cells)));
  ASSERT_EQ(rows.size(), 2u);
  for (const ResultRow& row : rows) {
    EXPECT_EQ(row.cells, 2);
    EXPECT_EQ(row.manual, 2);  // the connection and one rich-text finding
    // The list is indexed next, so a wrong length must end the test here.
    ASSERT_EQ(row.issues.size(), 2u);
    EXPECT_EQ(row.issues[0].where, "B1");
    EXPECT_EQ(row.issues[1].where, "连接:ERP");
    EXPECT_EQ(row.assumed_hl, 0);
  }
  std::string doc = test::read_file(dir / "out/t__one.vrg");
  EXPECT_NE(doc.find("<parameter xmlns=\"\" id=\"p_1\" name=\"p\" datatype=\"String\" defaultValue=\"1\" />"),
            std::string::npos);
  Json row = to_json(rows[0]);
  // Comparing the beginning of the dump fixes the order of the keys, which a comparison of parsed
  // values would not.
  EXPECT_EQ(row.dump().substr(0, 68), R"({"name":"t__one","ok":true,"skipped":false,"cells":2,"manual":2,"deg)");
  EXPECT_EQ(row["issues"][0], Json::parse(R"({"level":"manual","where":"B1","msg":"帆软富文本/斜线头(RichText)仅提取纯文本,样式需手工还原"})"));
}

TEST(ComputeParams, FirstDefaultWins) {
  DatasetMap datasets;
  Dataset a;
  a.defaults.set("x", std::string("1"));
  a.defaults.set("y", std::nullopt);
  // A parameter without a default still gets an entry, with an empty value; it is not left out.
  Dataset b;
  b.defaults.set("x", std::string("2"));
  b.defaults.set("z", std::string("3"));
  datasets.set("a", a);
  datasets.set("b", b);
  // x is in both datasets and keeps the 1 of a, the first one named. The name missing matches no
  // dataset and adds nothing, so three parameters remain.
  ParamMap p = compute_params(datasets, {"a", "b", "missing"});
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p.at("x"), "1");
  EXPECT_EQ(p.at("y"), std::nullopt);
  EXPECT_EQ(p.at("z"), "3");
}

}  // namespace
}  // namespace lorvex
