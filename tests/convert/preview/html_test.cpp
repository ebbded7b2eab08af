// Tests: text written into the preview pages.

#include "convert/preview/html.h"

#include <gtest/gtest.h>

namespace lorvex {
namespace {

// Checks the escaping of text for the places a page can hold it: element content, attribute
// values, links and font names. Each table entry goes through both html::text and
// html::append_attr, since the two differ on tabs and line breaks: an XML parser would turn raw
// ones in an attribute into spaces.
struct Case {
  std::string in;
  std::string text;  // as text content
  std::string attr;  // as an attribute value
};

TEST(HtmlText, EscapesDropsAndRepairs) {
  const std::vector<Case> cases = {
      {"plain 文本", "plain 文本", "plain 文本"},
      {"<script>&\"'", "&lt;script&gt;&amp;&quot;&#39;", "&lt;script&gt;&amp;&quot;&#39;"},
      {"]]>", "]]&gt;", "]]&gt;"},
      {"a\tb\nc\rd", "a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
      {std::string("a\x01\x1b\x7f", 4) + std::string(1, '\0') + "b", "ab", "ab"},
      {"bad\xff\xfe!", "bad\xEF\xBF\xBD\xEF\xBF\xBD!", "bad\xEF\xBF\xBD\xEF\xBF\xBD!"},
      {"cut\xE5\x90", "cut\xEF\xBF\xBD\xEF\xBF\xBD", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"kept \xEF\xBF\xBD, gone \xEF\xBF\xBE\xEF\xBF\xBF.", "kept \xEF\xBF\xBD, gone .", "kept \xEF\xBF\xBD, gone ."},
  };
  // Bytes that are not valid UTF-8 each become U+FFFD, so the cut two-byte tail gives two of them,
  // while control characters vanish.
  for (const Case& c : cases) {
    EXPECT_EQ(html::text(c.in), c.text) << c.in;
    std::string attr = "x=";
    html::append_attr(attr, c.in);
    EXPECT_EQ(attr, "x=" + c.attr) << c.in;
  }
}

TEST(HtmlText, LinksAndFontFamilies) {
  EXPECT_EQ(html::href("sub/销售 月报.vrg"), "sub/%E9%94%80%E5%94%AE%20%E6%9C%88%E6%8A%A5.vrg");
  // Links work on raw bytes: FF becomes %FF and is not replaced by U+FFFD.
  EXPECT_EQ(html::href("a\xff\"<>&#?.html"), "a%FF%22%3C%3E%26%23%3F.html");
  EXPECT_EQ(html::css_family(" Microsoft YaHei "), "Microsoft YaHei");
  // Without quotes, braces, semicolons and angle brackets, a font name cannot end its declaration
  // or the style element.
  EXPECT_EQ(html::css_family("x\";}</style><script>"), "xstylescript");
  EXPECT_EQ(html::css_family("微软雅黑"), "微软雅黑");
}

}  // namespace
}  // namespace lorvex
