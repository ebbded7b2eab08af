// Tests: the one judge of a failed template, row or end of the run.

#include "convert/driver/template_failure.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "convert/driver/atomic_file.h"
#include "convert/reader/errors.h"
#include "convert/text/regex.h"
#include "convert/writer/document.h"
#include "convert/writer/measures.h"

namespace lorvex {
namespace {

// Runs a table of stored exceptions through rows_after_failure and failed_row, with keep-going and
// without. With it, every failure in the table must give a single failed row. Without it,
// malformed XML and NothingToConvert still give a row, while the others must leave
// rows_after_failure as an exception that ends the run.
struct Case {
  const char* kind;
  std::exception_ptr failure;
  // The file name of the path, m.cpt for in/sub/m.cpt, unless NothingToConvert brings a name of
  // its own, as the second entry does with m.
  const char* row_name;
  const char* row_error;   // with keep-going
  bool row_without_keep_going;
};

template <class Error>
std::exception_ptr failure_of(const Error& e) {
  // Error is deduced as the concrete class, so the stored copy keeps its full type. Taking a
  // std::exception here would slice it, and the kinds could no longer be told apart.
  return std::make_exception_ptr(e);
}

TEST(TemplateFailure, EachKindBecomesARowOrEndsTheRun) {
  const std::string path = "in/sub/m.cpt";
  const Case cases[] = {
      {"not well-formed", failure_of(XmlParseError("no closing tag: line 3, column 9")), "m.cpt",
       "XML 解析失败:no closing tag: line 3, column 9", true},
      {"no content", failure_of(NothingToConvert("m", "无内容 sheet")), "m", "无内容 sheet", true},
      {"no regular file", failure_of(NothingToConvert("m.cpt", "不是普通文件(命名管道)")), "m.cpt",
       "不是普通文件(命名管道)", true},
      {"unreadable", failure_of(UnreadableTemplate("无法读取文件:Permission denied")), "m.cpt",
       "转换异常:无法读取文件:Permission denied", false},
      {"bad value", failure_of(BadTemplateValue("单元格属性 c 不是整数:'x'")), "m.cpt",
       "转换异常:单元格属性 c 不是整数:'x'", false},
      {"grid too large", failure_of(GridTooLargeError("网格过大")), "m.cpt", "转换异常:网格过大", false},
      {"pattern limit", failure_of(RegexLimitError("文本过于复杂")), "m.cpt", "转换异常:文本过于复杂", false},
      {"write", failure_of(WriteError("无法写入文件 out/m.vrg:No space left on device")), "m.cpt",
       "转换异常:无法写入文件 out/m.vrg:No space left on device", false},
      {"zero divisor", failure_of(ZeroDivisorError("length_divisor 不能为 0")), "m.cpt",
       "转换异常:length_divisor 不能为 0", false},
      {"out of memory", failure_of(std::bad_alloc()), "m.cpt", "转换异常:std::bad_alloc", false},
      {"no std::exception", std::make_exception_ptr(7), "m.cpt", "转换异常:未知错误", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ResultRows kept = rows_after_failure(path, c.failure, true);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].kind, ResultRow::Kind::failed);
    EXPECT_EQ(kept[0].name, c.row_name);
    EXPECT_EQ(kept[0].error, c.row_error);
    EXPECT_EQ(failed_row(path, c.failure, false).has_value(), c.row_without_keep_going);
    if (c.row_without_keep_going) {
      EXPECT_EQ(rows_after_failure(path, c.failure, false)[0].error, c.row_error);
      continue;
    }
    // For the "grid too large" entry the expected message is the path, a colon and 网格过大. Adding
    // the prefix's byte length to row_error steps past the prefix, which works because the entries
    // that get here all begin with it.
    try {
      rows_after_failure(path, c.failure, false);
      ADD_FAILURE() << "the run went on";
    } catch (const ConversionError&) {
      ADD_FAILURE() << "the end of the run is taken for a template's failure";
    } catch (const std::runtime_error& e) {
      // The message names the template, then the failure as it was.
      EXPECT_EQ(std::string(e.what()), path + ":" + (c.row_error + std::string("转换异常:").size()));
    } catch (int) {
      // An int has no message to put the path in front of. The check ties this handler to the one
      // entry that stores 7.
      EXPECT_STREQ(c.kind, "no std::exception");  // passed on as it is
    } catch (...) {
      ADD_FAILURE() << "ended with another type";
    }
  }
}

}  // namespace
}  // namespace lorvex
