// Whole templates: cell formulas reach the document translated and guarded, and
// unmapped names reach the conversion report.
#include <gtest/gtest.h>

#include <string>

#include "convert/driver/config.h"
#include "convert/driver/convert_one.h"
#include "support/test_support.h"

namespace lorvex {
namespace {

using test::TempDir;

std::string formula_cell(int r, int c, const std::string& formula) {
  return "<C c=\"" + std::to_string(c) + "\" r=\"" + std::to_string(r) +
         "\"><O t=\"Formula\" class=\"Formula\"><Attributes><![CDATA[" + formula + "]]></Attributes></O></C>\n";
}

std::string expression(const std::string& text) {
  return "<expressionContent wordWrap=\"false\"><![CDATA[" + text + "]]></expressionContent>";
}

struct Converted {
  std::string vrg;
  std::string report;
};

Converted convert(const std::string& cells) {
  TempDir dir;
  test::write_file(dir / "formulas.cpt", test::workbook(test::report("sheet1", cells)));
  // The cells fill the grid from A1 without gaps, so trimming moves nothing and
  // the references in the formulas stay as written.
  ResultRows rows = convert_one(dir / "formulas.cpt", dir / "out", Settings{});
  EXPECT_EQ(rows.size(), 1u);
  if (!rows.empty()) {
    EXPECT_TRUE(rows[0].ok()) << rows[0].error;
  }
  return {test::read_file(dir / "out/formulas.vrg"), test::read_file(dir / "out/formulas.report.md")};
}

TEST(FormulaTemplate, MappedFormulasAreTranslatedAndGuarded) {
  Converted out = convert(test::text_cell(0, 0, "=IF(LEN($p) = 0, '全部', $p)") +
                          formula_cell(0, 1, "=A1/B1/C1/D1") +
                          formula_cell(0, 2, "=CONCATENATE('截至', FORMAT(TODAY()-1, 'yyyy年MM月dd日'))") +
                          test::text_cell(0, 3, "合计"));
  EXPECT_NE(out.vrg.find(expression("if(length($p) == 0, '全部', $p)")), std::string::npos);
  EXPECT_NE(out.vrg.find(expression("(B1 == 0 ? 0 : A1 / B1)/C1/D1")), std::string::npos);
  EXPECT_NE(out.vrg.find(expression("concat('截至', formatDate(addDays(date(),-1), 'yyyy年MM月dd日'))")),
            std::string::npos);
  EXPECT_EQ(out.report.find("公式含未映射函数"), std::string::npos);
}

TEST(FormulaTemplate, UnmappedNamesAreCarriedOverAndReported) {
  // Names sorted by code point; the formula text is cut at 50 code points.
  const std::string formula = "VALUE($x) + 取整(A2) + DATEINQUARTER($d, 2) + ABS(B2/C2) + 12345678901234";
  const std::string translated =
      "VALUE($x) + 取整(A2) + DATEINQUARTER($d, 2) + abs((C2 == 0 ? 0 : B2 / C2)) + 12345678901234";
  Converted out = convert(test::text_cell(0, 0, "=" + formula) + test::text_cell(0, 1, "=DATEINMONTH($m)"));
  EXPECT_NE(out.vrg.find(expression(translated)), std::string::npos);
  EXPECT_NE(out.vrg.find(expression("$m")), std::string::npos);
  EXPECT_NE(out.report.find("- `A1` — 公式含未映射函数 DATEINQUARTER、VALUE,需复核/AI:"
                            "VALUE($x) + 取整(A2) + DATEINQUARTER($d, 2) + abs((C…\n"),
            std::string::npos)
      << out.report;
  EXPECT_EQ(out.report.find("`B1`"), std::string::npos);
}

// A call whose start the target cannot keep is translated without it and
// reported with the call, cut at 50 code points, and what differs.
TEST(FormulaTemplate, ChangedMeaningIsReported) {
  const std::string long_call = "FIND('分隔符', CONCATENATE($前缀, $编码, $后缀, $附加说明文字), $起点)";
  Converted out = convert(test::text_cell(0, 0, "=FIND('-', $code, $n) > 0") + test::text_cell(0, 1, "=" + long_call) +
                          test::text_cell(0, 2, "=FIND('-', $code, 2) + ROUNDUP(A1)"));
  EXPECT_NE(out.vrg.find(expression("(find($code, '-') + 1) > 0")), std::string::npos);
  EXPECT_NE(out.report.find("- `A1` — 公式 FIND('-', $code, $n) 与源公式语义不同:起始位置未转换,目标从头查找\n"),
            std::string::npos)
      << out.report;
  EXPECT_NE(out.report.find("- `B1` — 公式 FIND('分隔符', CONCATENATE($前缀, $编码, $后缀, $附加说明文字), $… "
                            "与源公式语义不同:起始位置未转换,目标从头查找\n"),
            std::string::npos)
      << out.report;
  EXPECT_EQ(out.report.find("`C1`"), std::string::npos);
}

}  // namespace
}  // namespace lorvex
