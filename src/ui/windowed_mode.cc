#include "ui/windowed_mode.h"

#include <QApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "ui/main_window.h"
#include "ui/message_dialog.h"

using namespace Qt::StringLiterals;

namespace kvx {

void SecondInstanceWarning() {
  OknoDlgKomunikat(
      "Aplikacja Tervo KVX Exporter aktywna.\r\nDopuszczalna tylko jedna instancja aplikacji.",
      TypOknaDlg::Ostrzezenie, {PrzyciskDlg::OK}, 0, 0);
}

void UstawJezykPolski() {
  const QLocale polish(QLocale::Polish, QLocale::Poland);
  QLocale::setDefault(polish);
  auto* translator = new QTranslator(QCoreApplication::instance());
  for (const QString& directory : {QCoreApplication::applicationDirPath() + u"/translations"_s,
                                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
    if (translator->load(polish, u"qtbase"_s, u"_"_s, directory)) {
      QCoreApplication::installTranslator(translator);
      return;
    }
  }
  delete translator;
}

void ShowSecondInstanceWarning(int& argc, char** argv) {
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
