// The cell blocks of the report document, each a run of lines joined by line
// feeds (without a final one).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "convert/model/model.h"
#include "convert/model/settings.h"

namespace lorvex {

std::string emit_cell(const Cell& cell, const Settings& settings);
std::string emit_placeholder(int64_t r, int64_t c, bool visible, int64_t colspan, int64_t rowspan);
int64_t font_size(const Style* style, const Settings& settings);
std::string font_family(const Style* style, const Settings& settings);
// Numbers right, dataset fields left, everything else centred; with the
// keep_source_alignment setting, the alignment the cell's style sets wins.
std::string cell_alignment(const Cell& cell, const Settings& settings);

// The same blocks appended to a document buffer.
void append_cell(std::string& out, const Cell& cell, const Settings& settings);
void append_placeholder(std::string& out, int64_t r, int64_t c, bool visible, int64_t colspan, int64_t rowspan);

// Writes the cells of one document. What a style and the settings decide (font,
// colours, borders, padding) is worked out once per style and reused for every
// cell that shares it: a grid has many cells and few styles.
class CellWriter {
 public:
  explicit CellWriter(const Settings& settings);
  ~CellWriter();
  CellWriter(const CellWriter&) = delete;
  CellWriter& operator=(const CellWriter&) = delete;

  void append_cell(std::string& out, const Cell& cell);

 private:
  struct StyleText;
  const StyleText& style_text(const Style* style);

  const Settings& settings_;
  std::string padding_;  // the four padding attributes, or empty
  std::unordered_map<const Style*, std::unique_ptr<StyleText>> styles_;
};

}  // namespace lorvex
