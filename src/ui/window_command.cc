#include "ui/window_command.h"

#include <QApplication>
#include <exception>

#include "ui/background_work.h"
#include "ui/message_dialog.h"

namespace kvx {

void PokazBladOgolny(const QString& message) {
  QString shown = message;
  if (!shown.isEmpty() && shown.back() > QLatin1Char('.')) shown += QLatin1Char('.');
  PokazBlad(shown.toStdString());
}

void WykonajPolecenie(const std::function<void()>& command) {
  // The data module and the FTP client serve one operation at a time.
  if (PracaWToku()) {
    QApplication::beep();
    return;
  }
  try {
    command();
  } catch (const std::exception& error) {
    PokazBladOgolny(QString::fromUtf8(error.what()));
  }
  WykonajOdlozone();
}

}  // namespace kvx
