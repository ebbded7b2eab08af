// The files a preview links to besides other previews, shown as pages in the
// preview window: a conversion report (Markdown) rendered, a report document
// (XML) indented. Both are read as UTF-8 whatever the viewer would guess.
#pragma once

#include <optional>
#include <string>

namespace lorvex {

enum class TextKind { report, document };

// What the path names: a conversion report (…​.report.md) or a report document
// (….vrg), or nullopt for any other file.
std::optional<TextKind> text_kind(const std::string& path);

// A whole HTML page for the Markdown of a conversion report: headings, lists,
// tables, fenced code, paragraphs, code spans and bold. Character references
// the report writes (&lt;) show as their characters, except in code, which is
// shown as written; no other markup of the text gets through.
std::string report_page(const std::string& file_name, const std::string& markdown);

// A whole HTML page for a report document: its XML indented two spaces per
// level (as it was when the text is not well-formed), shown as text.
std::string document_page(const std::string& file_name, const std::string& xml);

}  // namespace lorvex
