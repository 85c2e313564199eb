#include "common/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kvx {
namespace {

// Every job runs once; the first error stops the handing out of jobs and comes back to the caller
// only after the jobs already running have ended (a thread ended by an error would end the
// program). With one worker the jobs keep their order on the caller's thread.
TEST(WorkerPool, RunsEachJobOnceAndReturnsTheFirstErrorAfterTheOthersEnded) {
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    std::vector<std::atomic<int>> runs(40);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::mutex order_lock;
    std::vector<std::size_t> order;
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> off_caller{false};
    std::mutex workers_lock;
    std::map<int, std::thread::id> thread_of_worker;
    const auto job = [&](std::size_t i, int worker) {
      {
        // A worker number belongs to one thread, and numbers stay below the count of workers.
        const std::lock_guard<std::mutex> hold(workers_lock);
        const auto at = thread_of_worker.emplace(worker, std::this_thread::get_id()).first;
        EXPECT_EQ(at->second, std::this_thread::get_id()) << worker;
        EXPECT_TRUE(worker >= 0 && worker < workers) << worker;
      }
      const int now = ++running;
      for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      if (std::this_thread::get_id() != caller) off_caller = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ++runs[i];
      {
        const std::lock_guard<std::mutex> hold(order_lock);
        order.push_back(i);
      }
      --running;
      if (i == 25) throw std::runtime_error("job 25");
    };
    try {
      RunOnWorkers(runs.size(), workers, job);
      ADD_FAILURE() << "the error was lost";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "job 25");
    }
    EXPECT_EQ(running.load(), 0) << "returned while jobs were running";
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_LE(runs[i].load(), 1) << i;
      if (i <= 25) {
        EXPECT_EQ(runs[i].load(), 1) << i;
      }
    }
    EXPECT_LT(order.size(), runs.size()) << "jobs were still handed out after the error";
    if (workers == 1) {
      EXPECT_EQ(order.size(), 26u);
      EXPECT_FALSE(off_caller.load());
      EXPECT_EQ(most.load(), 1);
    } else {
      EXPECT_TRUE(off_caller.load());
      EXPECT_GT(most.load(), 1);
      EXPECT_LE(most.load(), workers);
    }
  }
}

}  // namespace
}  // namespace kvx
