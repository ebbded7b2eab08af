// Formula translation speed: formulas per second over the cell formulas of the
// corpus templates, and the time of single long formulas (10,000 and 100,000
// characters) to show that the translation grows linearly with the length.
//
// Usage: formula_bench [corpus folder]   (default: ../shared/corpus beside the source tree)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "convert/reader/xml_source.h"
#include "convert/text/utf8.h"
#include "convert/text/xml_view.h"
#include "convert/translate/expression.h"
#include "convert/translate/guards.h"

namespace fs = std::filesystem;
using lorvex::translate_expression;
using Clock = std::chrono::steady_clock;

namespace {

// The corpus lies beside the source tree: <tree>/../shared/corpus.
fs::path default_corpus() { return fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "corpus"; }

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The formula of a cell's O element the way the reader sees it: a Formula class
// holds it in its Attributes child, any other content is a formula when its
// text starts with "=". The leading "=" is dropped.
bool cell_formula(lorvex::xml::Node O, std::string& out) {
  namespace xml = lorvex::xml;
  namespace utf8 = lorvex::utf8;
  if (xml::attr_or_empty(O, "t") == "DSColumn") return false;
  if (utf8::contains(xml::attr_or_empty(O, "class"), "Formula")) {
    xml::Node attrs = xml::first_child(O, "Attributes");
    std::string text = utf8::trim(xml::whole_text(attrs ? attrs : O));
    std::size_t eq = text.find_first_not_of('=');
    out = utf8::trim(eq == std::string::npos ? std::string_view() : std::string_view(text).substr(eq));
    return true;
  }
  std::string text = utf8::trim(xml::whole_text(O));
  if (text.empty() || text[0] != '=') return false;
  out = utf8::trim(std::string_view(text).substr(1));
  return true;
}

std::vector<std::string> corpus_formulas(const fs::path& dir, int& files) {
  std::vector<std::string> out;
  files = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() != ".cpt") continue;
    pugi::xml_document doc;
    try {
      lorvex::parse_xml_bytes(read_all(it->path()), doc);
    } catch (const std::exception&) {
      continue;
    }
    ++files;
    const lorvex::xml::Tree tree(doc.document_element());
    for (lorvex::xml::Node C : lorvex::xml::descendants(tree.root(), "C")) {
      lorvex::xml::Node O = lorvex::xml::first_child(C, "O");
      std::string f;
      if (O && cell_formula(O, f)) out.push_back(std::move(f));
    }
  }
  return out;
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Best of several runs, in seconds, for one translation (and guard) of text.
double time_one(const std::string& text, int runs) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    auto t = translate_expression(text);
    std::string g = lorvex::guard_zero_division(t.text);
    best = std::min(best, seconds_since(t0));
    if (g.empty()) std::puts("");
  }
  return best;
}

// A long formula built from a realistic piece repeated up to n characters.
std::string long_formula(const std::string& piece, std::size_t n) {
  std::string out;
  while (out.size() + piece.size() + 3 <= n) {
    if (!out.empty()) out += " + ";
    out += piece;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path corpus = argc > 1 ? fs::path(argv[1]) : default_corpus();
  int files = 0;
  std::vector<std::string> formulas = corpus_formulas(corpus, files);
  std::size_t chars = 0;
  for (const auto& f : formulas) chars += f.size();
  std::printf("corpus %s: %d templates, %zu cell formulas, %zu bytes\n", corpus.string().c_str(), files,
              formulas.size(), chars);

  if (!formulas.empty()) {
    std::size_t count = 0;
    std::size_t sink = 0;
    auto t0 = Clock::now();
    do {
      for (const auto& f : formulas) sink += translate_expression(f).text.size();
      count += formulas.size();
    } while (seconds_since(t0) < 2.0);
    double secs = seconds_since(t0);
    std::printf("translate_expression: %.0f formulas/s (%zu translations in %.2f s)\n", count / secs, count, secs);

    count = 0;
    t0 = Clock::now();
    do {
      for (const auto& f : formulas) sink += lorvex::guard_zero_division(translate_expression(f).text).size();
      count += formulas.size();
    } while (seconds_since(t0) < 2.0);
    secs = seconds_since(t0);
    std::printf("translate + guard:    %.0f formulas/s\n", count / secs);
    if (sink == 0) std::puts("");
  }

  const std::vector<std::pair<const char*, std::string>> pieces = {
      {"mixed calls", "if(DATEINMONTH(TODAY(), -1) = A1, FORMAT(B1, 'yyyy-MM-dd'), SWITCH($t, 1, FIND('-', $c), "
                      "2, SPLIT($s, ','), ds.select(v, k = 1))) + A2/B2 + TODAY() - 3.5"},
      {"cell arithmetic", "sum(A1:A9)/B1 + {C1}*2 - len($p)"},
      {"open calls", "DATEINMONTH(FORMAT(ROUNDUP(x"},
  };
  // The time per character should stay flat. Texts of about 100,000 bytes and
  // more are allocated by mmap in glibc, so every intermediate text costs page
  // faults; run with GLIBC_TUNABLES=glibc.malloc.mmap_threshold=67108864 to see
  // the translator alone.
  std::printf("\nlong formulas (translate + guard, best of several runs):\n");
  for (const auto& [label, piece] : pieces) {
    std::printf("  %-16s", label);
    for (std::size_t n : {10'000, 100'000, 1'000'000}) {
      std::string f = long_formula(piece, n);
      double t = time_one(f, n >= 1'000'000 ? 3 : 20);
      std::printf("  %7zu chars %8.3f ms (%5.1f ns/char)", f.size(), t * 1e3, t * 1e9 / f.size());
    }
    std::printf("\n");
  }
  return 0;
}
