// Tests: the element table over a parsed XML document.

#include "convert/text/xml_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvex {
namespace {

std::vector<std::string> names(const std::vector<xml::Node>& nodes) {
  std::vector<std::string> out;
  for (xml::Node n : nodes) out.emplace_back(xml::local_name(n));
  return out;
}

// Elements are matched by the part of their name after the last ':' or '}',
// whatever the name's length and wherever the separator stands.
TEST(XmlView, LocalNamesDropEveryPrefix) {
  pugi::xml_document d;
  ASSERT_TRUE(d.load_string("<r:Root><a:b:Cell/><Plain/><LongPrefixName:Longer/><x:/><LongPlainElementName/></r:Root>"));
  pugi::xml_node odd = d.document_element().append_child("{urn:x}Braced");
  odd.append_child("{urn:x}ns:Mixed");
  const xml::Tree tree(d.document_element());
  EXPECT_EQ(xml::local_name(tree.root()), "Root");
  EXPECT_EQ(names(xml::child_elements(tree.root())),
            (std::vector<std::string>{"Cell", "Plain", "Longer", "", "LongPlainElementName", "Braced"}));
  EXPECT_EQ(names(xml::descendants(tree.root(), "Mixed")), (std::vector<std::string>{"Mixed"}));
}

// Each element's range holds exactly its descendants, text between elements
// notwithstanding, and the depth counts the root's children as 1.
TEST(XmlView, RangesFollowTheNesting) {
  pugi::xml_document d;
  ASSERT_TRUE(d.load_string("<a> t <b><c>u</c><c/></b> v <d><e><f/></e></d><b/></a>", pugi::parse_default | pugi::parse_ws_pcdata));
  const xml::Tree tree(d.document_element());
  EXPECT_EQ(tree.max_depth(), 3);
  EXPECT_EQ(names(xml::child_elements(tree.root())), (std::vector<std::string>{"b", "d", "b"}));
  const xml::Node b = xml::first_child(tree.root(), "b");
  EXPECT_EQ(xml::children(b, "c").size(), 2u);
  EXPECT_FALSE(xml::first_descendant(b, "e"));
  EXPECT_TRUE(xml::contains(tree.root(), xml::first_descendant(tree.root(), "f")));
  EXPECT_FALSE(xml::contains(b, xml::first_descendant(tree.root(), "f")));
  EXPECT_EQ(xml::last_child(tree.root(), "b"), xml::children(tree.root(), "b").back());
  EXPECT_EQ(xml::whole_text(tree.root()), " t u v ");
}

}  // namespace
}  // namespace lorvex
