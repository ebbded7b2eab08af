// Template bytes through the reader and the whole conversion to document text,
// in memory: every sheet with content is written twice, trimmed and untrimmed,
// and each document, and each sheet's preview page, must come out as valid
// UTF-8 and well-formed XML.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>

#include "convert/driver/config.h"
#include "convert/driver/convert_one.h"
#include "convert/driver/preview_files.h"
#include "convert/driver/report.h"
#include "convert/preview/page.h"
#include "convert/reader/errors.h"
#include "convert/reader/workbook.h"
#include "convert/text/regex.h"
#include "convert/text/utf8.h"
#include "convert/translate/datasets.h"
#include "convert/writer/document.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace lorvex;

// A small grid limit keeps every run quick; the limit's own path is fuzzed too.
Settings fuzz_settings(bool trim) {
  Settings settings = Settings{};
  settings.max_grid_positions = 4000;
  settings.trim_empty = trim;
  settings.connection_map.set("erp", "erp_prod");
  return settings;
}

// The characters XML 1.0 allows; a parser that does not check them would
// still take the text.
bool xml_chars_only(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = utf8::decode(text, i);
    if (cp < 0x20 ? !(cp == '\t' || cp == '\n' || cp == '\r') : cp == 0xFFFE || cp == 0xFFFF) return false;
  }
  return true;
}

void check_xml(const std::string& text, const char* root) {
  FUZZ_CHECK(utf8::is_valid(text), "output is not UTF-8");
  FUZZ_CHECK(xml_chars_only(text), "output holds a character XML does not allow");
  pugi::xml_document parsed;
  pugi::xml_parse_result res = parsed.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  FUZZ_CHECK(res, "output is not well-formed XML");
  FUZZ_CHECK(std::string(parsed.document_element().name()) == root, "output has another root");
}

void convert_sheet(TemplateModel& model, Sheet& sheet, const Settings& settings) {
  IssueList issues = sheet.issues;
  if (model.query) issues.insert(issues.end(), model.query->issues.begin(), model.query->issues.end());
  SheetModel sm = make_sheet_model(model, sheet, sheet.sheet);
  WrittenGrid written;
  try {
    const IssueList dataset_findings = prepare_datasets(sm, settings);
    std::string doc = map_to_xml(sm, settings, issues, &written);
    check_xml(doc, "report");
    issues.insert(issues.end(), dataset_findings.begin(), dataset_findings.end());
  } catch (const GridTooLargeError&) {
    return;
  }
  ReportText report = write_report(sheet.sheet, sm, issues);
  FUZZ_CHECK(utf8::is_valid(report.text), "report is not UTF-8");
  PreviewInput page =
      sheet_preview({sheet.sheet, sheet.sheet, sheet.sheet, "_preview.html"}, report, sm, written, issues, settings);
  check_xml(render_preview_page(page), "html");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Settings trimmed = fuzz_settings(true);
  static const Settings untrimmed = fuzz_settings(false);
  TemplateModel model;
  try {
    model = parse_cpt_bytes(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
  } catch (const XmlParseError&) {
    return 0;
  } catch (const BadTemplateValue&) {
    return 0;
  }
  for (Sheet& sheet : model.sheets) {
    if (sheet.n_content <= 0) continue;
    Sheet copy = sheet;
    convert_sheet(model, copy, trimmed);
    convert_sheet(model, sheet, untrimmed);
  }
  return 0;
}
