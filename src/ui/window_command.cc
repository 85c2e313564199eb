#include "ui/window_command.h"

#include <QCoreApplication>
#include <exception>

#include "ui/message_dialog.h"

namespace kvx {

void PokazBladOgolny(const QString& message) {
  QString shown = message;
  if (!shown.isEmpty() && shown.back() > QLatin1Char('.')) shown += QLatin1Char('.');
  PokazBlad(shown.toStdString());
}

void WykonajPolecenie(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& error) {
    PokazBladOgolny(QString::fromUtf8(error.what()));
  }
}

std::function<void()> PrzetwarzajKomunikaty() {
  return [] { QCoreApplication::processEvents(); };
}

}  // namespace kvx
