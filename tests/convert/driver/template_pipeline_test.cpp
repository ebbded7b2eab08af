// Tests: templates converted side by side come back in input order, each once.

#include "convert/driver/template_pipeline.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "convert/driver/config.h"
#include "support/test_support.h"

namespace lorvex {
namespace {

using test::report;
using test::text_cell;
using test::workbook;

std::vector<ConversionJob> jobs_for(const test::TempDir& dir, int count, const Settings& settings) {
  std::vector<ConversionJob> jobs;
  for (int i = 0; i < count; ++i) {
    const std::string name = "t" + std::to_string(i);
    test::write_file(dir / (name + ".cpt"), workbook(report("s", text_cell(0, 0, name))));
    jobs.push_back({dir / (name + ".cpt"), dir / "out", "", &settings, OverwritePolicy::overwrite, false});
  }
  return jobs;
}

TEST(TemplatePipeline, HandsBackEveryTemplateInInputOrder) {
  const Settings settings = Settings{};
  struct Case {
    int templates;
    unsigned asked, used;
  } cases[] = {
      {0, 4, 1},    // nothing to convert
      {3, 4, 1},    // too small a batch to gain from threads
      {15, 2, 1},
      {16, 2, 2},   // the caller and one worker
      {30, 4, 4},
      {30, 1, 1},
      {5, 0, 1},    // no thread asked for: still one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.templates) + " templates, " + std::to_string(c.asked) + " threads asked");
    test::TempDir dir;
    TemplatePipeline pipeline(jobs_for(dir, c.templates, settings), c.asked);
    EXPECT_EQ(pipeline.threads(), c.used);
    RunOutputs run;
    for (int i = 0; i < c.templates; ++i) {
      ResultRows rows = commit_template(pipeline.job(i), pipeline.next(run), run);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].name, "t" + std::to_string(i));
    }
    EXPECT_THROW(pipeline.next(run), std::logic_error);
  }
}

TEST(TemplatePipeline, StoppedPipelineStartsNothingAndLeavesNoTemporaryFileOrEmptyFolder) {
  const Settings settings = Settings{};
  test::TempDir dir;
  {
    // All but the first go to a folder of their own, made ahead for them.
    std::vector<ConversionJob> jobs = jobs_for(dir, 20, settings);
    for (std::size_t i = 1; i < jobs.size(); ++i) jobs[i].subdir = "sub";
    TemplatePipeline pipeline(std::move(jobs), 3);
    RunOutputs run;
    commit_template(pipeline.job(0), pipeline.next(run), run);
    pipeline.stop();
    EXPECT_THROW(pipeline.next(run), std::logic_error);
  }
  // Only the committed template's files: what was converted ahead is gone,
  // and so is the folder made for it.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir / "out")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"t0.report.md", "t0.vrg"}));
}

}  // namespace
}  // namespace lorvex
