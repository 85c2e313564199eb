#include "common/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kvx {
namespace {

// Every thread started is joined, also when starting a later one fails.
class JoiningThreads {
 public:
  JoiningThreads() = default;
  JoiningThreads(const JoiningThreads&) = delete;
  JoiningThreads& operator=(const JoiningThreads&) = delete;
  ~JoiningThreads() {
    for (std::thread& thread : threads_) thread.join();
  }
  template <typename Work>
  void Start(Work work) {
    threads_.emplace_back(std::move(work));
  }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace

void RunOnWorkers(std::size_t count, int workers,
                  const std::function<void(std::size_t job, int worker)>& job) {
  const std::size_t threads = std::min<std::size_t>(count, workers < 1 ? 1 : workers);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) job(i, 0);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failure_lock;
  std::exception_ptr failure;
  const auto work = [&](int worker) {
    // A job taken is always run, so every job before the failing one has run.
    for (std::size_t i; !stop && (i = next++) < count;) {
      try {
        job(i, worker);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
    }
  };
  {
    JoiningThreads pool;
    std::size_t started = 0;
    try {
      for (; started < threads; ++started) {
        const int worker = static_cast<int>(started);
        pool.Start([&work, worker] { work(worker); });
      }
    } catch (const std::system_error&) {
      // A thread that cannot be started leaves its jobs to those that were, or to this one.
      if (started == 0) work(0);
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kvx
