// Tests: parsing template bytes into a pugixml document, honouring the document's encoding
// declaration.

#include "convert/reader/xml_source.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "convert/reader/errors.h"
#include "convert/reader/workbook.h"
#include "convert/text/xml_view.h"

namespace lorvex {
namespace {

// The text must be representable in the target encoding and the name known to iconv, since the
// tests take the result as complete.
std::string recode(const std::string& utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  // Room for the worst growth: an ASCII byte becomes four bytes in UTF-32, and the extra 8 leave
  // space for a byte order mark.
  std::string out(utf8.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* dst = out.data();
  size_t out_left = out.size();
  iconv(cd, &in, &in_left, &dst, &out_left);
  iconv_close(cd);
  // iconv lowers out_left by what it writes, so the difference is the real length and the unused
  // zero bytes go.
  out.resize(out.size() - out_left);
  return out;
}

// The encoding is only named in the declaration here; the bytes stay UTF-8 until recode() converts
// them.
std::string doc(const std::string& encoding, const std::string& text = "汇总 ü") {
  return "<?xml version=\"1.0\" encoding=\"" + encoding +
         "\"?>\n<WorkBook><Report name=\"r\"><CellElementList><C r=\"0\" c=\"0\"><O>" + text +
         "</O></C></CellElementList></Report></WorkBook>";
}

// Needs a sheet with at least one cell, as doc() builds; at(0) throws when there is no sheet, but
// begin() on empty cells has no such check.
std::string first_text(const std::string& bytes) {
  TemplateModel m = parse_cpt_bytes(bytes, "t");
  return m.sheets.at(0).cells.begin()->second.text;
}

TEST(XmlSource, HonoursDeclaredEncodings) {
  struct Case {
    const char* declared;
    const char* bytes_in;  // iconv name of the encoding the bytes are written in
    const char* text;
  };
  // iconv writes no byte order mark for UTF-16LE and UTF-16BE, so in those two rows the byte order
  // has to be found from the bytes themselves.
  const Case cases[] = {
      {"UTF-8", "UTF-8", "汇总 ü"},        {"GBK", "GBK", "汇总 ü"},          {"gb2312", "GB2312", "汇总"},
      {"GB18030", "GB18030", "汇总 ü 𠀀"}, {"Big5", "BIG5", "報表"},           {"UTF-16", "UTF-16", "汇总 ü"},
      {"UTF-16", "UTF-16LE", "汇总 ü"},    {"UTF-16", "UTF-16BE", "汇总 ü"}, {"UTF-32", "UTF-32", "汇总 ü"},
  };
  for (const Case& c : cases) {
    std::string bytes = recode(doc(c.declared, c.text), c.bytes_in);
    EXPECT_EQ(first_text(bytes), c.text) << c.declared << " as " << c.bytes_in;
  }
  EXPECT_EQ(first_text("\xEF\xBB\xBF" + doc("UTF-8")), "汇总 ü");
}

TEST(XmlSource, Latin1IsReadAsLatin1) {
  // A lone E9 is é in ISO-8859-1 but broken UTF-8 before a quote, so the UTF-8 result proves a
  // conversion took place.
  std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><WorkBook><Report name=\"caf\xE9\"/></WorkBook>";
  EXPECT_EQ(parse_cpt_bytes(latin1, "t").sheets.at(0).sheet, "café");
}

TEST(XmlSource, FailuresCarryLineAndColumn) {
  struct Case {
    std::string bytes;
    std::string fragment;
  };
  // Columns start at 1: <WorkBook> fills columns 1 to 10, so the bad byte is at 11. In the GBK
  // row, 81 opens a two-byte character that '<' cannot finish.
  std::vector<Case> cases = {
      {"<?xml version=\"1.0\"?>\n<WorkBook>\n  <Report></Rep>\n</WorkBook>", "line 3, column"},
      {"", "line 1, column 1"},
      {"not xml at all", "line 1"},
      {"<WorkBook>\xff\xfe</WorkBook>", "invalid UTF-8 byte sequence: line 1, column 11"},
      {doc("x-no-such-encoding"), "unknown encoding \"x-no-such-encoding\""},
      {"<?xml version=\"1.0\" encoding=\"GBK\"?><a>\x81</a>", "cannot decode"},
  };
  for (const Case& c : cases) {
    pugi::xml_document d;
    try {
      parse_xml_bytes(c.bytes, d);
      // Reached only when nothing was thrown; unlike FAIL(), it lets the remaining cases run.
      ADD_FAILURE() << "no error for: " << c.bytes;
    } catch (const XmlParseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
}

TEST(XmlSource, KeepsWhitespaceOnlyTextAndNeverExpandsEntities) {
  pugi::xml_document d;
  // &e; must stay as written although the DOCTYPE declares it, while the predefined &amp; is still
  // decoded.
  parse_xml_bytes("<!DOCTYPE a [<!ENTITY e \"boom\">]><a><b> </b><c>&e;&amp;</c></a>", d);
  const xml::Tree tree(d.document_element());
  EXPECT_EQ(xml::whole_text(xml::first_child(tree.root(), "b")), " ");
  EXPECT_EQ(xml::whole_text(xml::first_child(tree.root(), "c")), "&e;&");
}

// Whole text joins every text below the element in document order, whatever
// the shape of what it holds.
TEST(XmlSource, WholeTextOfEveryShape) {
  const struct {
    const char* xml;
    const char* text;
  } cases[] = {
      {"<a><![CDATA[x<y]]></a>", "x<y"},
      {"<a>\n  <![CDATA[x]]>\n</a>", "\n  x\n"},
      {"<a>p<e/>q<!--c-->r</a>", "pqr"},
      {"<a>p<b>q<c>r</c>s</b>t</a>", "pqrst"},
      {"<a><b/><b>q</b></a>", "q"},
      {"<a><b/></a>", ""},
      {"<a/>", ""},
  };
  for (const auto& c : cases) {
    pugi::xml_document d;
    parse_xml_bytes(c.xml, d);
    const xml::Tree tree(d.document_element());
    EXPECT_EQ(xml::whole_text(tree.root()), c.text) << c.xml;
  }
}

}  // namespace
}  // namespace lorvex
