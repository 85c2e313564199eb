#include <windows.h>

#include "common/display.h"

namespace kvx {

// Every interactive Windows session has its desktop.
bool WindowDisplayAvailable() { return true; }

void LeaveConsole() { FreeConsole(); }

}  // namespace kvx
