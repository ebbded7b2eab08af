// The templates of a batch converted side by side and handed back in input order, so that a run's
// files, rows and console lines are exactly those of converting them one after the other.

#include "convert/driver/template_pipeline.h"

#include <algorithm>
#include <stdexcept>

namespace lorvex {

unsigned default_jobs() { return std::max(1u, std::thread::hardware_concurrency()); }

TemplatePipeline::TemplatePipeline(std::vector<ConversionJob> jobs, unsigned threads)
    : jobs_(std::move(jobs)), done_(jobs_.size()) {
  for (ConversionJob& job : jobs_) {
    if (!job.folders) job.folders = &folders_;
  }
  threads = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, threads), jobs_.size()));
  if (threads <= 1) return;
  // Enough finished templates waiting that no worker idles while the caller
  // writes one template's files, few enough that their records stay small.
  window_ = 2 * static_cast<std::size_t>(threads);
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

TemplatePipeline::~TemplatePipeline() {
  stop();
  for (std::thread& t : workers_) t.join();
}

void TemplatePipeline::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  room_.notify_all();
}

void TemplatePipeline::work() {
  while (true) {
    std::size_t i;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [this] { return stopping_ || started_ >= jobs_.size() || started_ < taken_ + window_; });
      if (stopping_ || started_ >= jobs_.size()) return;
      i = started_++;
    }
    PreparedTemplate prepared;
    try {
      prepared = prepare_template(jobs_[i], nullptr);
    } catch (...) {
      prepared.failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    done_[i] = std::move(prepared);
    ready_.notify_all();
  }
}

PreparedTemplate TemplatePipeline::next(const RunOutputs& run) {
  if (workers_.empty()) {
    const ConversionJob& job = jobs_[taken_++];
    try {
      return prepare_template(job, &run);
    } catch (...) {
      PreparedTemplate failed;
      failed.failure = std::current_exception();
      return failed;
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  const std::size_t i = taken_;
  ready_.wait(lock, [this, i] { return done_[i].has_value() || (stopping_ && started_ <= i); });
  if (!done_[i]) throw std::logic_error("TemplatePipeline::next after stop");
  PreparedTemplate prepared = std::move(*done_[i]);
  done_[i].reset();
  ++taken_;
  room_.notify_all();
  return prepared;
}

}  // namespace lorvex
