/*
 * Runs the two windowed entry points, each inside its own QApplication, with the Polish
 * translation set before any dialog appears.
 */
#include "ui/windowed_mode.h"

#include <QApplication>
#include <QEventLoop>

#include "ui/main_window.h"
#include "ui/message_dialog.h"
#include "ui/qt_translation.h"

namespace kvx {

void SecondInstanceWarning() {
  OknoDlgKomunikat(
      "Aplikacja Tervo KVX Exporter aktywna.\r\nDopuszczalna tylko jedna instancja aplikacji.",
      TypOknaDlg::Ostrzezenie, {PrzyciskDlg::OK}, 0, 0);
}

void ShowSecondInstanceWarning(int& argc, char** argv) {
  // The application object lives only until the warning closes and this function returns.
  QApplication application(argc, argv);
  UstawJezykPolski();
  SecondInstanceWarning();
}

int RunWindowedSession(bool config_open, const std::string& startup_error, TdmGlowny* dm) {
  if (!startup_error.empty()) PokazBlad(startup_error);
  TfrmGlowny window(config_open, dm);
  // The run lasts exactly as long as the main window, whatever other windows do.
  QEventLoop loop;
  QObject::connect(&window, &TfrmGlowny::Zamkniete, &loop, &QEventLoop::quit);
  window.show();
  // The main window is destroyed when this scope ends, after the loop; 0 is returned whatever
  // happened.
  loop.exec();
  return 0;
}

int RunWindowedMode(int& argc, char** argv, bool config_open, const std::string& startup_error,
                    TdmGlowny* dm) {
  QApplication application(argc, argv);
  UstawJezykPolski();
  return RunWindowedSession(config_open, startup_error, dm);
}

}  // namespace kvx
