#pragma once

namespace kvx {

/// Makes a write beyond the process's file-size limit (POSIX `ulimit -f`) fail with an error, as on
/// a full disk, instead of ending the process with SIGXFSZ and leaving its temporary file behind.
/// Once per process; nothing to do on Windows, which has no such signal.
void FailWritesBeyondFileSizeLimit();

}  // namespace kvx
