// Reports and documents shown in the preview window.
#include "app/text_view.h"

#include <gtest/gtest.h>

namespace lorvex {
namespace {

bool holds(const std::string& page, const std::string& part) { return page.find(part) != std::string::npos; }

TEST(TextView, KindByFileName) {
  EXPECT_EQ(text_kind("/o/a.report.md"), TextKind::report);
  EXPECT_EQ(text_kind("/o/a.vrg"), TextKind::document);
  EXPECT_EQ(text_kind("/o/a.md"), std::nullopt);
  EXPECT_EQ(text_kind("/o/a.preview.html"), std::nullopt);
}

TEST(TextView, ReportIsRenderedAndItsTextStaysText) {
  const std::string md =
      "# 转换报告:销售\n\n## 概览\n\n- 数据单元格:9\n- 待人工项:1\n\n**自动化判断**:中\n\n"
      "## ⚠️ 待人工处理\n\n- `A1` — 公式 `a &lt; b` 含 a &lt; b 与 <script>x</script> & c\n\n"
      "| 类型 | 数量 |\n|---|---|\n| 连接 | 2 |\n\n```\nselect <1>\n```\n";
  const std::string page = report_page("销售.report.md", md);
  EXPECT_TRUE(holds(page, "<meta charset=\"utf-8\"/><title>转换报告:销售</title>")) << page;
  EXPECT_TRUE(holds(page, "<h1>转换报告:销售</h1><h2>概览</h2><ul><li>数据单元格:9</li><li>待人工项:1</li></ul>"));
  EXPECT_TRUE(holds(page, "<p><strong>自动化判断</strong>:中</p>"));
  // A reference of the report shows its character; code shows what was written;
  // markup in the text is never markup of the page.
  EXPECT_TRUE(holds(page, "<li><code>A1</code> — 公式 <code>a &amp;lt; b</code> 含 a &lt; b 与 &lt;script&gt;x&lt;/script&gt; &amp; c</li>"))
      << page;
  EXPECT_FALSE(holds(page, "<script"));
  EXPECT_TRUE(holds(page, "<table><thead><tr><th>类型</th><th>数量</th></tr></thead><tbody><tr><td>连接</td><td>2</td></tr></tbody></table>"));
  EXPECT_TRUE(holds(page, "<pre class=\"block\">select &lt;1&gt;\n</pre>"));
}

TEST(TextView, DocumentIsIndented) {
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x=\"1\"><b><c><![CDATA[select 1 < 2]]></c></b><d/></a>";
  const std::string page = document_page("t.vrg", xml);
  EXPECT_TRUE(holds(page, "<title>t.vrg</title>"));
  EXPECT_TRUE(holds(page, "&lt;a x=&quot;1&quot;&gt;\n  &lt;b&gt;\n    &lt;c&gt;&lt;![CDATA[select 1 &lt; 2]]&gt;&lt;/c&gt;\n  &lt;/b&gt;\n  &lt;d /&gt;\n&lt;/a&gt;"))
      << page;
  // Text that is not well-formed is shown as it is.
  EXPECT_TRUE(holds(document_page("t.vrg", "<a><b>"), "<pre>&lt;a&gt;&lt;b&gt;</pre>"));
}

}  // namespace
}  // namespace lorvex
