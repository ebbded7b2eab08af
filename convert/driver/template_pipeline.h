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

// How many threads a batch of this many templates runs on when asked for so
// many: no more than it has templates, and one for a batch too small to gain
// from threads.
unsigned batch_threads(std::size_t templates, unsigned asked);

class TemplatePipeline {
 public:
  // threads is how many templates may be converted at once, the caller's
  // thread included: the caller converts templates itself while it waits for
  // the next one, and threads - 1 worker threads convert the others in input
  // order, a few ahead of the caller at most, so memory stays bounded however
  // long the batch. With one thread nothing runs ahead: each template is
  // converted on the caller's thread when next() asks for it. A batch too
  // small to gain from threads runs on one.
  TemplatePipeline(std::vector<ConversionJob> jobs, unsigned threads);
  // Stops the workers and waits for them; templates converted but not taken
  // are discarded (their temporary files removed).
  ~TemplatePipeline();
  TemplatePipeline(const TemplatePipeline&) = delete;
  TemplatePipeline& operator=(const TemplatePipeline&) = delete;

  std::size_t size() const { return jobs_.size(); }
  const ConversionJob& job(std::size_t i) const { return jobs_[i]; }
  // How many threads convert templates, the caller's included.
  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // The next template in input order, to be committed before next() is called
  // again (its names were planned from what the run had written, and the
  // commit checks them against run). Called at most size() times, and never
  // after stop(): both throw std::logic_error. A template that the caller's
  // thread converts as the next one is converted with the run's exact record.
  PreparedTemplate next(const RunOutputs& run);
  // Starts no further template.
  void stop();

 private:
  void work();
  // Converts job i on this thread and files it; the lock is released meanwhile.
  void convert(std::unique_lock<std::mutex>& lock, std::size_t i, const RunOutputs* run);
  bool may_start() const {
    return !stopping_ && started_ < jobs_.size() && started_ < taken_ + window_ && started_ < folders_ready_;
  }
  // Makes the output folders of the templates a thread may begin before the
  // caller takes the one after taken. The caller's thread only.
  void make_folders_ahead(std::size_t taken);

  OutputFolders folders_;
  std::vector<ConversionJob> jobs_;
  std::size_t window_ = 0;  // how far the workers may run ahead of the caller
  std::mutex mutex_;
  std::condition_variable ready_;  // a template was converted
  std::condition_variable room_;   // the caller took one, or the pipeline stops
  std::vector<std::optional<PreparedTemplate>> done_;
  std::size_t started_ = 0;
  std::size_t taken_ = 0;
  std::size_t folders_ready_ = 0;  // templates before this one have their folders; written by the caller only
  bool stopping_ = false;
  std::vector<std::jthread> workers_;
};

}  // namespace lorvex
