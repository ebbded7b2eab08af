// What becomes of a template whose conversion failed.

#include "convert/driver/template_failure.h"

#include <stdexcept>

#include "convert/reader/errors.h"

namespace lorvex {

namespace {

// Sorts a stored exception into a failed row or the end of the run. failed_row rethrows it to
// learn its type, and rows_after_failure throws only when that gives no row. Both need a non-null
// failure.
std::string base_name(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ResultRow failed(std::string name, std::string error) {
  ResultRow row;
  row.kind = ResultRow::Kind::failed;
  row.name = std::move(name);
  row.error = std::move(error);
  return row;
}

ResultRow conversion_failure(const std::string& path, const std::string& description) {
  return failed(base_name(path), "转换异常:" + description);
}

}  // namespace

std::optional<ResultRow> failed_row(const std::string& path, std::exception_ptr failure, bool keep_going) {
  try {
    std::rethrow_exception(failure);
  } catch (const XmlParseError& e) {
    // The first matching handler wins, so this one and the next must stay ahead of the general
    // ones, or keep_going would decide these failures too.
    return failed(base_name(path), std::string("XML 解析失败:") + e.what());
  } catch (const NothingToConvert& e) {
    return failed(e.row_name, e.what());
  } catch (const std::exception& e) {
    if (keep_going) return conversion_failure(path, e.what());
  } catch (...) {
    if (keep_going) return conversion_failure(path, "未知错误");
  }
  // Reached only from a general handler with keep_going off.
  return std::nullopt;
}

ResultRows rows_after_failure(const std::string& path, std::exception_ptr failure, bool keep_going) {
  if (std::optional<ResultRow> row = failed_row(path, failure, keep_going)) return {std::move(*row)};
  try {
    // This always throws, so no return follows. The new exception keeps the description but not
    // the original type.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    throw std::runtime_error(path + ":" + e.what());
  }
}

}  // namespace lorvex
