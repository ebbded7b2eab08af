// SQL template speed: SQL texts per second over the SQL datasets (DBTableData)
// of the corpus templates, for the translation, the parameter scan and the field
// inference; then single SQL texts of 1, 2 and 4 MB, realistic and hostile, to
// show that the time grows linearly with the length.
//
// Usage: sql_bench [corpus folder]   (default: ../shared/corpus beside the source tree)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "convert/reader/workbook.h"
#include "convert/translate/sql.h"
#include "convert/translate/sql_fields.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path default_corpus() { return fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "corpus"; }

std::vector<std::string> corpus_sql(const fs::path& dir, int& files) {
  std::vector<std::string> out;
  files = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() != ".cpt") continue;
    lorvex::TemplateModel model;
    try {
      model = lorvex::parse_cpt(it->path().string());
    } catch (const std::exception&) {
      continue;
    }
    ++files;
    // The reader keeps only DBTableData datasets; synthesised ones are not the template's.
    for (const auto& [name, ds] : *model.datasets) {
      if (!ds.synthesised && ds.sql && !ds.sql->empty()) out.push_back(*ds.sql);
    }
  }
  return out;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Runs fn over all texts until at least min_seconds have passed; texts per second.
double rate(const std::vector<std::string>& texts, double min_seconds, const std::function<std::size_t(const std::string&)>& fn,
            std::size_t& sink) {
  std::size_t done = 0;
  Clock::time_point t0 = Clock::now();
  do {
    for (const std::string& t : texts) sink += fn(t);
    done += texts.size();
  } while (seconds_since(t0) < min_seconds);
  return static_cast<double>(done) / seconds_since(t0);
}

std::string repeat_to(const std::string& unit, std::size_t bytes) {
  std::string s;
  s.reserve(bytes + unit.size());
  while (s.size() < bytes) s += unit;
  return s;
}

// Best of three runs, which keeps other load on the machine out of the figure.
double time_best(const std::string& sql, std::size_t& sink) {
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    Clock::time_point t0 = Clock::now();
    lorvex::Translation t = lorvex::translate_sql(sql, {"col"}, {"pq"}, {"d1"});
    sink += t.text.size();
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = argc > 1 ? fs::path(argv[1]) : default_corpus();
  int files = 0;
  std::vector<std::string> texts = corpus_sql(dir, files);
  std::size_t bytes = 0;
  for (const auto& t : texts) bytes += t.size();
  std::printf("corpus %s: %d templates, %zu SQL texts, %zu bytes\n", dir.string().c_str(), files, texts.size(), bytes);

  std::size_t sink = 0;
  if (!texts.empty()) {
    double tr = rate(texts, 2.0, [](const std::string& s) { return lorvex::translate_sql(s).text.size(); }, sink);
    double ex = rate(texts, 1.0, [](const std::string& s) { return lorvex::extract_sql_params(s).size(); }, sink);
    double fi = rate(texts, 1.0, [](const std::string& s) { return lorvex::fields_from_sql(s).size(); }, sink);
    double mb = static_cast<double>(bytes) / texts.size() / 1e6;
    std::printf("translate_sql      %10.0f SQL texts/s  (%6.1f MB/s)\n", tr, tr * mb);
    std::printf("extract_sql_params %10.0f SQL texts/s  (%6.1f MB/s)\n", ex, ex * mb);
    std::printf("fields_from_sql    %10.0f SQL texts/s  (%6.1f MB/s)\n", fi, fi * mb);
  }

  struct Shape {
    const char* name;
    std::string unit;
  };
  const std::vector<Shape> shapes = {
      {"realistic",
       "select a.id, a.name as 名称, sum(a.amt) amt from t_${suffix} a where a.d between to_date('${d1}','yyyy-mm-dd') "
       "and '${d2}' and a.x = '${p}' and a.k like '%${kw}%' and a.c in (${ids}) "
       "${if(len(area) == 0, \"\", \" and a.area in ('\" + area + \"')\")} and a.v = $v order by ${col} desc)\n"},
      {"unclosed ${", "${a + "},
      {"unclosed #{", "#{x ${"},
      {"quotes", "= 'a${"},
      {"references", "$a1 "},
      {"order by", "order by ${c} "},
  };
  std::printf("\n%-14s %10s %10s %10s %12s\n", "shape", "1 MB ms", "2 MB ms", "4 MB ms", "4MB/1MB");
  for (const Shape& shape : shapes) {
    double t1 = time_best(repeat_to(shape.unit, 1u << 20), sink);
    double t2 = time_best(repeat_to(shape.unit, 2u << 20), sink);
    double t4 = time_best(repeat_to(shape.unit, 4u << 20), sink);
    std::printf("%-14s %10.1f %10.1f %10.1f %12.2f\n", shape.name, t1 * 1e3, t2 * 1e3, t4 * 1e3, t4 / t1);
  }

  // The realistic unit translates on its own, so the long text must give the
  // unit's template repeated: the speed is not bought with skipped matches.
  const std::string& unit = shapes[0].unit;
  std::string one = lorvex::translate_sql(unit, {"col"}, {"pq"}, {"d1"}).text;
  std::string big = repeat_to(unit, 1u << 20);
  std::string expected;
  for (std::size_t n = big.size() / unit.size(); n > 0; --n) expected += one;
  bool same = lorvex::translate_sql(big, {"col"}, {"pq"}, {"d1"}).text == expected;
  std::printf("\n1 MB realistic text equals its unit's template repeated: %s\n", same ? "yes" : "NO");

  std::printf("\n%-20s %10s %10s %10s\n", "1/2/4 MB realistic", "1 MB ms", "2 MB ms", "4 MB ms");
  for (int which = 0; which < 2; ++which) {
    double t[3];
    for (int k = 0; k < 3; ++k) {
      std::string text = repeat_to(unit, (1u << 20) << k);
      Clock::time_point t0 = Clock::now();
      sink += which == 0 ? lorvex::extract_sql_params(text).size() : lorvex::fields_from_sql(text).size();
      t[k] = seconds_since(t0);
    }
    std::printf("%-20s %10.1f %10.1f %10.1f\n", which == 0 ? "extract_sql_params" : "fields_from_sql", t[0] * 1e3,
                t[1] * 1e3, t[2] * 1e3);
  }
  std::printf("(checksum %zu)\n", sink);
  return 0;
}
