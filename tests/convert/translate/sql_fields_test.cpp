// Tests: output column names of a dataset's SELECT list, all or nothing.

#include "convert/translate/sql_fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lorvex {
namespace {

using Names = std::vector<std::string>;

// Reads output column names from the select list of an SQL text with fields_from_sql, and from
// single columns with col_output_name. The list is all or nothing: one column without a certain
// name empties the result. Rows pair an SQL text with the names expected in order, and an empty
// list stands for giving up.
struct Case {
  std::string sql;
  Names names;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(fields_from_sql(c.sql), c.names) << "sql: " << c.sql;
}

TEST(FieldsFromSql, NamesOfTheSelectList) {
  // The word from ends the list only as a whole word outside quotes, comments and subqueries, so
  // from_date and 'from' do not cut it short. A repeated name is kept once, as a and t.a show, and
  // a comma right before from is tolerated.
  expect_cases({
      {"select a, b from t", {"a", "b"}},
      {"select distinct a, b from t", {"a", "b"}},
      {"SELECT DISTINCT\ta FROM t", {"a"}},
      {"select a, b\nfrom t", {"a", "b"}},
      {"SELECT t.a, t.b AS 金额, count(*) cnt, sum(x) as \"total\", y [col], z `w` FROM t",
       {"a", "金额", "cnt", "total", "col", "w"}},
      {"select a, b, from t", {"a", "b"}},
      {"select a, a from t", {"a"}},
      {"select a, t.a from t", {"a"}},
      {"select a, (select max(x) from u) as m from t", {"a", "m"}},
      {"select 'from' as f, b from t", {"f", "b"}},
      {"select 'it\\'s, from' as f, b from t", {"f", "b"}},
      {"select a -- comment from x\n, b from t", {"a", "b"}},
      {"select a as from_date from t", {"from_date"}},
      {"select a, b from_x from t", {"a", "from_x"}},
      {"select a, b + c from t", {"a", "c"}},
      {"select a, b + 1 from t", {"a", "1"}},
      {"select case when a > 1 then 'y' else 'n' end from t", {"end"}},
      {"select 1 from dual", {"1"}},
      {"select a b c from t", {"c"}},
      {"select a as \"x y\" from t", {"y"}},
      {"select a \"q\" from t", {"q"}},
      {"select a as [x] from t", {"x"}},
      {"with x as (select c1, c2 from u) select a from x", {"c1", "c2"}},
      {"insert into t select a from u", {"a"}},
      {"select a from\n${t}", {"a"}},
  });
}

TEST(FieldsFromSql, AnyUncertainColumnGivesNothing) {
  // In "select a, * from t" the known name a is dropped as well, since a partial list would pass
  // for a complete one. An empty place between two commas counts as an uncertain column, and
  // without a from the end of the list is unknown.
  expect_cases({
      {"", {}},
      {"select * from t", {}},
      {"select t.* from t", {}},
      {"select a, * from t", {}},
      {"select substr(a, 1, 2) from t", {}},
      {"select a,,b from t", {}},
      {"select a.b.c from t", {}},
      {"select a, b", {}},
      {"update t set a = 1", {}},
      {"select ${col} from t", {}},
      {"select a), b from t", {}},
      {"select \xff from t", {}},
  });
}

TEST(ColOutputName, RulesInOrder) {
  struct C {
    std::string col;
    std::optional<std::string> name;
  };
  // An alias after AS comes first, then a last word set off by a space, then a bare or once-dotted
  // name. The closing parenthesis keeps the "as int" in cast(x as int) from being read as an
  // alias, and a.b.c has one dot too many.
  std::vector<C> cases = {
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"x AS y", "y"},
      {"x as `y]", "y"},
      {"cast(x as int)", std::nullopt},
      {"x alias", "alias"},
      {"t.b", "b"},
      {"区域", "区域"},
      {"f(x)", std::nullopt},
      {"a.b.c", std::nullopt},
  };
  // An empty optional equals only another empty one, so returning an empty string for a nameless
  // column would fail.
  for (const C& c : cases) EXPECT_EQ(col_output_name(c.col), c.name) << c.col;
}

}  // namespace
}  // namespace lorvex
