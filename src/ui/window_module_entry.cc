#include <type_traits>

#include "app/dm_glowny.h"
#include "app/window_module.h"
#include "ui/windowed_mode.h"

// The name is kWindowModeEntry: the executable looks the function up by it.
extern "C" int KvxTrybOkienkowy(const kvx::WindowModeStart& start) {
  if (!start.dm) {
    kvx::ShowSecondInstanceWarning(*start.argc, start.argv);
    return 0;
  }
  return kvx::RunWindowedMode(*start.argc, start.argv, start.dm->IsConfigOpen(),
                              start.dm->StartupError(), start.dm);
}

static_assert(std::is_same_v<decltype(KvxTrybOkienkowy), kvx::WindowModeEntry>);
