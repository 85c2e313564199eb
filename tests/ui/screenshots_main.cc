// Pictures of the windows for the README: each window against the demo stand-ins, saved as PNG.
// Usage: kvx_ui_screenshots PROGRAM_DIR OUTPUT_DIR (PROGRAM_DIR holds Dane/dane.sqlite).
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <iostream>

#include "app/dm_glowny.h"
#include "ui/app_params_window.h"
#include "ui/export_dialog.h"
#include "ui/location_editor.h"
#include "ui/location_list_window.h"
#include "ui/main_window.h"
#include "ui/message_dialog.h"
#include "ui/waiting_window.h"
#include "ui/qt_translation.h"

namespace {

QString output_dir;

void Save(QWidget& window, const char* name) {
  const QString path = output_dir + QLatin1Char('/') + QString::fromUtf8(name) + ".png";
  if (!window.grab().save(path)) std::cerr << "cannot write " << path.toStdString() << "\n";
}

/// Saves the next modal window once it runs, then closes it. Looks again until it is there: a
/// window can take a while to become the active one (under Wine).
void SaveModal(const char* name) {
  auto* timer = new QTimer(qApp);
  timer->start(200);
  QObject::connect(timer, &QTimer::timeout, [timer, name] {
    QWidget* window = QApplication::activeModalWidget();
    if (!window || !window->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    Save(*window, name);
    window->close();
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kvx_ui_screenshots PROGRAM_DIR OUTPUT_DIR\n";
    return 2;
  }
  QApplication application(argc, argv);
  kvx::UstawJezykPolski();
  output_dir = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(output_dir);
  // The pictures must not depend on what this user's windows remembered.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, output_dir + "/.ustawienia");

  kvx::SystemClock clock;
  kvx::TdmGlowny dm(kvx::AppPaths{argv[1]}, clock);
  dm.ImportAllLocations();

  kvx::TfrmGlowny main_window(dm.IsConfigOpen(), &dm);
  main_window.show();
  Save(main_window, "okno_glowne");

  kvx::TfrmKonfiguracja list(dm, &main_window);
  list.show();
  QApplication::processEvents();
  Save(list, "lista_lokalizacji");

  kvx::PokazOknoOczekiwaniaZPaskiem(&list, QStringLiteral("Proszę czekać..."));
  kvx::UstawPostepOknaOczekiwania(2, 5);
  Save(*kvx::OknoOczekiwania(), "okno_oczekiwania");
  kvx::ZamknijOknoOczekiwania();

  const std::int64_t first_id = dm.Config().ReadLocations().at(0).ID;
  SaveModal("edytor_podglad");
  kvx::TfrmKonfigED(dm, &list).Podglad(first_id);
  SaveModal("edytor_edycja");
  kvx::TfrmKonfigED(dm, &list).Edytuj(first_id);

  SaveModal("parametry_aplikacji");
  kvx::TfrmKonfiguracjaApp(dm, &list).Uruchom();
  SaveModal("eksport_daty");
  kvx::TfrmDialogEksport(clock.Now(), &list).Uruchom(kvx::TfrmDialogEksport::Daty);
  SaveModal("eksport_ceny");
  kvx::TfrmDialogEksport(clock.Now(), &list).Uruchom(kvx::TfrmDialogEksport::Ceny);

  SaveModal("komunikat");
  kvx::OknoDlgKomunikat(
      "Podczas eksportu wystąpiły błędy, szczegóły znajdują się w pliku z logiem błędów.",
      kvx::TypOknaDlg::Informacja, {kvx::PrzyciskDlg::OK}, 0, 0);
  return 0;
}
