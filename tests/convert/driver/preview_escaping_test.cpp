// Whatever a template holds, its preview stays a page of ours: texts, sheet
// names, formulas and file names are shown as text and never become markup or
// script, and every page is valid UTF-8.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "convert/driver/config.h"
#include "convert/driver/convert_one.h"
#include "convert/preview/page.h"
#include "convert/driver/preview_files.h"
#include "convert/text/utf8.h"
#include "tests/convert/preview/preview_fixtures.h"

namespace lorvex {
namespace {

using test::by_id;
using test::text_of;

// Element names a preview page may contain; anything else came from a template.
bool ours(const std::string& name) {
  // Elements the hostile texts try to create, such as img and b, are absent here and would be
  // caught. script has to be listed for the page's own one, so the test counts scripts separately.
  // An element newly used by the page must be added here.
  static const std::set<std::string> kElements = {"html", "head", "meta", "title", "style", "body", "header", "h1",
                                                  "h2", "small", "p", "span", "a", "code", "div", "section", "table",
                                                  "colgroup", "col", "thead", "tbody", "tr", "th", "td", "ul", "li",
                                                  "h3", "details", "summary", "br", "script"};
  return kElements.count(name) != 0;
}

// Both strings describe one value: xml unescaped exactly once must give text. In the last case
// &amp;lt; means the literal characters &lt;, so unescaping twice would turn it into a tag.
struct Hostile {
  const char* what;
  std::string xml;   // as written in the template (XML-escaped)
  std::string text;  // as the template means it
};

const std::vector<Hostile> kHostile = {
    {"script tag", "&lt;script&gt;alert(1)&lt;/script&gt;", "<script>alert(1)</script>"},
    {"quotes closing an attribute", "\" onmouseover=&quot;alert(2)&quot; x='", "\" onmouseover=\"alert(2)\" x='"},
    {"CDATA end and a closing tag", "]]&gt;&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;img src=x onerror=alert(3)&gt;",
     "]]></td></tr></table><img src=x onerror=alert(3)>"},
    {"an entity and a comment", "&amp;lt;b&amp;gt; &lt;!-- x --&gt;", "&lt;b&gt; <!-- x -->"},
};

// Works in one pass, so the & of an entity just added is not escaped again. Bytes of multi-byte
// UTF-8 characters match no case and pass through.
std::string xml_escaped(const std::string& text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(ch);
    }
  }
  return out;
}

// A formula whose string literal holds the text, its quotes doubled.
std::string formula_of(const std::string& text) { return "=\"" + utf8::replace_all(text, "\"", "\"\"") + "\" + A1"; }

// page_for() hands out doc_ itself, so its reference and html_ describe the latest page only;
// nodes from an earlier call must not be kept.
class PreviewEscaping : public ::testing::Test {
 protected:
  // One template per hostile text: it is the sheet's name, a text cell's text
  // and inside a formula's string literal.
  pugi::xml_document& page_for(const Hostile& h) {
    // h.xml is already escaped and goes in as it is. The formula starts from the plain text:
    // quotes are doubled for the formula first, then the whole is escaped for XML.
    const std::string cells =
        "<C c=\"0\" r=\"0\"><O>" + h.xml + "</O></C>"
        "<C c=\"1\" r=\"0\"><O t=\"XMLable\" class=\"com.fr.base.Formula\"><Attributes>" +
        xml_escaped(formula_of(h.text)) + "</Attributes></O></C>";
    // A sheet name is an attribute value, which a raw quote, as in the second hostile text, would
    // end early.
    const std::string xml = test::workbook(test::report(utf8::replace_all(h.xml, "\"", "&quot;"), cells));
    test::write_file(dir_ / "t.cpt", xml);
    // Each call converts the same t.cpt into the same folder, so it has to overwrite for
    // t.preview.html to be the new page.
    ResultRows rows = convert_one(dir_ / "t.cpt", dir_ / "out", Settings{}, "", OverwritePolicy::overwrite, true);
    // An ASSERT is not possible here, as the function returns a value.
    EXPECT_EQ(rows.size(), 1u);
    html_ = test::read_file(dir_ / "out/t.preview.html");
    test::load_page(doc_, html_);
    return doc_;
  }

  test::TempDir dir_;
  std::string html_;
  pugi::xml_document doc_;
};

TEST_F(PreviewEscaping, TemplateTextStaysText) {
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.what);
    pugi::xml_document& doc = page_for(h);
    EXPECT_TRUE(utf8::is_valid(html_));
    for (pugi::xpath_node n : doc.select_nodes("//*")) {
      EXPECT_TRUE(ours(n.node().name())) << n.node().name();
      for (pugi::xml_attribute a : n.node().attributes()) {
        // rfind with position 0 matches only at the start of the name, so this rejects event
        // handlers such as onmouseover and onerror.
        EXPECT_EQ(std::string(a.name()).rfind("on", 0), std::string::npos) << a.name();
      }
    }
    // The one script is the page's own, whatever the template held.
    pugi::xpath_node_set scripts = doc.select_nodes("//script");
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(text_of(scripts.first().node()), std::string(preview_page_script()));
    // The parser has undone one level of escaping, so equality fails both for text that became
    // markup and for text escaped twice.
    EXPECT_EQ(text_of(by_id(doc, "s-A1")), h.text);
    EXPECT_EQ(text_of(by_id(doc, "c-A1")), h.text);
    EXPECT_NE(text_of(doc.select_node("//h1").node()).find("工作表「" + h.text + "」"), std::string::npos);
    const std::string formula = formula_of(h.text);
    EXPECT_EQ(text_of(by_id(doc, "s-B1")), formula);
    // The tooltip carries the formula inside an attribute, where its many quotes would cut the
    // value short if left unescaped.
    EXPECT_NE(std::string(by_id(doc, "s-B1").attribute("title").value()).find("源公式:" + formula), std::string::npos);
  }
}

TEST_F(PreviewEscaping, ControlCharactersAreDropped) {
  // The references to characters 1 and 27 must vanish without leaving a gap, while the tab, which
  // XML allows, stays.
  Hostile h{"control characters", "a&#1;b&#27;c\td", "abc\td"};
  pugi::xml_document& doc = page_for(h);
  EXPECT_EQ(text_of(by_id(doc, "s-A1")), "abc\td");
}

TEST_F(PreviewEscaping, FileNamesThatAreNotUtf8GiveValidPages) {
  // The bytes FF and FE never occur in valid UTF-8; 名 after them is valid, and <b> would be markup
  // if unescaped.
  const std::string name = "bad\xff\xfe名<b>";
  test::write_file(dir_ / "src" + "/" + name + ".cpt", test::preview_template());
  test::write_file(dir_ / "src/good.cpt", test::preview_template());
  ResultRows rows =
      convert_one(dir_ / "src" + "/" + name + ".cpt", dir_ / "out", Settings{}, "", OverwritePolicy::overwrite, true);
  ResultRows more = convert_one(dir_ / "src/good.cpt", dir_ / "out", Settings{}, "", OverwritePolicy::overwrite, true);
  rows.insert(rows.end(), more.begin(), more.end());
  ASSERT_EQ(rows.size(), 2u);

  const std::string page = test::read_file(dir_ / "out" + "/" + name + ".preview.html");
  EXPECT_TRUE(utf8::is_valid(page));
  pugi::xml_document doc;
  test::load_page(doc, page);
  // Each bad byte is shown as its own U+FFFD, so two of them appear.
  EXPECT_NE(text_of(doc.select_node("//h1").node()).find("bad\xEF\xBF\xBD\xEF\xBF\xBD名<b>"), std::string::npos);
  // The link encodes the original bytes, not the replacement characters, so it still matches the
  // file on disk: FF and FE, then E5 90 8D for 名 and 3C, 3E for the angle brackets.
  EXPECT_TRUE(doc.select_node("//a[@href='bad%FF%FE%E5%90%8D%3Cb%3E.vrg']"));

  const std::string index = test::read_file(write_preview_index(dir_ / "out", rows));
  EXPECT_TRUE(utf8::is_valid(index));
  pugi::xml_document idx;
  test::load_page(idx, index);
  // The index must encode the name in the same way, here for the link to the preview page.
  EXPECT_TRUE(idx.select_node("//a[@href='bad%FF%FE%E5%90%8D%3Cb%3E.preview.html']"));
}

}  // namespace
}  // namespace lorvex
