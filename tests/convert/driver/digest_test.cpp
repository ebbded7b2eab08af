// Tests: the issue digest of a batch.

#include "convert/driver/digest.h"

#include <gtest/gtest.h>

#include "convert/text/utf8.h"
#include "support/test_support.h"

namespace lorvex {
namespace {

ResultRow row(std::string name, IssueList issues, int64_t assumed = 0) {
  ResultRow r;
  r.name = std::move(name);
  r.issues = std::move(issues);
  r.assumed_hl = assumed;
  return r;
}

// Two tests share this message, and the digest counts it under the type 数据源未映射. It goes with the
// location 连接:ERP, and the reports expect the connection's name ERP without that prefix.
const std::string kConn = "帆软连接「ERP」未配置数据连接名称,该连接下所有数据集(含字典)的 dataSourceName 留空,在转换器映射一次即全部生效";

TEST(IssueType, RuleTableInOrder) {
  // The SQL and formula samples share the words 未映射函数 but must get different types. A message that
  // no rule knows, the empty one included, falls through to 其它.
  const std::pair<const char*, const char*> cases[] = {
      {"帆软连接「x」未配置数据连接名称", "数据源未映射"},
      {"SQL 动态条件含未映射函数 F,需复核", "SQL未映射函数"},
      {"公式含未映射函数 F,需复核/AI:x", "公式未映射函数"},
      {"控件含自定义 JS(联动/赋值)", "控件自定义JS"},
      {"FreeButton 自定义按钮", "FreeButton自定义按钮"},
      {"查询控件 X 暂不支持,需手工加", "查询控件不支持"},
      {"字典类型 X 暂不支持→选项为空", "字典类型不支持"},
      {"条件高亮「a」未转换", "条件高亮未转换"},
      {"帆软富文本/斜线头(RichText)", "富文本/斜线头"},
      {"字段列表为空(SELECT *)", "字段需复核"},
      {"未解析到单元格", "其它"},
      {"", "其它"},
  };
  for (auto [msg, type] : cases) EXPECT_EQ(issue_type(msg), type) << msg;
}

TEST(IssuesReport, NothingToReportWritesNothing) {
  test::TempDir dir;
  ResultRow failed;
  failed.kind = ResultRow::Kind::failed;
  failed.assumed_hl = 3;  // failed rows contribute nothing, not even to the assumed sum
  failed.issues = {{FindingLevel::manual, "A1", "x"}};
  ResultRow skipped;
  skipped.kind = ResultRow::Kind::skipped;
  // Three rows that each contribute nothing: one without findings, one failed and one skipped. The
  // result must then hold no digest and the folder no CSV.
  EXPECT_FALSE(write_issues_report(dir.path(), {row("a", {}), failed, skipped}).has_value());
  EXPECT_FALSE(test::file_exists(dir / "_issues.csv"));
}

// Only findings of unmapped connections: they are summed up by connection, and
// no heading of details follows with nothing under it.
TEST(IssuesReport, ConnectionsOnlyWriteNoEmptyDetails) {
  test::TempDir dir;
  auto d = write_issues_report(dir.path(), {row("a", {{FindingLevel::manual, "连接:ERP", kConn}})});
  ASSERT_TRUE(d);
  const std::string txt = test::read_file(d->txt);
  EXPECT_EQ(txt.find("逐条明细"), std::string::npos) << txt;
  EXPECT_NE(txt.find("  连接「ERP」:1 张报表用到 → 映射成 velmo 数据源 ID\n"), std::string::npos) << txt;
  EXPECT_EQ(txt.back(), '\n');
}

TEST(IssuesReport, AssumedHighlightsOnly) {
  test::TempDir dir;
  auto d = write_issues_report(dir.path(), {row("a", {}, 2)});
  ASSERT_TRUE(d);
  // Assumed highlights alone are enough for a digest to be written. The CSV is then just the UTF-8
  // byte order mark and the header row, ended by CRLF.
  EXPECT_EQ(test::read_file(d->csv), "\xEF\xBB\xBF报表,级别,位置,类型,说明\r\n");
  EXPECT_EQ(test::read_file(d->txt),
            "帆软转换 — 待处理问题清单\n==============================================\n\n"
            "共 0 条(明细见同目录 _issues.csv,可用 Excel 按「类型/报表」筛选排序)\n\n【按类型汇总】\n\n"
            "【已自动转换 · 建议抽查】\n"
            "      2  条件高亮(结构化条件)已按推定运算符语义(=/≠/>/≥/</≤)自动转换。数据不受影响,仅颜色方向需抽查;明细见 "
            "_issues.csv 同名报表的 renderItem。\n");
  EXPECT_EQ(to_json(*d)["assumed_highlights"], 2);
}

TEST(IssuesReport, FullDigest) {
  test::TempDir dir;
  // Five findings in three rows, two of them named r1. Types are counted per level, so 公式未映射函数
  // appears twice: degraded 2 (F and H) and manual 1 (G). The connection ERP is used by two
  // reports, r1 and r2.
  ResultRows rows = {
      row("r1", {{FindingLevel::manual, "连接:ERP", kConn}, {FindingLevel::degraded, "B2", "公式含未映射函数 F,需复核/AI:a,\"b\""}}),
      row("r2", {{FindingLevel::manual, "连接:ERP", kConn}, {FindingLevel::manual, "A1", "公式含未映射函数 G"}}),
      row("r1", {{FindingLevel::degraded, "C3", "公式含未映射函数 H\nx"}}, 1),
  };
  auto d = write_issues_report(dir.path(), rows);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->count, 5);
  EXPECT_EQ(to_json(*d).dump(),
            "{\"csv\":\"" + dir.path() + "/_issues.csv\",\"txt\":\"" + dir.path() +
                "/_issues.txt\",\"count\":5,\"by_type\":[{\"level\":\"manual\",\"type\":\"数据源未映射\",\"count\":2},"
                "{\"level\":\"degraded\",\"type\":\"公式未映射函数\",\"count\":2},{\"level\":\"manual\",\"type\":"
                "\"公式未映射函数\",\"count\":1}],\"datasource_conns\":[{\"conn\":\"ERP\",\"reports\":2}],"
                "\"assumed_highlights\":1}");
  std::string csv = test::read_file(d->csv);
  // A comma or a quote puts the whole field in quotes and doubles the quotes inside, so "b" at the
  // end of the message closes with three in a row.
  EXPECT_NE(csv.find("r1,降级,B2,公式未映射函数,\"公式含未映射函数 F,需复核/AI:a,\"\"b\"\"\"\r\n"), std::string::npos);
  // A line break inside a message stays as it is between the quotes, so one record may cover
  // several lines of the file.
  EXPECT_NE(csv.find("r1,降级,C3,公式未映射函数,\"公式含未映射函数 H\nx\"\r\n"), std::string::npos);
  std::string txt = test::read_file(d->txt);
  EXPECT_NE(txt.find("【按类型汇总】\n      2  [待人工] 数据源未映射\n      2  [降级] 公式未映射函数\n      1  [待人工] 公式未映射函数\n"),
            std::string::npos);
  EXPECT_NE(txt.find("  连接「ERP」:2 张报表用到 → 映射成 velmo 数据源 ID\n"), std::string::npos);
  // Data-source rows stay out of the details; r1 comes back after r2 and gets a second heading.
  EXPECT_NE(txt.find("【逐条明细(按报表;数据源类见上面聚合)】\n\n◆ r1\n   - [降级] 公式未映射函数 @ B2 — "), std::string::npos);
  EXPECT_NE(txt.find("\n\n◆ r2\n   - [待人工] 公式未映射函数 @ A1 — 公式含未映射函数 G\n\n◆ r1\n   - [降级]"), std::string::npos);
}

// A field a spreadsheet would evaluate is text with a leading apostrophe, in
// any column; report names from file names that are not UTF-8 come out as UTF-8.
TEST(IssuesReport, FormulaPrefixesAndNamesThatAreNotUtf8) {
  test::TempDir dir;
  // A lone E9 byte is not valid UTF-8 and comes out as U+FFFD, the bytes EF BF BD. The apostrophe
  // is put in before the quoting, so "-1,\r2" becomes a quoted field whose first character is the
  // apostrophe.
  auto d = write_issues_report(dir.path(), {row("caf\xE9", {{FindingLevel::manual, "-", "未解析到单元格"},
                                                             {FindingLevel::degraded, "=A1", "@x"},
                                                             {FindingLevel::degraded, "+1", "-1,\r2"},
                                                             {FindingLevel::degraded, "B1", "说 \"是\"\""}})});
  ASSERT_TRUE(d);
  std::string csv = test::read_file(d->csv);
  // Cutting after the first CRLF drops the byte order mark and the header.
  EXPECT_EQ(csv.substr(csv.find("\r\n") + 2),
            "caf\xEF\xBF\xBD,待人工,'-,其它,未解析到单元格\r\n"
            "caf\xEF\xBF\xBD,降级,'=A1,其它,'@x\r\n"
            "caf\xEF\xBF\xBD,降级,'+1,其它,\"'-1,\r2\"\r\n"
            "caf\xEF\xBF\xBD,降级,B1,其它,\"说 \"\"是\"\"\"\"\"\r\n");
  std::string txt = test::read_file(d->txt);
  EXPECT_TRUE(utf8::is_valid(txt));
  // The apostrophe belongs to the CSV alone: the text file shows the location - unchanged.
  EXPECT_NE(txt.find("\n◆ caf\xEF\xBF\xBD\n   - [待人工] 其它 @ - — 未解析到单元格\n"), std::string::npos);
}

TEST(IssuesReport, DetailCapAt4000Entries) {
  // 4000 is the last size that fits whole, and 4001 the first that needs the closing line, with 1
  // entry left over.
  for (int n : {4000, 4001}) {
    test::TempDir dir;
    IssueList issues;
    for (int i = 0; i < n; ++i) issues.push_back({FindingLevel::degraded, "A" + std::to_string(i), "m"});
    auto d = write_issues_report(dir.path(), {row("r", issues)});
    std::string txt = test::read_file(d->txt);
    int entries = 0;
    for (std::size_t p = txt.find("   - ["); p != std::string::npos; p = txt.find("   - [", p + 1)) ++entries;
    EXPECT_EQ(entries, 4000);
    bool closing = txt.find("  …… 其余 1 条见 _issues.csv\n") != std::string::npos;
    EXPECT_EQ(closing, n == 4001);
    std::string csv = test::read_file(d->csv);
    // The CSV has no cap. The message m holds no line break, so line feeds count records: n
    // findings and the header.
    EXPECT_EQ(static_cast<int>(std::count(csv.begin(), csv.end(), '\n')), n + 1);
  }
}

}  // namespace
}  // namespace lorvex
