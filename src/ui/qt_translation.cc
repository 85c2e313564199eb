/*
 * Makes Polish the default locale, then loads the Polish qtbase translation from the program's
 * translations folder or, failing that, Qt's own directory, and installs the first that loads; a
 * translator that loads nothing is deleted.
 */
#include "ui/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace kvx {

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

}  // namespace kvx
