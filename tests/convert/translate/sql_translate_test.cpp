// Tests: source SQL with ${...} placeholders to the platform's SQL templates.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "convert/text/utf8.h"
#include "convert/translate/sql.h"

namespace lorvex {
namespace {

struct Case {
  std::string sql;
  std::string templ;
  NameSet unmapped = {};
  NameSet ident = {};
  NameSet prequoted = {};
  NameSet date = {};
  NameSet typed_date = {};
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Translation t = translate_sql(c.sql, c.ident, c.prequoted, c.date, c.typed_date);
    EXPECT_EQ(t.text, c.templ) << "sql: " << c.sql;
    EXPECT_EQ(t.unmapped, c.unmapped) << "sql: " << c.sql;
  }
}

// The quoting fragment for parameter p: an empty value compares with null.
std::string quoting(const std::string& p) {
  return "#{isEmpty($" + p + ") || $" + p + " == '' ? \"null\" : \"'\" + $" + p + " + \"'\"}";
}

TEST(TranslateSql, TypicalReportQueries) {
  const std::string area_clause =
      "#{if((isEmpty($area) || $area.join(\"','\") == ''), \"\", \" and area = $area\")}";
  const std::string ids_clause =
      "#{if((isEmpty($ids) || $ids.join(\"','\") == ''), \"\", \" and id in ('\" + $ids.join(\"','\") + \"')\")}";
  expect_cases({
      {"select * from t where 1=1 ${if(len(area) == 0, \"\", \" and area = '\" + area + \"'\")}",
       "select * from t where 1=1 " + area_clause},
      {"select * from t where 1=1 ${if(len(ids) == 0, \"\", \" and id in (\" + ids + \")\")}",
       "select * from t where 1=1 " + ids_clause},
      {"select * from t where 1=1 ${if(len(ids) == 0, \"\", \" and id in ('\" + ids + \"')\")}",
       "select * from t where 1=1 " + ids_clause},
      {"select * from t where 1=1 ${switch(type, 1, \" and a = 1\", 2, \" and b = 2\")}",
       "select * from t where 1=1 #{(($type) == 1 ? \" and a = 1\" : (($type) == 2 ? \" and b = 2\" : \"\"))}"},
      {"select a, b from t where x = '${p}' group by a order by ${c}",
       "select a, b from t where x = " + quoting("p") + " group by a order by #{$c}",
       {},
       {"c"}},
      {"select * from t where 1=1 ${if(len(area) == 0, \"\",\n\" and   area = '\" + area + \"'\")}",
       "select * from t where 1=1 " + area_clause},
  });
}

TEST(TranslateSql, PlaceholderForms) {
  expect_cases({
      {"", ""},
      {"select * from t where a = '${area}'", "select * from t where a = " + quoting("area")},
      {"select a from s.${tbl}", "select a from s.#{$tbl}"},
      {"where a = ${ p }", "where a = ${$p}"},
      {"where ${cond}", "where ${$cond}"},
      {"where a = ${a == 1 ? 'x' : 'y'}", "where a = ${$a == 1 ? 'x' : 'y'}"},
      {"where a=${if(x, 1, 2)}", "where a=#{if($x, 1, 2)}"},
      {"where k = ${VALUE(p)}", "where k = ${VALUE($p)}", {"VALUE"}},
      {"where a = $abc and b = v$x", "where a = ${$abc} and b = v$x"},
      {"where a = ${}", "where a = ${}"},
      {"where a = ${p", "where a = ${p"},
      {"where a = '${}'", "where a = '${}'"},
      // A literal with a clause keyword makes the placeholder a fragment.
      {"select * from t ${\" where a = 1\"}", "select * from t #{\" where a = 1\"}"},
      // Line breaks inside a value placeholder collapse.
      {"where a = ${a +\n   1}", "where a = ${$a + 1}"},
      // Several placeholders, each decided on its own.
      {"select ${c} from t where a = ${p} and b = '${q}'",
       "select ${$c} from t where a = ${$p} and b = " + quoting("q")},
  });
}

TEST(TranslateSql, QuotedPlaceholdersAndDates) {
  std::vector<Case> cases = {
      {"where name like '%${kw}%'", "where name like ${'%' + $kw + '%'}"},
      {"where b like '${kw}%'", "where b like ${$kw + '%'}"},
      {"where code = 'A${c}'", "where code = ${'A' + $c}"},
      {"where d >= '${begin}'", "where d >= ${$begin}", {}, {}, {}, {"begin"}},
      {"where d between to_date('${d1}','yyyy-mm-dd') and to_date('${d2}','yyyy-mm-dd')",
       "where d between ${$d1} and ${$d2}", {}, {}, {}, {"d1", "d2"}},
      {"where d = to_date(${d1}, 'yyyy-mm-dd')", "where d = ${$d1}", {}, {}, {}, {"d1"}},
      {"where d < TO_TIMESTAMP( ${d1} , 'yyyy-mm-dd hh24:mi:ss' )", "where d < ${$d1}", {}, {}, {}, {"d1"}},
      // A quoted value with no operator before it stays a bound value.
      {"values ('${p}', 1)", "values (${$p}, 1)"},
      // A complex placeholder between quotes is bound whole.
      {"where a = '${VALUE(p)}'", "where a = ${VALUE($p)}", {"VALUE"}},
  };
  for (const char* op : {"=", "<>", "!=", "<", ">", "<=", ">=", "=="}) {
    cases.push_back({std::string("where a ") + op + " '${p}'", std::string("where a ") + op + " " + quoting("p")});
  }
  cases.push_back({"where a='${p}'", "where a= " + quoting("p")});
  expect_cases(cases);
}

// Where a quoted placeholder may start: at the quote before "${" or at a
// comparison before that quote and white space (Unicode's, as the patterns see
// it: U+180E counts, a CJK character does not); matches never overlap.
TEST(TranslateSql, QuotedPlaceholderBoundaries) {
  const std::string q = quoting("p");
  expect_cases({
      {"a =\u3000'${p}'", "a = " + q},
      {"a =\u00A0\t'${p}'", "a = " + q},
      {"a =\u180E'${p}'", "a = " + q},
      {"a =中'${p}'", "a =中#{$p}"},
      {"='${p}'", "= " + q},
      {"=<'${p}'", "=< " + q},
      {"!=='${p}'", "!== " + q},
      {"!'${p}'", "!${$p}"},
      {"a <>  '${d1}'", "a <> ${$d1}", {}, {}, {}, {"d1"}},
      {"'a b${p}'", "'a b#{$p}'"},
      {"'${a b}'", "'${$a $b}'"},
      {"'${}'", "'${}'"},
      {"'${a}''${b}'", "${$a}$b"},
      {"'${a}'${b}'", "${$a}$b'"},
      {"'$'${a}'", "'$$a"},
      {"'(${a}'", "'(${$a}'"},
      {"x'${a}y'z", "x${$a + 'y'}z"},
      {"'${a}' = '${p}' and c = 'v${d}%'", "${$a} = " + q + " and c = ${'v' + $d + '%'}"},
      {"'中${地区}文'", "${'中' + $地区 + '文'}"},
      {"= '${p}' '", "= " + q + " '"},
      {"'${'${a}'", "${'${$a}"},
      {"= '${$p}'", "= " + q},
  });
}

TEST(TranslateSql, InListsIdentifiersAndOrderBy) {
  expect_cases({
      {"where x in ('${ids}')", "where x in (" + quoting("ids") + ")"},
      {"where x IN ( ${ids} )", "where x in (" + quoting("ids") + ")"},
      {"where x in (${ids})", "where x in (#{isEmpty($ids) || $ids == '' ? \"null\" : $ids})", {}, {}, {"ids"}},
      {"where a in (${p})", "where a in (#{$p})", {}, {"p"}},
      {"select ${col} from t order by ${col} desc", "select #{$col} from t order by #{$col} desc", {}, {"col"}},
      {"order by ${sortcol} ${dir}", "order by #{$sortcol} #{$dir}"},
      {"where x = ${p} order by ${c} limit (${n})", "where x = ${$p} order by #{$c} limit (#{$n})"},
      {"select * from (select a from t order by ${c}) s where b = ${p}",
       "select * from (select a from t order by #{$c}) s where b = ${$p}"},
      {"ORDER\n BY ${c}", "ORDER\n BY #{$c}"},
      {"reorder by ${c}", "reorder by ${$c}"},
  });
}

// A date conversion goes only around a parameter declared as a date, by the
// query panel (date_params) or by the document's parameter line (typed
// dates); around a text parameter it stays, since the bound value is the text
// the source converts.
TEST(TranslateSql, DateConversionsStayAroundTextParameters) {
  const std::string quarter = "select to_char(to_date('${time}','yyyymmdd'),'q') from dual";
  const std::string year_and_quarter =
      "select * from t where t.y = substr('${time}',1,4) and t.q = to_char(to_date('${time}','yyyymmdd'),'q')";
  expect_cases({
      {quarter, "select to_char(to_date(${$time},'yyyymmdd'),'q') from dual"},
      {quarter, "select to_char(${$time},'q') from dual", {}, {}, {}, {"time"}},
      {quarter, "select to_char(${$time},'q') from dual", {}, {}, {}, {}, {"time"}},
      {quarter, "select to_char(to_date(${$time},'yyyymmdd'),'q') from dual", {}, {}, {}, {"Time", "time2"}, {"tim"}},
      {year_and_quarter,
       "select * from t where t.y = substr(${$time},1,4) and t.q = to_char(to_date(${$time},'yyyymmdd'),'q')"},
      {"where d between TO_TIMESTAMP(${a}, 'yyyy') and to_date( '${b}' , 'yyyy')",
       "where d between TO_TIMESTAMP(${$a}, 'yyyy') and ${$b}", {}, {}, {}, {}, {"b"}},
      // A date conversion around anything but a lone parameter is never touched.
      {"where d = to_date(${a} || '01', 'yyyymmdd')", "where d = to_date(${$a} || '01', 'yyyymmdd')", {}, {}, {},
       {"a"}},
  });
}

// Calls translated with a different meaning come back from every placeholder,
// with their source names.
TEST(TranslateSql, ChangedMeaningOfPlaceholdersIsCollected) {
  Translation t = translate_sql("where ${FIND(',', a, n)} > 0 and ${find('x', b, 3)} > 0 and ${FIND(',', a, n)} = 1");
  EXPECT_EQ(t.text,
            "where ${(find($a, ',') + 1)} > 0 and ${(length($b) < 3 ? 0 : (find(right($b, length($b) - 2), 'x') < 0 "
            "? 0 : find(right($b, length($b) - 2), 'x') + 3))} > 0 and ${(find($a, ',') + 1)} = 1");
  EXPECT_TRUE(t.changed == (std::set<MeaningChange>{{"FIND(',', a, n)", "起始位置未转换,目标从头查找"}}));
  EXPECT_TRUE(translate_sql("where a = ${FIND(',', a)}").changed.empty());
}

TEST(TranslateSql, FragmentsAreShieldedFromLaterSteps) {
  expect_cases({
      // The quoted join inside a fragment stays text, not a quoted placeholder.
      {"select * from t where 1=1 ${if(len(kw) == 0, \"\", \" and x like '%\" + kw + \"%'\")}",
       "select * from t where 1=1 #{if((isEmpty($kw) || $kw.join(\"','\") == ''), \"\", \" and x like '%$kw%'\")}"},
      // Date conversions of date parameters inside a fragment drop to the bare
      // reference; those of other parameters stay.
      {"${if(len(d) == 0, \"\", \" and day >= to_date('\" + d + \"','yyyy-mm-dd')\")}",
       "#{if((isEmpty($d) || $d.join(\"','\") == ''), \"\", \" and day >= $d\")}", {}, {}, {}, {"d"}},
      {"${if(len(d) == 0, \"\", \" and day >= to_date('\" + d + \"','yyyy-mm-dd')\")}",
       "#{if((isEmpty($d) || $d.join(\"','\") == ''), \"\", \" and day >= to_date($d,'yyyy-mm-dd')\")}"},
  });
}

// A simple placeholder glued to a word is part of a name and is spliced.
TEST(TranslateSql, PlaceholderGluedToAWordIsSpliced) {
  expect_cases({
      {"select * from t_${suffix}", "select * from t_#{$suffix}"},
      {"select * from ${prefix}_log", "select * from #{$prefix}_log"},
      {"select * from rpt_${y}_${m} where a = ${p}", "select * from rpt_#{$y}_#{$m} where a = ${$p}"},
      {"select * from t_${suffix}", "select * from t_#{$suffix}", {}, {"suffix"}},
      {"select 销售${y} from t", "select 销售#{$y} from t"},
      // Between quotes the quoted-placeholder rule still decides.
      {"where code = 'A${c}'", "where code = ${'A' + $c}"},
      {"where code = 'A${c} B'", "where code = 'A#{$c} B'"},
  });
}

TEST(TranslateSql, ArbitraryBytesAndMarkerCharacters) {
  // Marker characters already in the text come back untouched.
  std::string marked = std::string("select '\x02" "0\x02' as a, '\x03" "0\x03' b from t where x = ${p}");
  EXPECT_EQ(translate_sql(marked).text,
            std::string("select '\x02" "0\x02' as a, '\x03" "0\x03' b from t where x = ${$p}"));
  std::string frag_marked = "where 1=1 ${if(a, \" and b = '\x02" "0\x02'\", \"\")} and c = '${p}'";
  EXPECT_EQ(translate_sql(frag_marked).text,
            "where 1=1 #{if($a, \" and b = '\x02" "0\x02'\", \"\")} and c = " + quoting("p"));

  Translation bad = translate_sql("where a = '\xff${p}'");
  EXPECT_TRUE(utf8::is_valid(bad.text));
  EXPECT_EQ(bad.text, "where a = ${'\xEF\xBF\xBD' + $p}");
  EXPECT_TRUE(extract_sql_params("${\xc3}").empty());
}

TEST(ExtractSqlParams, NamesFromPlaceholders) {
  struct P {
    std::string sql;
    NameSet names;
  };
  std::vector<P> cases = {
      {"", {}},
      {"select * from t where a = '${area}' and d >= '${begin}'", {"area", "begin"}},
      {"where k = ${VALUE(p)}", {"p"}},
      {"${switch(type, 1, \" and a = 1\", 2, \" and b = 2\")}", {"type"}},
      {"where a = ${}", {}},
      {"where a = $abc", {}},
      {"where a = ${ p }", {"p"}},
      {"select a from s.${tbl}", {"tbl"}},
      {"${if(len(area) == 0, \"\", \" and area = '\" + area + \"'\")}", {"area"}},
      {"${a.b + c(d) + $e + TRUE + Null + 'x y' + \"z\\\" w\" + 区域}", {"a", "d", "区域"}},
      {"${p", {}},
  };
  for (const P& c : cases) EXPECT_EQ(extract_sql_params(c.sql), c.names) << "sql: " << c.sql;
}

TEST(SqlHelpers, PrefixParams) {
  EXPECT_EQ(prefix_params("if(length(area) == 0, '', area)"), "if(length($area) == 0, '', $area)");
  EXPECT_EQ(prefix_params("a.b + $c + NULL + And + not x + fn (y) + 'lit z' + \"q\" + 区域 + v1 + 1e5"),
            "$a.b + $c + NULL + And + not $x + fn ($y) + 'lit z' + \"q\" + $区域 + $v1 + 1e5");
}

TEST(SqlHelpers, FragmentTest) {
  struct F {
    std::string content;
    bool fragment;
  };
  std::vector<F> cases = {
      {"if(a, 1, 2)", true},         {"IF (a)", true},
      {"Switch(x, 1, 'a')", true},   {"iffy(a)", false},
      {"a + ' and b'", true},        {"a + \"x OR\"", true},
      {"'in(1)'", true},             {"'land'", false},
      {"a == 1 ? 'x' : 'y'", false}, {"'x' + \"where\"", true},
      {"  if(a)  ", true},           {"\"on\"", true},
  };
  for (const F& c : cases) EXPECT_EQ(is_fragment(c.content), c.fragment) << c.content;
}

TEST(SqlHelpers, FragmentBinding) {
  EXPECT_EQ(frag_bind("\" and area = '\" + $area + \"'\""), "\" and area = ${$area}\"");
  EXPECT_EQ(frag_bind("\" and id in (\" + $ids + \")\""), "\" and id in (${$ids})\"");
  EXPECT_EQ(frag_bind("' and id in (' +  $ids  + ')'"), "' and id in (${$ids})'");
  // Different quote characters around the value: no binding.
  EXPECT_EQ(frag_bind("' x ' + $a + \" y\""), "' x ' + $a + \" y\"");
}

}  // namespace
}  // namespace lorvex
