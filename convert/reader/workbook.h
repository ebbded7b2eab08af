// Reading a .cpt workbook into the template model.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "convert/model/model.h"
#include "convert/text/xml_view.h"

namespace lorvex {

// Summary functions by the last part of their class name.
extern const OrderedMap<std::string, std::string> kSummaryFunctions;

// Reads the template at path. Throws XmlParseError for a file that is not
// well-formed XML, BadTemplateValue for an unreadable cell coordinate, and
// std::runtime_error when the file cannot be read.
TemplateModel parse_cpt(const std::string& path);
// The whole template file. Only a regular file is read: it is opened without
// waiting (a FIFO would wait for a writer for good) and looked at first.
// Throws std::runtime_error "无法读取文件:" with the reason.
std::string read_template_file(const std::string& path);
// The same from bytes already in memory; name is the template's name.
TemplateModel parse_cpt_bytes(std::string bytes, const std::string& name);

// The file's base name without its last extension (sales.cpt gives sales).
std::string template_name(const std::string& path);

// The sizes a RowHeight or ColumnWidth element lists, by 0-based line; a
// piece that is empty or not a number gives its line no entry.
SizeMap parse_size_list(xml::Node el);

}  // namespace lorvex
