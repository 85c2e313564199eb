#pragma once
#include <cstddef>
#include <functional>

namespace kvx {

/// Runs job(0) … job(count - 1), each exactly once, on up to `workers` threads of its own, taking
/// the jobs in index order as threads become free; with one worker (or one job) they run in order
/// on the calling thread. Returns once every started job has ended. The first error a job raises
/// stops the handing out of further jobs and is raised again here after the others have ended.
void RunOnWorkers(std::size_t count, int workers, const std::function<void(std::size_t)>& job);

}  // namespace kvx
