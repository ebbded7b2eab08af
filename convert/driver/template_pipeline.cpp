// The templates of a batch converted side by side and handed back in input order, so that a run's
// files, rows and console lines are exactly those of converting them one after the other.

#include "convert/driver/template_pipeline.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "convert/driver/folder_walk.h"
#include "convert/driver/start_on_another_core.h"

namespace lorvex {

unsigned default_jobs() { return std::max(1u, std::thread::hardware_concurrency()); }

namespace {

// Below this many templates a batch ends before a second thread pays for
// itself: every thread's first templates fault in a heap of its own and wait
// for the patterns another thread is compiling. Measured on two cores (the
// first templates of the corpus, alternating runs), eight templates took as
// long on two threads as on one, twelve 6% less, sixteen 9% and twenty-four
// 12% less; below sixteen the gain is within the noise of a short run.
constexpr std::size_t kSmallestParallelBatch = 16;

// How many converted templates each thread may have waiting for the caller.
constexpr std::size_t kWindowPerThread = 4;

PreparedTemplate prepare_or_fail(const ConversionJob& job, const RunOutputs* run) {
  try {
    return prepare_template(job, run);
  } catch (...) {
    PreparedTemplate failed;
    failed.failure = std::current_exception();
    return failed;
  }
}

}  // namespace

unsigned batch_threads(std::size_t templates, unsigned asked) {
  if (templates < kSmallestParallelBatch) return 1;
  return std::max(1u, static_cast<unsigned>(std::min<std::size_t>(asked, templates)));
}

TemplatePipeline::TemplatePipeline(std::vector<ConversionJob> jobs, unsigned threads)
    : jobs_(std::move(jobs)), done_(jobs_.size()) {
  std::set<std::string> roots;
  for (ConversionJob& job : jobs_) {
    if (job.folders) continue;
    job.folders = &folders_;
    if (roots.insert(job.outdir).second) {
      std::error_code ec;
      std::filesystem::create_directories(job.outdir, ec);
    }
  }
  threads = batch_threads(jobs_.size(), threads);
  // Enough finished templates waiting that no thread idles while the caller
  // writes one template's files or another thread is on a large template,
  // few enough that their records and open files stay few.
  window_ = threads <= 1 ? 0 : kWindowPerThread * static_cast<std::size_t>(threads);
  workers_.reserve(threads - 1);
  try {
    for (unsigned i = 1; i < threads; ++i) workers_.push_back(start_on_another_core([this] { work(); }));
  } catch (...) {
    // A thread that could not start: those that did are stopped and joined.
    stop();
    for (std::jthread& t : workers_) t.join();
    folders_.remove_empty_made();
    throw;
  }
  make_folders_ahead(0);
}

TemplatePipeline::~TemplatePipeline() {
  stop();
  for (std::jthread& t : workers_) t.join();
  // Templates converted but not taken hold temporary files in their folders.
  done_.clear();
  folders_.remove_empty_made();
}

void TemplatePipeline::make_folders_ahead(std::size_t taken) {
  // Only the caller's thread makes folders, in input order, so that they
  // appear in the same order whatever the number of threads; each template's
  // temporary files then go beside their targets. It keeps ahead of every
  // template a thread may begin before the caller takes the next one.
  const std::size_t end = std::min(jobs_.size(), taken + window_ + 1);
  for (std::size_t i = folders_ready_; i < end; ++i) {
    const ConversionJob& job = jobs_[i];
    if (job.folders == &folders_ && !job.subdir.empty()) folders_.try_make(join_folder(job.outdir, job.subdir), true);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (end > folders_ready_) {
    folders_ready_ = end;
    room_.notify_all();
  }
}

void TemplatePipeline::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  room_.notify_all();
  ready_.notify_all();
}

void TemplatePipeline::convert(std::unique_lock<std::mutex>& lock, std::size_t i, const RunOutputs* run) {
  lock.unlock();
  PreparedTemplate prepared = prepare_or_fail(jobs_[i], run);
  lock.lock();
  done_[i] = std::move(prepared);
  ready_.notify_all();
}

void TemplatePipeline::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    room_.wait(lock, [this] { return stopping_ || started_ >= jobs_.size() || may_start(); });
    if (stopping_ || started_ >= jobs_.size()) return;
    convert(lock, started_++, nullptr);
  }
}

PreparedTemplate TemplatePipeline::next(const RunOutputs& run) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (taken_ >= jobs_.size()) throw std::logic_error("TemplatePipeline::next past the last template");
  if (stopping_) throw std::logic_error("TemplatePipeline::next after stop");
  const std::size_t i = taken_;
  lock.unlock();
  make_folders_ahead(i);
  lock.lock();
  if (workers_.empty()) {
    ++taken_;
    lock.unlock();
    return prepare_or_fail(jobs_[i], &run);
  }
  // Rather than wait, the caller converts the next template no thread has
  // begun: the one it needs now (with the run's record), or one further on.
  while (!done_[i]) {
    if (started_ == i) {
      convert(lock, started_++, &run);
    } else if (may_start()) {
      convert(lock, started_++, nullptr);
    } else {
      ready_.wait(lock, [this, i] { return done_[i].has_value() || started_ == i || may_start(); });
    }
  }
  PreparedTemplate prepared = std::move(*done_[i]);
  done_[i].reset();
  ++taken_;
  room_.notify_all();
  return prepared;
}

}  // namespace lorvex
