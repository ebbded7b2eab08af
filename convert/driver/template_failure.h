// What becomes of a template whose conversion failed: its failed row, or the
// end of the run. Judged here and nowhere else.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "convert/model/model.h"
#include "convert/text/conversion_error.h"

namespace lorvex {

// The template gives nothing to convert: its file is no regular file, or none
// of its sheets has content. The message is the row's error as it stands.
struct NothingToConvert : ConversionError {
  NothingToConvert(std::string row_name, const std::string& why)
      : ConversionError(why), row_name(std::move(row_name)) {}
  std::string row_name;  // the name its failed row shows
};

// The one judge of a failure of the template at path: the failed row it
// becomes, or nullopt when it ends the run. A file that is not well-formed
// XML ("XML 解析失败:…") and a template with nothing to convert always become
// their rows; any other failure becomes one only with keep_going: named after
// the file (with its extension), error "转换异常:" and the description
// ("未知错误" for a failure that is no std::exception).
std::optional<ResultRow> failed_row(const std::string& path, std::exception_ptr failure, bool keep_going);

// The judgement as a front end of a run takes it: the template's rows, or the
// end of the run, thrown as a std::runtime_error "PATH:description" (a
// failure that is no std::exception as it is).
ResultRows rows_after_failure(const std::string& path, std::exception_ptr failure, bool keep_going);

}  // namespace lorvex
