// Renaming the cell names a text holds when the trim moves the cells they name.

#include "convert/writer/cell_renames.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "convert/model/cellname.h"
#include "convert/text/cell_name_pattern.h"
#include "convert/text/regex.h"
#include "convert/text/stash.h"
#include "convert/writer/content.h"

namespace lorvex {

// Fields are compared with views: the lengths first, and no strlen.
using namespace std::string_view_literals;

namespace {

bool names_a_cell(const std::string& parent) { return parent != "default"sv && parent != "none"sv; }

// Whether the cell holds a text or a parent that a renaming could change.
bool refers_to_cells(const Cell& cell) {
  if (cell.kind == CellKind::expression && may_name_cell(cell.text)) return true;
  for (const RenderItem& item : cell.highlights) {
    if (may_name_cell(item.expr)) return true;
  }
  return names_a_cell(cell.left) || names_a_cell(cell.top);
}

const Regex& cell_name_pattern() {
  static const Regex name(R"((?<!\$)\b)" + cell_name_pattern(ColumnLetters::any) + R"(\b)");
  return name;
}

// Rewrites whole-word cell names outside quoted literals: rename(name) gives
// the new name, or nullopt to keep it; it is asked with the name in capitals.
template <class Rename>
std::string rename_names(std::string_view text, const Rename& rename, const NotCellNames* not_cells) {
  return outside_literals(text, [&rename, not_cells](const std::string& bare) {
    return cell_name_pattern().replace(bare, [&rename, not_cells](const Match& m) {
      if (!is_cell_name(m, not_cells)) return std::string(m.str());
      std::optional<std::string> to = rename(upper_cell_name(m.str()));
      return to ? std::move(*to) : std::string(m.str());
    });
  });
}

// The position whose name (letters, then a row from 1 without leading zeros)
// the text is, for rows and columns from 0; nullopt for any other text.
std::optional<Pos> named_position(std::string_view name) {
  std::size_t i = 0;
  int64_t col = 0;
  for (; i < name.size() && name[i] >= 'A' && name[i] <= 'Z'; ++i) {
    if (__builtin_mul_overflow(col, 26, &col) || __builtin_add_overflow(col, name[i] - 'A' + 1, &col)) {
      return std::nullopt;
    }
  }
  if (i == 0 || i == name.size() || name[i] == '0') return std::nullopt;
  int64_t row = 0;
  for (; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    if (__builtin_mul_overflow(row, 10, &row) || __builtin_add_overflow(row, name[i] - '0', &row)) {
      return std::nullopt;
    }
  }
  return Pos{row - 1, col - 1};
}

}  // namespace

CellRenames::CellRenames(const CellMap& cells, const Axis& rows, const Axis& cols, const NotCellNames* not_cells)
    : not_cells_(not_cells) {
  const bool referred = std::any_of(cells.begin(), cells.end(), [](const auto& entry) {
    return is_content(entry.second) && refers_to_cells(entry.second);
  });
  if (!referred) return;
  by_position_ = std::none_of(cells.begin(), cells.end(), [](const auto& entry) {
    return is_content(entry.second) && (entry.second.r < 0 || entry.second.c < 0);
  });
  for (const auto& [pos, cell] : cells) {
    if (!is_content(cell)) continue;
    // A cell's name changes exactly when its position does.
    const int64_t r = rows.index(cell.r);
    const int64_t c = cols.index(cell.c);
    if (r == cell.r && c == cell.c) continue;
    if (by_position_) {
      moved_.insert_new(Pos{cell.r, cell.c}, Pos{r, c});
    } else {
      by_name_.emplace(cellref(cell.r, cell.c), cellref(r, c));
    }
  }
}

std::string CellRenames::rename_text(std::string_view text) const {
  return rename_names(text, [this](std::string_view name) { return renamed(name); }, not_cells_);
}

void CellRenames::rename_parent(std::string& parent) const {
  if (!names_a_cell(parent)) return;
  if (std::optional<std::string> to = renamed(upper_cell_name(parent))) parent = std::move(*to);
}

std::optional<std::string> CellRenames::renamed(std::string_view name) const {
  if (!by_position_) {
    auto hit = by_name_.find(std::string(name));
    if (hit == by_name_.end()) return std::nullopt;
    return hit->second;
  }
  std::optional<Pos> at = named_position(name);
  const Pos* to = at ? moved_.find(*at) : nullptr;
  if (!to) return std::nullopt;
  return cellref(to->r, to->c);
}

std::string rename_references(std::string_view text, const RenameTable& table, const NotCellNames* not_cells) {
  if (table.empty() || !may_name_cell(text)) return std::string(text);
  return rename_names(
      text,
      [&table](std::string_view name) -> std::optional<std::string> {
        auto hit = table.find(std::string(name));
        if (hit == table.end()) return std::nullopt;
        return hit->second;
      },
      not_cells);
}

}  // namespace lorvex
