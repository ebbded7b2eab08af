// Tests: cell styles of the workbook's style list.

#include "convert/reader/style.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <pugixml.hpp>

#include <string>
#include <vector>

namespace lorvex {
namespace {

// An absent value prints as "-" and an empty string as nothing, so a row can tell a field that was
// never set from one that was set to "".
std::string show(const OptText& v) { return v ? *v : "-"; }

// A style as one line, so a table row can state every field at once.
std::string halign_name(const std::optional<HAlign>& a) {
  // No alignment prints as "-". The chain below names center and left and prints every other value
  // as right, so an enumerator added to HAlign would read as "right" until it gets its own branch.
  if (!a) return "-";
  return *a == HAlign::center ? "center" : *a == HAlign::left ? "left" : "right";
}

// Both ParseStyle tables and kDefaults compare this text whole, so a changed label, space or field
// order here means changing every expected string. Colours are printed as stored, for example
// "-65536"; turning them into "#FF0000" is the job of colour_to_hex, which has its own test.
std::string describe(const Style& s) {
  // Bold and italic appear only when set, which leaves no mark in the line for a style that turns
  // them off.
  std::string out = "fore=" + show(s.foreColor) + " bg=" + show(s.backgroundColor) + " font=" + show(s.fontFamily) +
                    " size=" + (s.fontSize ? std::to_string(*s.fontSize) : "-") + (s.bold ? " bold" : "") +
                    (s.italic ? " italic" : "") + " borders=[";
  bool first = true;
  // The sides come out in the container's own order and are not sorted here. That is what lets a
  // row check source order: Bottom, Top, Left must print as "bottom:2:- top:0:- left:1:-256".
  for (const auto& [side, b] : s.borders) {
    out += (first ? "" : " ") + side + ":" + b.style + ":" + show(b.color);
    first = false;
  }
  // The pattern is added after a colon only when there is one. A format with an empty pattern
  // therefore prints "number:", while a type without a pattern would print just "number".
  out += "] fmt=" + show(s.fmt_type) + (s.fmt_pattern ? ":" + *s.fmt_pattern : "") + " halign=" + halign_name(s.halign);
  return out;
}

// The XML document lives only until this function returns, so the returned Style must own its text
// and keep no reference into the nodes.
Style parse_style_text(const std::string& xml) {
  test::XmlSnippet doc(xml);
  // An ASSERT macro returns from the function without a value and cannot be used in one that
  // returns a Style. A malformed snippet is therefore reported with its text, and the parse still
  // goes on.
  EXPECT_TRUE(doc.ok()) << xml;
  return parse_style(doc.root());
}

// This is what describe prints for a Style with nothing set. Rows expect it when their input must
// leave every field alone, so it has to change together with describe.
const std::string kDefaults = "fore=- bg=- font=- size=- borders=[] fmt=- halign=-";

// The result is the low 24 bits of a decimal integer, written as six upper-case hex digits. For
// example -65536 is FFFF0000 in 32-bit two's complement, and dropping the top byte leaves
// "#FF0000"; -16744448 is FF008000 and gives "#008000". Text that is not a whole decimal integer
// gives no colour.
TEST(FrColorToHex, SignedArgbToRgbText) {
  struct Case {
    OptText in;
    OptText out;
  };
  // The value -1 means no colour in any spelling, such as "-0001" or " -1 ". It must be recognised
  // from the whole number and not from its low bits: -16777217 and -(2^64 + 1) also end in 24 one
  // bits, yet they must give "#FFFFFF".
  const std::vector<Case> cases = {
      {"-16777216", "#000000"},
      {"-65536", "#FF0000"},
      {"255", "#0000FF"},
      {"16777215", "#FFFFFF"},
      {"-16744448", "#008000"},
      {"0", "#000000"},
      {"-0", "#000000"},
      {"+255", "#0000FF"},
      {" \t-65536\n", "#FF0000"},      // surrounding white space is allowed
      {"4294967295", "#FFFFFF"},        // alpha byte dropped
      {"-16777217", "#FFFFFF"},         // below the 32-bit range: still the low 24 bits
      {"18446744073709551616", "#000000"},   // 2^64: beyond 64 bits, still read
      {"-18446744073709551617", "#FFFFFF"},  // -(2^64 + 1)
      {"-1", std::nullopt},             // the default colour, not white
      {"-0001", std::nullopt},
      {" -1 ", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1 2", std::nullopt},
      {"-16777216.0", std::nullopt},
      {"0x00FF00", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Both sides are optional, so "no colour" and an empty string would not compare equal. In a
    // failure message the null input and the input "-" look the same.
    EXPECT_EQ(colour_to_hex(c.in), c.out) << show(c.in);
  }
}

// Each row compares the complete description, so it also fails when an element sets a field it
// should not touch.
TEST(ParseStyle, FieldByField) {
  struct Case {
    const char* label;
    std::string xml;
    std::string expected;
  };
  // FRFont style is a bit set: bit 0 is bold, bit 1 italic. So 2 is italic only, -1 has both bits,
  // -2 lacks bit 0, and 10^29 + 3 has both because 10^29 is divisible by 4. Sizes take no blanks
  // or fraction, and past 64 bits they stop at the nearest limit: -2^64 becomes the minimum, where
  // wrapping would give 0. A later FRFont without a name clears the family, but one without a
  // style leaves bold as it was.
  const std::vector<Case> cases = {
      {"no children", "<Style/>", kDefaults},
      {"alignment code read", R"(<Style horizontal_alignment="4" imageLayout="1"/>)",
       "fore=- bg=- font=- size=- borders=[] fmt=- halign=right"},
      {"alignment code of no alignment", R"(<Style horizontal_alignment="1"/>)", kDefaults},
      {"style 3", R"(<Style><FRFont name="SimSun" style="3" size="72"/></Style>)",
       "fore=- bg=- font=SimSun size=72 bold italic borders=[] fmt=- halign=-"},
      {"style 2", R"(<Style><FRFont style="2"/></Style>)", "fore=- bg=- font=- size=- italic borders=[] fmt=- halign=-"},
      {"style 1", R"(<Style><FRFont style="1"/></Style>)", "fore=- bg=- font=- size=- bold borders=[] fmt=- halign=-"},
      {"style 0", R"(<Style><FRFont style="0"/></Style>)", kDefaults},
      {"style -1: two's complement", R"(<Style><FRFont style="-1"/></Style>)",
       "fore=- bg=- font=- size=- bold italic borders=[] fmt=- halign=-"},
      {"style -2", R"(<Style><FRFont style="-2"/></Style>)",
       "fore=- bg=- font=- size=- italic borders=[] fmt=- halign=-"},
      {"style of any length", R"(<Style><FRFont style="100000000000000000000000000003"/></Style>)",
       "fore=- bg=- font=- size=- bold italic borders=[] fmt=- halign=-"},
      {"style not numeric", R"(<Style><FRFont style="bold"/></Style>)", kDefaults},
      {"style with a plus sign", R"(<Style><FRFont style="+3"/></Style>)", kDefaults},
      {"size 10.5", R"(<Style><FRFont size="10.5"/></Style>)", kDefaults},
      {"size with blanks", R"(<Style><FRFont size=" 72"/></Style>)", kDefaults},
      {"size negative", R"(<Style><FRFont size="-8"/></Style>)", "fore=- bg=- font=- size=-8 borders=[] fmt=- halign=-"},
      {"size beyond 64 bits saturates", R"(<Style><FRFont size="99999999999999999999"/></Style>)",
       "fore=- bg=- font=- size=9223372036854775807 borders=[] fmt=- halign=-"},
      {"size of exactly 2^64 saturates too", R"(<Style><FRFont size="-18446744073709551616"/></Style>)",
       "fore=- bg=- font=- size=-9223372036854775808 borders=[] fmt=- halign=-"},
      {"size at the top of 64 bits", R"(<Style><FRFont size="9223372036854775807"/></Style>)",
       "fore=- bg=- font=- size=9223372036854775807 borders=[] fmt=- halign=-"},
      {"later FRFont without name clears the family",
       R"(<Style><FRFont name="SimHei" style="1" size="96"/><FRFont size="80"/></Style>)",
       "fore=- bg=- font=- size=80 bold borders=[] fmt=- halign=-"},
      {"elements matched by local name",
       R"(<s:Style xmlns:s="urn:x"><s:FRFont name="KaiTi" style="1"/><s:Background name="ColorBackground" color="-65536"/></s:Style>)",
       "fore=- bg=-65536 font=KaiTi size=- bold borders=[] fmt=- halign=-"},
      // formats
      {"decimal class", R"(<Style><Format class="com.fr.base.CoreDecimalFormat"><![CDATA[ #,##0.00 ]]></Format></Style>)",
       "fore=- bg=- font=- size=- borders=[] fmt=number:#,##0.00 halign=-"},
      {"number class, empty pattern", R"(<Style><Format class="java.text.NumberFormat"/></Style>)",
       "fore=- bg=- font=- size=- borders=[] fmt=number: halign=-"},
      {"percent class", R"(<Style><Format class="x.PercentFormat">#0</Format></Style>)",
       "fore=- bg=- font=- size=- borders=[] fmt=percent:#0 halign=-"},
      {"percent by pattern", R"(<Style><Format class="com.fr.base.TextFormat">0.00%</Format></Style>)",
       "fore=- bg=- font=- size=- borders=[] fmt=percent:0.00% halign=-"},
      {"decimal class with a percent pattern", R"(<Style><Format class="com.fr.base.CoreDecimalFormat">#0.##%</Format></Style>)",
       "fore=- bg=- font=- size=- borders=[] fmt=percent:#0.##% halign=-"},
      {"date class wins over %", R"(<Style><Format class="java.text.SimpleDateFormat">yyyy%MM</Format></Style>)",
       "fore=- bg=- font=- size=- borders=[] fmt=date:yyyy%MM halign=-"},
      {"only the last class segment counts", R"(<Style><Format class="DateFormat.Decimal.Text">yyyy</Format></Style>)",
       kDefaults},
      {"no class and no %", R"(<Style><Format>#.##</Format></Style>)", kDefaults},
      {"whole text of the format", R"(<Style><Format class="a.CoreDecimalFormat">0.<x>0</x>0</Format></Style>)",
       "fore=- bg=- font=- size=- borders=[] fmt=number:0.00 halign=-"},
      {"later format replaces", R"(<Style><Format class="a.DateFormat">yyyy</Format><Format class="a.DecimalFormat">#0</Format></Style>)",
       "fore=- bg=- font=- size=- borders=[] fmt=number:#0 halign=-"},
      // backgrounds
      {"other background kinds", R"(<Style><Background name="ImageBackground" color="-65536"><FineColor color="-256"/></Background></Style>)",
       kDefaults},
      {"null background keeps an earlier colour",
       R"(<Style><Background name="ColorBackground" color="-65536"/><Background name="NullBackground"/></Style>)",
       "fore=- bg=-65536 font=- size=- borders=[] fmt=- halign=-"},
      // borders
      {"borders in source order, style default 0, other children ignored",
       R"(<Style><Border><Bottom style="2"/><Diagonal style="1" color="-65536"/><top/><Top/><Left style="1"><FineColor color="-256"/></Left></Border></Style>)",
       "fore=- bg=- font=- size=- borders=[bottom:2:- top:0:- left:1:-256] fmt=- halign=-"},
      {"a repeated side keeps its first place",
       R"(<Style><Border><Right style="1"/><Top style="1"/><Right style="3" color="-1"/></Border></Style>)",
       "fore=- bg=- font=- size=- borders=[right:3:-1 top:1:-] fmt=- halign=-"},
      {"unknown children ignored", R"(<Style><Alignment/><Padding left="4"/></Style>)", kDefaults},
  };
  // The format rows fix an order of decision: a date class wins first, then a "%" in the pattern
  // makes it percent even for a decimal class, and only then does the class name decide. Only the
  // part after the last dot is looked at, so "DateFormat.Decimal.Text" counts as Text and gives no
  // format.
  for (const auto& c : cases) {
    // In the border rows a repeated side takes the later style and colour but stays where it first
    // stood, so Right, Top, Right prints as "right:3:-1 top:1:-".
    EXPECT_EQ(describe(parse_style_text(c.xml)), c.expected) << c.label;
  }
}

// Older designers write colours as attributes (color on a ColorBackground,
// foreground on FRFont, color on border sides); newer ones as FineColor
// elements. Both are read; FineColor wins where both are present.
TEST(ParseStyle, ColourAttributeAndFineColorForms) {
  struct Case {
    const char* label;
    std::string xml;
    std::string expected;
  };
  // What decides is whether a FineColor element exists, not whether it holds a colour. An empty
  // foreground child has no FineColor, so the attribute -65536 still counts; a fill with an empty
  // FineColor ends up without a colour although its attribute says -3355444. The text colour -1
  // stays "-1" at this stage, since only colour_to_hex gives it the meaning of no colour.
  const std::vector<Case> cases = {
      {"text colour, attribute", R"(<Style><FRFont name="Arial" foreground="-65536"/></Style>)",
       "fore=-65536 bg=- font=Arial size=- borders=[] fmt=- halign=-"},
      {"text colour, FineColor", R"(<Style><FRFont name="Arial"><foreground><FineColor color="-16744448" hor="-1"/></foreground></FRFont></Style>)",
       "fore=-16744448 bg=- font=Arial size=- borders=[] fmt=- halign=-"},
      {"text colour, FineColor below a wrapper", R"(<Style><FRFont><foreground><x><FineColor color="-256"/></x></foreground></FRFont></Style>)",
       "fore=-256 bg=- font=- size=- borders=[] fmt=- halign=-"},
      {"text colour, both", R"(<Style><FRFont foreground="-65536"><foreground><FineColor color="-16744448"/></foreground></FRFont></Style>)",
       "fore=-16744448 bg=- font=- size=- borders=[] fmt=- halign=-"},
      {"text colour, attribute and a foreground child without FineColor",
       R"(<Style><FRFont foreground="-65536"><foreground/></FRFont></Style>)",
       "fore=-65536 bg=- font=- size=- borders=[] fmt=- halign=-"},
      {"text colour kept raw, -1 included", R"(<Style><FRFont foreground="-1"/></Style>)",
       "fore=-1 bg=- font=- size=- borders=[] fmt=- halign=-"},
      {"fill, attribute", R"(<Style><Background name="ColorBackground" color="-3355444"/></Style>)",
       "fore=- bg=-3355444 font=- size=- borders=[] fmt=- halign=-"},
      {"fill, FineColor", R"(<Style><Background name="ColorBackground"><FineColor color="-16776961"/></Background></Style>)",
       "fore=- bg=-16776961 font=- size=- borders=[] fmt=- halign=-"},
      {"fill, both", R"(<Style><Background name="ColorBackground" color="-3355444"><FineColor color="-16776961"/></Background></Style>)",
       "fore=- bg=-16776961 font=- size=- borders=[] fmt=- halign=-"},
      {"fill, FineColor without colour decides", R"(<Style><Background name="ColorBackground" color="-3355444"><FineColor/></Background></Style>)",
       kDefaults},
      {"border, attribute", R"(<Style><Border><Top style="1" color="-6697729"/></Border></Style>)",
       "fore=- bg=- font=- size=- borders=[top:1:-6697729] fmt=- halign=-"},
      {"border, FineColor", R"(<Style><Border><Top style="1"><FineColor color="-65536"/></Top></Border></Style>)",
       "fore=- bg=- font=- size=- borders=[top:1:-65536] fmt=- halign=-"},
      {"border, both", R"(<Style><Border><Top style="1" color="-6697729"><FineColor color="-65536"/></Top></Border></Style>)",
       "fore=- bg=- font=- size=- borders=[top:1:-65536] fmt=- halign=-"},
  };
  for (const auto& c : cases) {
    // The label is printed on failure because several inputs share the same expected line.
    EXPECT_EQ(describe(parse_style_text(c.xml)), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace lorvex
