#pragma once

namespace kvx {

/// Whether windows can be shown at all: a process started where no display is reachable (a
/// scheduler, a remote shell) has none, and the window toolkit would abort at start-up.
bool WindowDisplayAvailable();

/// Window mode gives up the console before its first window: on Windows the console window that
/// was opened for this program alone (a start from Explorer) closes, a console it shares (cmd)
/// stays with its owner. Nothing to give up elsewhere.
void LeaveConsole();

}  // namespace kvx
