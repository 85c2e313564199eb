#include "ui/location_editor.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "support/ftp_server.h"
#include "ui_test_support.h"

namespace kvx::test {
namespace {

QPushButton* Button(const QWidget& window, const char* name) {
  return window.findChild<QPushButton*>(QString::fromUtf8(name));
}

class LocationEditorTest : public WindowTest {
 protected:
  std::int64_t AddRow() {
    ExportLocation location;
    location.SERWER = "SRV1";
    location.BAZA = "ERP1";
    location.ID_PS = "0001";
    location.NAZWA_PS = "Sklep";
    return dm_->Config().InsertLocation(location);
  }
};

TEST_F(LocationEditorTest, AddModeStoresWhatIsTypedCutToTheFieldLengths) {
  const struct {
    const char* column;
    int length;
  } fields[] = {{"ID_PS", 20}, {"ID_PS_PAYBACK", 8}, {"NAZWA_PS", 50}, {"SERWER", 200}};
  OnModal<TfrmKonfigED>([&fields](TfrmKonfigED& editor) {
    for (const auto& field : fields) {
      SCOPED_TRACE(field.column);
      QTest::keyClicks(editor.Pole(field.column), QString(field.length + 1, QLatin1Char('x')));
      EXPECT_EQ(editor.Pole(field.column)->text().size(), field.length);
    }
    QTest::mouseClick(Button(editor, "btnOk"), Qt::LeftButton);
  });
  TfrmKonfigED editor(*dm_, nullptr);
  std::int64_t id = 0;
  ASSERT_TRUE(editor.Dodaj(id));

  const auto stored = dm_->Config().ReadLocation(id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->ID_PS, std::string(20, 'x'));
  EXPECT_EQ(stored->NAZWA_PS, std::string(50, 'x'));
  EXPECT_EQ(stored->BAZA, "");
  EXPECT_TRUE(stored->FTP_CZY_TRYB_PASYWNY);
  EXPECT_FALSE(stored->FTP_CZY_WYSYLAC);
}

TEST_F(LocationEditorTest, EscInEditModeDiscardsTheChanges) {
  const std::int64_t id = AddRow();
  OnModal<TfrmKonfigED>([](TfrmKonfigED& editor) {
    editor.Pole("NAZWA_PS")->setFocus();
    QTest::keyClicks(editor.Pole("NAZWA_PS"), QStringLiteral(" nowy"));
    QTest::keyClick(editor.Pole("NAZWA_PS"), Qt::Key_Escape);
  });
  TfrmKonfigED editor(*dm_, nullptr);
  EXPECT_FALSE(editor.Edytuj(id));
  EXPECT_EQ(dm_->Config().ReadLocation(id)->NAZWA_PS, "Sklep");
}

TEST_F(LocationEditorTest, ViewModeChangesNothingAndOffersOnlyZamknij) {
  const std::int64_t id = AddRow();
  bool checked = false;
  OnModal<TfrmKonfigED>([&checked](TfrmKonfigED& editor) {
    for (QLineEdit* edit : editor.findChildren<QLineEdit*>(Qt::FindChildrenRecursively)) {
      if (edit->objectName().startsWith(QLatin1String("dbed"))) {
        EXPECT_TRUE(edit->isReadOnly()) << edit->objectName().toStdString();
      }
    }
    for (QCheckBox* box : editor.findChildren<QCheckBox*>()) EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(Button(editor, "btnOk")->isVisible());
    EXPECT_EQ(Button(editor, "btnAnuluj")->text(), QStringLiteral("&Zamknij"));
    EXPECT_FALSE(Button(editor, "btnPobierzParametry")->isEnabled());
    EXPECT_TRUE(Button(editor, "btnTestPolaczenia")->isEnabled());
    EXPECT_TRUE(Button(editor, "btnTestFtp")->isEnabled());
    EXPECT_EQ(editor.Pole("NAZWA_PS")->text(), QStringLiteral("Sklep"));
    checked = true;
    QTest::mouseClick(Button(editor, "btnAnuluj"), Qt::LeftButton);
  });
  TfrmKonfigED editor(*dm_, nullptr);
  editor.Podglad(id);
  EXPECT_TRUE(checked);
  EXPECT_THROW(TfrmKonfigED(*dm_, nullptr).Podglad(id + 100), std::runtime_error);
}

TEST_F(LocationEditorTest, ConnectionTestsAndImportReportThroughTheMessageDialog) {
  FtpServer ftp;
  const struct {
    const char* name;
    const char* password;
    TypOknaDlg type;
    const char* text_start;
  } cases[] = {
      {"account that logs in", "tajne", TypOknaDlg::Informacja, "Połączenie udane"},
      {"wrong password", "zle", TypOknaDlg::Blad, "Nieudana próba połączenia: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OknoDlgTestSeam::Reset();
    OknoDlgTestSeam::SetInteraction([](TfrmOknoDlg&) {});
    OnModal<TfrmKonfigED>([&](TfrmKonfigED& editor) {
      editor.Pole("FTP_HOST")->setText(QString::fromStdString(ftp.host()));
      editor.Pole("FTP_UZYTKOWNIK")->setText(QString::fromStdString(ftp.user()));
      editor.Pole("FTP_HASLO")->setText(QString::fromUtf8(c.password));
      QTest::mouseClick(Button(editor, "btnTestFtp"), Qt::LeftButton);
      // Without a server the import asks nothing and only warns.
      QTest::mouseClick(Button(editor, "btnPobierzParametry"), Qt::LeftButton);
      editor.reject();
    });
    std::int64_t id = 0;
    TfrmKonfigED editor(*dm_, nullptr);
    EXPECT_FALSE(editor.Dodaj(id));
    const auto& shown = OknoDlgTestSeam::History();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].type, c.type);
    EXPECT_TRUE(shown[0].text.startsWith(QString::fromUtf8(c.text_start)))
        << shown[0].text.toStdString();
    EXPECT_EQ(shown[1].type, TypOknaDlg::Ostrzezenie);
    EXPECT_EQ(shown[1].text, QStringLiteral("Uzupełnij parametry połączenia do bazy Tervo."));
  }
  EXPECT_TRUE(dm_->Config().ReadLocations().empty());
}

TEST_F(LocationEditorTest, AtSignGoesToTheBarCodeCatcher) {
  OnModal<TfrmKonfigED>([](TfrmKonfigED& editor) {
    // Closed once the checks are done, also when one of them fails.
    struct Close {
      QDialog& dialog;
      ~Close() { dialog.reject(); }
    } close{editor};
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    editor.Pole("NAZWA_PS")->setFocus();
    QTest::keyClicks(editor.Pole("NAZWA_PS"), QStringLiteral("ab@"));
    auto* catcher = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(catcher, nullptr);
    EXPECT_EQ(catcher->objectName(), QStringLiteral("edKwaszenieKoduKreskowego"));
    QTest::keyClicks(catcher, QStringLiteral("590123"));
    EXPECT_EQ(catcher->text(), QStringLiteral("590123"));
    EXPECT_EQ(editor.Pole("NAZWA_PS")->text(), QStringLiteral("ab"));
  });
  std::int64_t id = 0;
  TfrmKonfigED(*dm_, nullptr).Dodaj(id);
}

}  // namespace
}  // namespace kvx::test
