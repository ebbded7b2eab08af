// The cell blocks of the report document, each a run of lines joined by line
// feeds (without a final one).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "convert/model/model.h"

namespace lorvex {

std::string _emit_cell(const Cell& cell, const Config& cfg);
std::string _emit_placeholder(int64_t r, int64_t c, bool visible, int64_t colspan, int64_t rowspan);
std::string _emit_render_item(const RenderItem& hl);
// The four border lines (left, top, right, bottom) at an indent of 8; style may be null.
std::string _borders(const Style* style);
int64_t _font_size(const Style* style, const Config& cfg);
std::string _font_family(const Style* style, const Config& cfg);
std::string _align(const Cell& cell);

// The same blocks appended to a document buffer.
void append_cell(std::string& out, const Cell& cell, const Config& cfg);
void append_placeholder(std::string& out, int64_t r, int64_t c, bool visible, int64_t colspan, int64_t rowspan);

// Writes the cells of one document. What a style and the settings decide (font,
// colours, borders, padding) is worked out once per style and reused for every
// cell that shares it: a grid has many cells and few styles.
class CellWriter {
 public:
  explicit CellWriter(const Config& cfg);
  ~CellWriter();
  CellWriter(const CellWriter&) = delete;
  CellWriter& operator=(const CellWriter&) = delete;

  void append_cell(std::string& out, const Cell& cell);

 private:
  struct StyleText;
  const StyleText& style_text(const Style* style);

  const Config& cfg_;
  std::string padding_;  // the four padding attributes, or empty
  std::unordered_map<const Style*, std::unique_ptr<StyleText>> styles_;
};

}  // namespace lorvex
