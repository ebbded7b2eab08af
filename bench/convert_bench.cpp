// Converts a folder of templates several times and prints templates per second,
// MB per second and peak memory, beside the time pugixml alone takes to parse the
// same bytes, so the ratio shows what the conversion costs above parsing; then
// converts with preview pages as well and prints what they add (the goal: at
// most 1.5 times the conversion without them).
//
//   convert_bench [FOLDER] [ROUNDS]      (default ../shared/corpus, 10 rounds)
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "convert/driver/cli.h"
#include "convert/driver/config.h"
#include "convert/driver/convert_one.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : "../shared/corpus";
  int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
  auto pairs = lorvex::expand_input(folder);
  if (pairs.empty()) {
    std::fprintf(stderr, "no templates under %s\n", folder.c_str());
    return 1;
  }
  std::vector<std::string> bytes;
  std::size_t total = 0;
  for (const auto& [path, subdir] : pairs) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    bytes.push_back(s.str());
    total += bytes.back().size();
  }

  auto t0 = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (const auto& b : bytes) {
      pugi::xml_document doc;
      doc.load_buffer(b.data(), b.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    }
  }
  double parse_s = std::chrono::duration<double>(Clock::now() - t0).count() / rounds;

  fs::path out = fs::temp_directory_path() / "lorvex-bench-out";
  std::size_t rows = 0;
  // Seconds per round; rounds with and without previews alternate, so a
  // machine that slows down meanwhile weighs on both alike. The preview's
  // cost is judged on the best round of each kind, wall clock and CPU time,
  // which other work on a shared machine disturbs least.
  double convert_s = 0;
  double best_plain = 1e300, best_preview = 1e300;
  double best_plain_cpu = 1e300, best_preview_cpu = 1e300;
  for (int r = 0; r < rounds; ++r) {
    for (bool preview : {false, true}) {
      fs::remove_all(out);
      auto t1 = Clock::now();
      double cpu1 = cpu_seconds();
      for (const auto& [path, subdir] : pairs) {
        std::size_t n = lorvex::convert_one(path, out.string(), lorvex::DEFAULT_CONFIG, subdir, "overwrite", preview).size();
        if (!preview) rows += n;
      }
      double wall = std::chrono::duration<double>(Clock::now() - t1).count();
      double cpu = cpu_seconds() - cpu1;
      if (!preview) convert_s += wall;
      double& best = preview ? best_preview : best_plain;
      double& best_cpu = preview ? best_preview_cpu : best_plain_cpu;
      best = std::min(best, wall);
      best_cpu = std::min(best_cpu, cpu);
    }
  }
  convert_s /= rounds;
  fs::remove_all(out);

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  double mb = static_cast<double>(total) / (1024.0 * 1024.0);
  std::printf("templates: %zu (%.2f MB), sheets written per round: %zu, rounds: %d\n", pairs.size(), mb,
              rows / static_cast<std::size_t>(rounds), rounds);
  std::printf("convert:   %.1f ms/round  %.0f templates/s  %.1f MB/s\n", convert_s * 1000, pairs.size() / convert_s,
              mb / convert_s);
  std::printf("pugixml:   %.1f ms/round  %.0f templates/s  %.1f MB/s\n", parse_s * 1000, pairs.size() / parse_s,
              mb / parse_s);
  std::printf("ratio:     conversion takes %.1fx the time of parsing alone\n", convert_s / parse_s);
  std::printf("preview:   best round %.1f ms with preview pages, %.1f ms without: %.2fx (CPU time %.1f / %.1f ms: %.2fx)\n",
              best_preview * 1000, best_plain * 1000, best_preview / best_plain, best_preview_cpu * 1000,
              best_plain_cpu * 1000, best_preview_cpu / best_plain_cpu);
  std::printf("peak RSS:  %.1f MB\n", ru.ru_maxrss / 1024.0);
  return 0;
}
