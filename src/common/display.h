#pragma once

namespace kvx {

/// Whether windows can be shown at all: a process started where no display is reachable (a
/// scheduler, a remote shell) has none, and the window toolkit would abort at start-up.
bool WindowDisplayAvailable();

}  // namespace kvx
