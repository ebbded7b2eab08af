// What the preview marks on a sheet's cells: the findings, placed on the cell
// they name in both panes (and on the query widget they name), and what the
// layout tidying did.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "convert/model/model.h"
#include "convert/writer/document.h"

namespace lorvex {

// Finding levels by weight; a cell with several findings shows the heaviest.
enum class Level { none = 0, info = 1, degraded = 2, manual = 3 };
Level level_of(const Issue& issue);
// 待人工, 降级, 提示.
const char* level_name(Level level);
// The CSS class of an outline: lv-m, lv-d, lv-i (empty for none).
const char* level_class(Level level);

// The decorations of one cell, by its top-left position in its pane, or of
// one query widget.
struct CellMark {
  Level level = Level::none;
  std::vector<std::string> notes;  // hover lines: findings, then layout changes
  bool moved = false;              // source: moved away; converted: moved here
  bool widened = false;
};
using CellMarks = std::unordered_map<Pos, CellMark, PosHash>;

struct Finding {
  Issue issue;
  Level level = Level::info;
  std::optional<Pos> source;     // the cell it names, as read
  std::optional<Pos> converted;  // that cell in the written grid
  std::string widget;            // id of the query component it names
};

// One line of the layout list: a move or a widening of the cell at source
// (converted: where it stands in the written grid), or a run of trimmed lines.
struct LayoutNote {
  enum class Kind { moved, widened, rows, cols } kind = Kind::moved;
  std::optional<Pos> source;
  std::optional<Pos> converted;
  std::string text;
};

struct SheetMarks {
  std::vector<Finding> findings;  // without repeats; manual, then degraded, then info
  CellMarks source;
  CellMarks converted;
  std::unordered_map<std::string, CellMark> widgets;  // by component id
  std::vector<LayoutNote> layout;
};

// Where a cell read at p stands in the written grid, if it is written there.
std::optional<Pos> written_position(const WrittenGrid& written, Pos p);

SheetMarks collect_marks(const IssueList& issues, const CellMap& source, const WrittenGrid& written,
                         const QueryPanel* query);

}  // namespace lorvex
