// The batch's preview index, _preview.html.

#include "convert/preview/index_page.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "convert/preview/html.h"
#include "convert/preview/page.h"
#include "convert/preview/page_style.h"

namespace lorvex {

namespace {

// Rank of a row in the index: the lower, the more it needs a reviewer.
int rank_of(const IndexEntry& e) {
  // Status decides first; the rating is read for converted entries alone, so a rating on a failed
  // or skipped entry has no effect.
  switch (e.status) {
    case IndexEntry::Status::failed: return 0;
    case IndexEntry::Status::skipped: return 4;
    case IndexEntry::Status::converted: break;
  }
  // The ratings are matched as exact text. An empty or unknown rating falls through to rank 3 and
  // is listed with 高.
  if (e.rating == "需重点复核") return 1;
  if (e.rating == "中") return 2;
  return 3;
}

// Indexed by the value of rank_of, as are kRankAnchors, the header's counts and the renderer's
// anchored flags. A new rank must be added to each of them, in the same order.
constexpr std::array<const char*, 5> kRankNames = {"失败", "需重点复核", "中", "高", "跳过"};
constexpr std::array<const char*, 5> kRankAnchors = {"fail", "low", "mid", "high", "skip"};

// The row badges take their class from the rating, while the header's badges choose theirs by rank
// number, so a new rank needs a class in both places.
const char* badge_class(const IndexEntry& e) {
  switch (e.status) {
    case IndexEntry::Status::failed: return "r-fail";
    case IndexEntry::Status::skipped: return "r-skip";
    case IndexEntry::Status::converted: break;
  }
  return rating_class(e.rating);
}

// Sorting by clicking a column head; the rows carry their keys in data-k. The
// script holds neither "<" nor "&", so the page stays well-formed XML.
constexpr const char* kSortScript = R"JS(
(function(){
  var table=document.getElementById('reports');
  if(!table){return;}
  var heads=table.tHead.rows[0].cells;
  Array.prototype.forEach.call(heads,function(head,col){
    head.className+=' sortable';
    head.title='点击排序';
    head.onclick=function(){
      var body=table.tBodies[0];
      var rows=Array.prototype.slice.call(body.rows);
      var numeric=head.getAttribute('data-type')==='n';
      var dir=head.getAttribute('data-dir')==='asc'?-1:1;
      Array.prototype.forEach.call(heads,function(h){h.removeAttribute('data-dir');});
      head.setAttribute('data-dir',dir===1?'asc':'desc');
      rows.sort(function(x,y){
        var a=x.cells[col].getAttribute('data-k'),b=y.cells[col].getAttribute('data-k');
        var d=numeric?Number(a)-Number(b):a.localeCompare(b,'zh-CN');
        return d===0?Number(x.getAttribute('data-i'))-Number(y.getAttribute('data-i')):d*dir;
      });
      rows.forEach(function(r){body.appendChild(r);});
    };
  });
})();
)JS";

// The page up to its list: the title and the count of each rank, each count
// linking to the first row of its rank.
void append_index_header(std::string& out, const std::vector<IndexEntry>& entries) {
  std::array<int, 5> counts{};
  for (const IndexEntry& e : entries) ++counts[static_cast<std::size_t>(rank_of(e))];
  out += "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"/><title>批量转换预览</title><style>";
  out += kPreviewBaseCss;
  out += kPreviewIndexCss;
  out += "</style></head><body><header><h1>批量转换预览<small>共 " + std::to_string(entries.size()) +
         " 张报表</small></h1><p class=\"totals\">";
  for (std::size_t k = 0; k < counts.size(); ++k) {
    // A rank without entries gets no link, because no row would carry its "first-" anchor.
    if (counts[k] == 0) continue;
    out += "<a href=\"#first-";
    out += kRankAnchors[k];
    out += "\"><span class=\"badge ";
    out += k == 0 ? "r-fail" : k == 1 ? "r-low" : k == 2 ? "r-mid" : k == 3 ? "r-high" : "r-skip";
    out += "\">";
    out += kRankNames[k];
    out += " " + std::to_string(counts[k]) + "</span></a>";
  }
  // Fixed text: the rating arrives with each entry and is not computed here, so these thresholds
  // must be kept in step with the code that rates.
  out += "</p><p class=\"hint\">按评级由低到高排列(失败在前);点击表头可按该列重新排序。评级:待人工 0 项为高,1–3 项为中,4 项及以上为需重点复核。</p></header>";
}

// The row of one report; index is its place in the sorted list, and the first
// row of a rank carries the anchor its count links to.
void append_index_row(std::string& out, const IndexEntry& e, int index, bool first_of_rank) {
  const int rank = rank_of(e);
  const bool converted = e.status == IndexEntry::Status::converted;
  // The script falls back to data-i when two keys are equal. It does not reverse that comparison,
  // so ties keep this initial order in descending sorts too.
  out += "<tr data-i=\"" + std::to_string(index) + "\"";
  if (first_of_rank) {
    out += " id=\"first-";
    out += kRankAnchors[static_cast<std::size_t>(rank)];
    out += "\"";
  }
  if (e.status == IndexEntry::Status::failed) out += " class=\"fail\"";
  // The key is the rank number, so sorting this column follows urgency and not the spelling of the
  // ratings.
  out += "><td data-k=\"" + std::to_string(rank) + "\"><span class=\"badge ";
  out += badge_class(e);
  out += "\">";
  // The conditional yields a temporary std::string, which lives until the call ends; append_text
  // must not be handed a view of it that is kept for later.
  html::append_text(out, converted ? e.rating : kRankNames[static_cast<std::size_t>(rank)]);
  out += "</span></td><td class=\"name\" data-k=\"";
  html::append_attr(out, e.name);
  out += "\"";
  if (!e.source.empty()) {
    out += " title=\"";
    html::append_attr(out, e.source);
    out += "\"";
  }
  out += ">";
  if (!e.page.empty()) {
    out += "<a href=\"";
    // This escapes for the attribute but does not percent-encode, so page must arrive as a
    // finished link.
    html::append_attr(out, e.page);
    out += "\">";
    html::append_text(out, e.name);
    out += "</a>";
  } else {
    html::append_text(out, e.name);
  }
  // Rows that were not converted show "-" but carry the key -1, so in an ascending sort they come
  // before a converted report with a count of 0.
  auto number = [&out, converted](int64_t n) {
    out += "<td class=\"n\" data-k=\"" + std::to_string(converted ? n : -1) + "\">";
    out += converted ? std::to_string(n) : "-";
    out += "</td>";
  };
  out += "</td>";
  number(e.cells);
  number(e.manual);
  number(e.degraded);
  if (e.status == IndexEntry::Status::failed) {
    out += "<td class=\"err\" data-k=\"";
    html::append_attr(out, e.error);
    out += "\">";
    html::append_text(out, e.error);
  } else if (e.status == IndexEntry::Status::skipped) {
    // The empty key has to be present: the script calls localeCompare on it, and a missing
    // attribute would give null.
    out += "<td data-k=\"\">跳过(已存在)";
  } else {
    out += "<td data-k=\"";
    html::append_attr(out, e.note);
    out += "\">";
    html::append_text(out, e.note);
  }
  out += "</td></tr>";
}

}  // namespace

// Returns a view of the same constant that the page is built from, including the line breaks at
// both ends of the literal, so the two cannot differ.
std::string_view preview_index_script() { return kSortScript; }

// Counts are negated so that larger ones come first: two entries of rank 1 with 9 and 5 manual
// findings compare as (1, -9) and (1, -5), which puts the 9 on top. Names compare byte by byte,
// which for UTF-8 is code-point order.
void sort_index_entries(std::vector<IndexEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
    return std::make_tuple(rank_of(a), -a.manual, -a.degraded, a.name) <
           std::make_tuple(rank_of(b), -b.manual, -b.degraded, b.name);
  });
}

std::string render_preview_index(const std::vector<IndexEntry>& given) {
  // Sorts a copy, so the caller's list keeps its order.
  std::vector<IndexEntry> entries = given;
  sort_index_entries(entries);
  std::string out;
  out.reserve(4096 + entries.size() * 600);
  append_index_header(out, entries);
  // An empty batch still gets the header, but neither table nor script.
  if (entries.empty()) {
    out += "<p class=\"none\">没有报表。</p></body></html>\n";
    return out;
  }
  out += "<section><table class=\"list\" id=\"reports\"><thead><tr>"
         "<th data-type=\"n\">评级</th><th>报表</th><th data-type=\"n\">单元格</th>"
         "<th data-type=\"n\">待人工</th><th data-type=\"n\">降级</th><th>说明</th></tr></thead><tbody>";
  // One flag per rank, so each anchor id is written once. As the entries are sorted, it lands on
  // the top row of its rank.
  std::array<bool, 5> anchored{};
  int i = 0;
  for (const IndexEntry& e : entries) {
    bool& seen = anchored[static_cast<std::size_t>(rank_of(e))];
    append_index_row(out, e, i++, !seen);
    seen = true;
  }
  out += "</tbody></table></section><script>";
  out += kSortScript;
  out += "</script></body></html>\n";
  return out;
}

}  // namespace lorvex
