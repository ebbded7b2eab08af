// Formula text through the translator and both guards, the way the reader and
// the writer chain them, and the guards on raw text as well.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/text/utf8.h"
#include "convert/translate/expression.h"
#include "convert/translate/guards.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lorvex;
  static const DateFormatMap dates = {{"kaishirq", "yyyy-MM-dd"}, {"jsrq", "yyyy-MM-dd HH:mm:ss"}, {"d", "yyyy-MM-dd"}};
  std::string_view text(reinterpret_cast<const char*>(data), size);

  Translation t = translate_expression(text);
  FUZZ_CHECK(utf8::is_valid(t.text), "translation is not UTF-8");
  for (const std::string& name : t.unmapped) FUZZ_CHECK(utf8::is_valid(name), "unmapped name is not UTF-8");
  std::string guarded = guard_zero_division(t.text);
  FUZZ_CHECK(utf8::is_valid(guarded), "guarded text is not UTF-8");
  std::string wrapped = wrap_date_params_in_concat(guarded, dates);
  FUZZ_CHECK(utf8::is_valid(wrapped), "wrapped text is not UTF-8");

  FUZZ_CHECK(utf8::is_valid(guard_zero_division(text)), "guarded raw text is not UTF-8");
  FUZZ_CHECK(utf8::is_valid(wrap_date_params_in_concat(text, dates)), "wrapped raw text is not UTF-8");
  return 0;
}
