#pragma once
#include <cstddef>
#include <functional>

namespace kvx {

/// Runs job(0, w) … job(count - 1, w), each exactly once, on up to `workers` threads of its own,
/// taking the jobs in index order as threads become free; w (from 0) names the thread, so a job may
/// use what that thread alone holds. With one worker (or one job) they run in order on the calling
/// thread, as worker 0. Returns once every started job has ended. The first error a job raises
/// stops the handing out of further jobs and is raised again here after the others have ended.
void RunOnWorkers(std::size_t count, int workers,
                  const std::function<void(std::size_t job, int worker)>& job);

}  // namespace kvx
