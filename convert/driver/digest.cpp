// The issue digest of a batch.

#include "convert/driver/digest.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "convert/driver/atomic_file.h"
#include "convert/driver/shown_name.h"
#include "convert/text/regex.h"
#include "convert/text/utf8.h"

namespace lorvex {

namespace {

using utf8::contains;

struct Rule {
  const char* type;
  bool (*test)(std::string_view);
};

const Rule kIssueTypeRules[] = {
    {"数据源未映射", [](std::string_view m) { return contains(m, "未配置数据连接名称"); }},
    {"SQL未映射函数", [](std::string_view m) { return contains(m, "未映射函数") && contains(m, "SQL"); }},
    {"公式未映射函数", [](std::string_view m) { return contains(m, "未映射函数"); }},
    {"控件自定义JS", [](std::string_view m) { return contains(m, "自定义 JS"); }},
    {"FreeButton自定义按钮", [](std::string_view m) { return contains(m, "FreeButton"); }},
    {"查询控件不支持", [](std::string_view m) { return contains(m, "查询控件") && contains(m, "暂不支持"); }},
    {"字典类型不支持", [](std::string_view m) { return contains(m, "字典类型") && contains(m, "暂不支持"); }},
    {"条件高亮未转换", [](std::string_view m) { return contains(m, "条件高亮"); }},
    {"富文本/斜线头", [](std::string_view m) { return contains(m, "富文本") || contains(m, "斜线头"); }},
    {"字段需复核", [](std::string_view m) { return contains(m, "字段列表为空") || contains(m, "推断字段"); }},
};

constexpr const char* kDataSourceType = "数据源未映射";
constexpr std::size_t kDetailCap = 4000;

const char* level_name(FindingLevel level) { return level == FindingLevel::manual ? "待人工" : "降级"; }

// A field a spreadsheet shows as text: one that it would take for a formula
// (a template may be named =HYPERLINK(...)) gets a leading apostrophe.
void append_csv_field(std::string& csv, std::string_view s) {
  const bool formula_like = !s.empty() && std::string_view("=+-@\t\r").find(s[0]) != std::string_view::npos;
  // One pass over the bytes: find_first_of would search the text once for each of the four.
  const bool quoted = std::any_of(s.begin(), s.end(), [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
  if (quoted) csv += '"';
  if (formula_like) csv += '\'';
  if (!quoted) {
    csv += s;
    return;
  }
  for (std::size_t quote; (quote = s.find('"')) != std::string_view::npos; s.remove_prefix(quote + 1)) {
    csv.append(s.substr(0, quote + 1));
    csv += '"';
  }
  csv += s;
  csv += '"';
}

struct IssueRow {
  const std::string* report;
  const Issue* issue;
  std::string_view type;  // one of the rule table's names
};

// A count keyed by text that keeps the order of first occurrence; sorted
// stably by count afterwards.
template <class Key>
struct Tally {
  std::vector<std::pair<Key, int64_t>> items;
  void add(const Key& k) {
    for (auto& [key, n] : items) {
      if (key == k) {
        ++n;
        return;
      }
    }
    items.emplace_back(k, 1);
  }
  std::vector<std::pair<Key, int64_t>> by_count() const {
    auto out = items;
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
  }
};

std::string pad5(int64_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%5lld", static_cast<long long>(n));
  return buf;
}

std::string_view type_of(std::string_view msg) {
  for (const Rule& rule : kIssueTypeRules) {
    if (rule.test(msg)) return rule.type;
  }
  return "其它";
}

}  // namespace

std::string issue_type(const std::string& msg) { return std::string(type_of(msg)); }

Json to_json(const IssueDigest& d) {
  Json j = Json::object();
  j["csv"] = d.csv;
  j["txt"] = d.txt;
  j["count"] = d.count;
  Json types = Json::array();
  for (const auto& t : d.by_type) {
    Json e = Json::object();
    e["level"] = level_text(t.level);
    e["type"] = t.type;
    e["count"] = t.count;
    types.push_back(std::move(e));
  }
  j["by_type"] = std::move(types);
  Json conns = Json::array();
  for (const auto& c : d.datasource_conns) {
    Json e = Json::object();
    e["conn"] = c.conn;
    e["reports"] = c.reports;
    conns.push_back(std::move(e));
  }
  j["datasource_conns"] = std::move(conns);
  j["assumed_highlights"] = d.assumed_highlights;
  return j;
}

namespace {

// The findings of the converted rows, in row order, with their tallies.
struct CollectedIssues {
  std::vector<IssueRow> rows;
  Tally<std::pair<FindingLevel, std::string_view>> types;  // (level, type), the type a static text
  Tally<std::string> conns;                          // connections still to be mapped
  int64_t assumed = 0;                               // highlights converted on an assumed operator
};

CollectedIssues collect_issues(const ResultRows& results) {
  static const Regex conn_name("连接「([^」]+)」");
  CollectedIssues c;
  for (const ResultRow& r : results) {
    if (!r.ok()) continue;
    c.assumed += r.assumed_hl;
    for (const Issue& issue : r.issues) {
      const std::string_view type = type_of(issue.msg);
      c.types.add({is_manual(issue) ? FindingLevel::manual : FindingLevel::degraded, type});
      if (type == kDataSourceType) {
        if (auto m = conn_name.search(issue.msg)) c.conns.add(std::string(m->str(1)));
      }
      c.rows.push_back(IssueRow{&r.name, &issue, type});
    }
  }
  return c;
}

void write_issues_csv(const std::string& path, const std::vector<IssueRow>& rows) {
  std::string csv = "\xEF\xBB\xBF报表,级别,位置,类型,说明\r\n";
  std::size_t size = csv.size();
  for (const IssueRow& row : rows) size += row.report->size() + row.issue->where.size() + row.issue->msg.size() + 48;
  csv.reserve(size);
  for (const IssueRow& row : rows) {
    append_csv_field(csv, *row.report);
    csv += ',';
    csv += level_name(row.issue->level);
    csv += ',';
    append_csv_field(csv, row.issue->where);
    csv += ',';
    append_csv_field(csv, row.type);
    csv += ',';
    append_csv_field(csv, row.issue->msg);
    csv += "\r\n";
  }
  // Report names come from file names, which need not be UTF-8.
  write_file_atomically(path, utf8::sanitize(std::move(csv)));
}

// The text list, built line by line.
struct Lines {
  std::string text;
  template <class... Parts>
  void add(const Parts&... parts) {
    (text.append(parts), ...);
    text += '\n';
  }
};

// The head of the text list: the count, the tally by type, the highlights to
// check and the connections to map; fills the digest's tallies on the way.
void summary_lines(Lines& lines, const CollectedIssues& c, IssueDigest& d, int64_t left) {
  lines.add("帆软转换 — 待处理问题清单");
  lines.add("==============================================");
  lines.add("");
  lines.add("共 ", std::to_string(c.rows.size()), " 条(明细见同目录 _issues.csv,可用 Excel 按「类型/报表」筛选排序)");
  if (left > 0) lines.add("已取消:还有 ", std::to_string(left), " 个文件未转换,本清单只含已转换的报表");
  lines.add("");
  lines.add("【按类型汇总】");
  for (const auto& [key, n] : c.types.by_count()) {
    lines.add("  ", pad5(n), "  [", level_name(key.first), "] ", key.second);
    d.by_type.push_back({key.first, std::string(key.second), n});
  }
  if (c.assumed > 0) {
    lines.add("");
    lines.add("【已自动转换 · 建议抽查】");
    lines.add("  ", pad5(c.assumed),
              "  条件高亮(结构化条件)已按推定运算符语义(=/≠/>/≥/</≤)自动转换。数据不受影响,仅颜色方向需抽查;明细见 "
              "_issues.csv 同名报表的 renderItem。");
  }
  auto conn_counts = c.conns.by_count();
  if (!conn_counts.empty()) {
    lines.add("");
    lines.add("【数据源待映射 — 每个连接在转换器里映射一次即可解决其全部报表】");
    for (const auto& [name, n] : conn_counts) {
      lines.add("  连接「", name, "」:", std::to_string(n), " 张报表用到 → 映射成 velmo 数据源 ID");
      d.datasource_conns.push_back({name, n});
    }
  }
}

// The findings one by one, grouped by report; data source findings are left to
// the summary above, and past kDetailCap the rest is only counted. Without any
// such finding there is no heading either: it would promise a list that is not
// there.
void append_detail_lines(Lines& lines, const std::vector<IssueRow>& rows) {
  if (std::all_of(rows.begin(), rows.end(), [](const IssueRow& row) { return row.type == kDataSourceType; })) return;
  lines.add("");
  lines.add("【逐条明细(按报表;数据源类见上面聚合)】");
  std::size_t details = 0;
  std::size_t written = 0;
  const std::string* last_report = nullptr;
  for (const IssueRow& row : rows) {
    if (row.type == kDataSourceType) continue;
    ++details;
    if (details > kDetailCap) continue;
    if (!last_report || *last_report != *row.report) {
      lines.add("");
      lines.add("◆ ", escape_controls(*row.report));
      last_report = row.report;
    }
    lines.add("   - [", level_name(row.issue->level), "] ", row.type, " @ ", row.issue->where, " — ", row.issue->msg);
    ++written;
  }
  if (details > kDetailCap) {
    lines.add("  …… 其余 ", std::to_string(details - written), " 条见 _issues.csv");
  }
}

}  // namespace

std::optional<IssueDigest> write_issues_report(const std::string& outdir, const ResultRows& results, int64_t left) {
  const CollectedIssues collected = collect_issues(results);
  if (collected.rows.empty() && collected.assumed == 0) return std::nullopt;

  IssueDigest d;
  d.csv = (std::filesystem::path(outdir) / "_issues.csv").string();
  d.txt = (std::filesystem::path(outdir) / "_issues.txt").string();
  d.count = static_cast<int64_t>(collected.rows.size());
  d.assumed_highlights = collected.assumed;
  write_issues_csv(d.csv, collected.rows);

  Lines lines;
  summary_lines(lines, collected, d, left);
  append_detail_lines(lines, collected.rows);
  write_file_atomically(d.txt, utf8::sanitize(std::move(lines.text)));
  return d;
}

}  // namespace lorvex
