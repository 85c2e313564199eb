#pragma once

namespace kvx {

/// Sets up standard output and standard error for the program's UTF-8 lines, once at start. On
/// Windows both go in binary mode (CR LF as written); a real console gets Unicode, so that Polish
/// letters show whatever its code page, and a file or pipe gets Windows-1250 bytes. On Linux the
/// streams stay as they are (the lines are already in the locale's encoding).
void PrepareStandardStreams();

}  // namespace kvx
