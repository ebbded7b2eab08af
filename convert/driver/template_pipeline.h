// The templates of a batch converted side by side and handed back in input
// order, so that a run's files, rows and console lines are exactly those of
// converting them one after the other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "convert/driver/convert_one.h"

namespace lorvex {

// The number of threads a batch uses when none is asked for: one per core.
unsigned default_jobs();

class TemplatePipeline {
 public:
  // With one thread nothing runs ahead: each template is converted on the
  // caller's thread when next() asks for it. With more, worker threads convert
  // the templates in input order, a few ahead of the caller at most, so memory
  // stays bounded however long the batch.
  TemplatePipeline(std::vector<ConversionJob> jobs, unsigned threads);
  // Stops the workers; templates converted but not taken are discarded (their
  // temporary files removed).
  ~TemplatePipeline();
  TemplatePipeline(const TemplatePipeline&) = delete;
  TemplatePipeline& operator=(const TemplatePipeline&) = delete;

  std::size_t size() const { return jobs_.size(); }
  const ConversionJob& job(std::size_t i) const { return jobs_[i]; }

  // The next template in input order; on the caller's thread it is converted
  // with the run's exact record.
  PreparedTemplate next(const RunOutputs& run);
  // Starts no further template.
  void stop();

 private:
  void work();

  OutputFolders folders_;
  std::vector<ConversionJob> jobs_;
  std::size_t window_ = 0;  // how far the workers may run ahead of the caller
  std::mutex mutex_;
  std::condition_variable ready_;  // a template was converted
  std::condition_variable room_;   // the caller took one, or the pipeline stops
  std::vector<std::optional<PreparedTemplate>> done_;
  std::size_t started_ = 0;
  std::size_t taken_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace lorvex
