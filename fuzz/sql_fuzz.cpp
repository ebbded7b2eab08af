// SQL text through the translator (with no parameter sets, fixed ones, and
// sets made of the parameters the text itself names), the parameter scan and
// the field inference.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/text/utf8.h"
#include "convert/translate/sql.h"
#include "convert/translate/sql_fields.h"
#include "fuzz/fuzz_check.h"

namespace {

void check(const lorvex::Translation& t) {
  FUZZ_CHECK(lorvex::utf8::is_valid(t.text), "translated SQL is not UTF-8");
  for (const std::string& name : t.unmapped) FUZZ_CHECK(lorvex::utf8::is_valid(name), "unmapped name is not UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lorvex;
  static const NameSet ident = {"col", "sort", "t"};
  static const NameSet prequoted = {"ids", "q"};
  static const NameSet dates = {"d", "start", "end"};
  std::string_view sql(reinterpret_cast<const char*>(data), size);

  check(translate_sql(sql));
  check(translate_sql(sql, ident, prequoted, dates));

  NameSet params = extract_sql_params(sql);
  NameSet by_kind[3];
  std::size_t i = 0;
  for (const std::string& name : params) {
    FUZZ_CHECK(utf8::is_valid(name), "parameter name is not UTF-8");
    by_kind[i++ % 3].insert(name);
  }
  check(translate_sql(sql, by_kind[0], by_kind[1], by_kind[2]));

  for (const std::string& field : fields_from_sql(sql)) FUZZ_CHECK(utf8::is_valid(field), "field is not UTF-8");
  return 0;
}
