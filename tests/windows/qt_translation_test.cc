#include "ui/qt_translation.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace kvx {
namespace {

// qt.conf beside the program names translations\ as Qt's translations directory, wherever the
// program is installed.
TEST(QtTranslation, QtsOwnTextsArePolishFromBesideTheProgram) {
  UstawJezykPolski();
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "Anuluj");
  EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo").toStdString(), "&Cofnij");
}

}  // namespace
}  // namespace kvx
