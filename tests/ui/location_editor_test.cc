/*
 * Qt widget tests of the location editor in its add, edit and view modes, run under the WindowTest
 * fixture with local FTP and SFTP servers where a connection is needed. Each test sets up the
 * window interaction with OnModal, runs Dodaj, Edytuj or Podglad, then checks the stored
 * configuration row and the message-dialog history the seam keeps. The helpers find widgets by
 * object name and type text key by key into the focused widget, so input filters and the bar-code
 * capture see real key events.
 */
#include "ui/location_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <fstream>

#include "export/ftp_delivery.h"
#include "export/ssh_host_key.h"
#include "support/ftp_server.h"
#include "support/sftp_server.h"
#include "support/test_files.h"
#include "ui/text_input_rules.h"
#include "ui_test_support.h"

namespace kvx::test {
namespace {

// Null when the window has no push button of that name.
QPushButton* Button(const QWidget& window, const char* name) {
  return window.findChild<QPushButton*>(QString::fromUtf8(name));
}

// The transport list, found by its object name; null when the window has none.
QComboBox* TransportList(const QWidget& window) {
  return window.findChild<QComboBox*>(QStringLiteral("cmbFTP_PROTOKOL"));
}

/// Types text character by character into whatever has the focus at the time, as a keyboard does.
void Type(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A character outside the basic plane is a surrogate pair of two UTF-16 units, sent as one key
    // event, and the loop then skips its second half.
    const qsizetype length = text.at(i).isHighSurrogate() ? 2 : 1;
    const QString character = text.mid(i, length);
    i += length - 1;
    // Characters below 0x80 go as key clicks with their code; any other goes as an unknown key
    // carrying the text, since Qt has no key code for it.
    if (character.at(0).unicode() < 0x80)
      QTest::keyClick(QApplication::focusWidget(), character.at(0).toLatin1());
    else
      QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, character,
                          Qt::NoModifier);
  }
}

class LocationEditorTest : public WindowTest {
 protected:
  // A minimal row in the data module's configuration; the returned id is what edit and view modes
  // open.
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
  // Untouched fields keep their add-mode values: BAZA empty, passive mode on, sending off.
  EXPECT_EQ(stored->BAZA, "");
  EXPECT_TRUE(stored->FTP_CZY_TRYB_PASYWNY);
  EXPECT_FALSE(stored->FTP_CZY_WYSYLAC);
}

TEST_F(LocationEditorTest, EscInEditModeDiscardsTheChanges) {
  const std::int64_t id = AddRow();
  OnModal<TfrmKonfigED>([](TfrmKonfigED& editor) {
    editor.Pole("NAZWA_PS")->setFocus();
    QTest::keyClicks(editor.Pole("NAZWA_PS"), QStringLiteral(" nowy"));
    // Escape pressed inside a field still cancels the dialog, so Edytuj returns false and the name
    // keeps its old value.
    QTest::keyClick(editor.Pole("NAZWA_PS"), Qt::Key_Escape);
  });
  TfrmKonfigED editor(*dm_, nullptr);
  EXPECT_FALSE(editor.Edytuj(id));
  EXPECT_EQ(dm_->Config().ReadLocation(id)->NAZWA_PS, "Sklep");
}

TEST_F(LocationEditorTest, LongValuesOpenAtTheirStart) {
  ExportLocation location = *dm_->Config().ReadLocation(AddRow());
  // The value is 213 characters long: 13 for the path prefix plus 200.
  location.KATALOG_DOCELOWY = "/srv/eksport/" + std::string(200, 'k');
  dm_->Config().UpdateLocation(location);
  OnModal<TfrmKonfigED>([](TfrmKonfigED& editor) {
    EXPECT_EQ(editor.Pole("KATALOG_DOCELOWY")->cursorPosition(), 0);
    editor.reject();
  });
  TfrmKonfigED(*dm_, nullptr).Edytuj(location.ID);
}

TEST_F(LocationEditorTest, ViewModeChangesNothingAndOffersOnlyZamknij) {
  const std::int64_t id = AddRow();
  bool checked = false;
  OnModal<TfrmKonfigED>([&checked](TfrmKonfigED& editor) {
    // Only line edits whose names start with dbed are data fields, so only those are required to
    // be read-only.
    for (QLineEdit* edit : editor.findChildren<QLineEdit*>(Qt::FindChildrenRecursively)) {
      if (edit->objectName().startsWith(QLatin1String("dbed"))) {
        EXPECT_TRUE(edit->isReadOnly()) << edit->objectName().toStdString();
      }
    }
    for (QCheckBox* box : editor.findChildren<QCheckBox*>()) EXPECT_FALSE(box->isEnabled());
    ASSERT_NE(TransportList(editor), nullptr);
    EXPECT_FALSE(TransportList(editor)->isEnabled());
    EXPECT_FALSE(Button(editor, "btnOk")->isVisible());
    EXPECT_EQ(Button(editor, "btnAnuluj")->text(), QStringLiteral("&Zamknij"));
    EXPECT_FALSE(Button(editor, "btnPobierzParametry")->isEnabled());
    // Both connection tests stay usable in view mode because they change nothing stored.
    EXPECT_TRUE(Button(editor, "btnTestPolaczenia")->isEnabled());
    EXPECT_TRUE(Button(editor, "btnTestFtp")->isEnabled());
    EXPECT_EQ(editor.Pole("NAZWA_PS")->text(), QStringLiteral("Sklep"));
    checked = true;
    QTest::mouseClick(Button(editor, "btnAnuluj"), Qt::LeftButton);
  });
  TfrmKonfigED editor(*dm_, nullptr);
  editor.Podglad(id);
  EXPECT_TRUE(checked);
  // An id with no row makes view mode throw instead of opening an empty window.
  EXPECT_THROW(TfrmKonfigED(*dm_, nullptr).Podglad(id + 100), std::runtime_error);
}

TEST_F(LocationEditorTest, ConnectionTestsAndImportReportThroughTheMessageDialog) {
  FtpServer ftp;
  // A port nothing listens on, for the case where the connection is refused.
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
  // A failure the user meets often is put in Polish, the client's own text after it.
  const struct {
    const char* name;
    std::string host;
    const char* password;
    TypOknaDlg type;
    const char* text_start;
  } cases[] = {
      {"account that logs in", ftp.host(), "tajne", TypOknaDlg::Informacja, "Połączenie udane"},
      {"wrong password", ftp.host(), "zle", TypOknaDlg::Blad,
       "Nieudana próba połączenia: Serwer odrzucił logowanie (sprawdź użytkownika i hasło). "
       "Access denied"},
      {"nothing listens", closed, "tajne", TypOknaDlg::Blad,
       "Nieudana próba połączenia: Nie można połączyć się z serwerem (serwer wyłączony, zły port "
       "lub zapora sieciowa). Failed to connect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OknoDlgTestSeam::Reset();
    OknoDlgTestSeam::SetInteraction([](TfrmOknoDlg&) {});
    OnModal<TfrmKonfigED>([&](TfrmKonfigED& editor) {
      editor.Pole("FTP_HOST")->setText(QString::fromStdString(c.host));
      editor.Pole("FTP_UZYTKOWNIK")->setText(QString::fromStdString(ftp.user()));
      editor.Pole("FTP_HASLO")->setText(QString::fromUtf8(c.password));
      QTest::mouseClick(Button(editor, "btnTestFtp"), Qt::LeftButton);
      // Without a server the import asks nothing and only warns.
      QTest::mouseClick(Button(editor, "btnPobierzParametry"), Qt::LeftButton);
      editor.reject();
    });
    std::int64_t id = 0;
    TfrmKonfigED editor(*dm_, nullptr);
    // Cancelling leaves no new row; the check after the loop shows all three cases stored nothing.
    EXPECT_FALSE(editor.Dodaj(id));
    const auto& shown = OknoDlgTestSeam::History();
    // Exactly two messages: the connection result first, then the import warning.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].type, c.type);
    // Only the start is compared, since the client's own text follows it.
    EXPECT_TRUE(shown[0].text.startsWith(QString::fromUtf8(c.text_start)))
        << shown[0].text.toStdString();

    EXPECT_EQ(shown[1].type, TypOknaDlg::Ostrzezenie);
    EXPECT_EQ(shown[1].text, QStringLiteral("Uzupełnij parametry połączenia do bazy Tervo."));
  }
  EXPECT_TRUE(dm_->Config().ReadLocations().empty());
}

// The transport lives in FTP_PROTOKOL, which the import leaves alone; the list shows the stored
// word by its name and saves the choice. A word the list does not know is kept as it is.
TEST_F(LocationEditorTest, TheTransportIsChosenFromAList) {
  // The list shows four names in a fixed order, starts on FTP in add mode, and the choice SFTP is
  // saved as the word "SFTP".
  OnModal<TfrmKonfigED>([](TfrmKonfigED& editor) {
    QComboBox* list = TransportList(editor);
    ASSERT_NE(list, nullptr);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) shown << list->itemText(i);
    EXPECT_EQ(shown, (QStringList{"FTP", "FTPS", "FTPS (implicit)", "SFTP"}));
    EXPECT_EQ(list->currentText(), QStringLiteral("FTP"));
    list->setCurrentIndex(list->findText(QStringLiteral("SFTP")));
    QTest::mouseClick(Button(editor, "btnOk"), Qt::LeftButton);
  });
  std::int64_t added = 0;
  ASSERT_TRUE(TfrmKonfigED(*dm_, nullptr).Dodaj(added));
  EXPECT_EQ(dm_->Config().ReadLocation(added)->FTP_PROTOKOL, "SFTP");

  // A stored word shows by its list name; an unknown word shows as no selection, and saving with
  // OK keeps it as stored.
  const struct {
    const char* stored;
    const char* shown;
  } rows[] = {{"FTPS_IMPLICIT", "FTPS (implicit)"}, {"SFTP", "SFTP"}, {"INNY", ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    ExportLocation location = *dm_->Config().ReadLocation(AddRow());
    location.FTP_PROTOKOL = row.stored;
    dm_->Config().UpdateLocation(location);
    OnModal<TfrmKonfigED>([&row](TfrmKonfigED& editor) {
      EXPECT_EQ(TransportList(editor)->currentText(), QString::fromUtf8(row.shown));
      QTest::mouseClick(Button(editor, "btnOk"), Qt::LeftButton);
    });
    ASSERT_TRUE(TfrmKonfigED(*dm_, nullptr).Edytuj(location.ID));
    EXPECT_EQ(dm_->Config().ReadLocation(location.ID)->FTP_PROTOKOL, row.stored);
  }
}

// SFTP is set up from the window: the FTP test shows a new or changed server key and stores it
// only when told to; deliveries then take exactly what the file holds.
TEST_F(LocationEditorTest, TheFtpTestAsksBeforeStoringAnSshKey) {
  SftpServer server;
  SftpServer impostor;
  // Known-hosts entries for a non-default port are written as the bracketed address and port.
  const std::string name = "[127.0.0.1]:" + std::to_string(server.port());
  const auto key_of = [](const std::string& line) {
    return SshHostKey::FromBase64(line.substr(line.rfind(' ') + 1));
  };
  const std::string new_line = server.KnownHostsLine();
  // The impostor's key type and key under the real server's name, standing for a changed key.
  const std::string old_line = name + impostor.KnownHostsLine().substr(
                                          impostor.KnownHostsLine().find(' '));
  const auto known_hosts = dir_.path() / "Dane" / "known_hosts";
  // A new key is stored only on Tak; with a changed key Nie keeps the old line and Tak replaces
  // it; delivery works only when the file ends up holding the real server's key.
  const struct {
    const char* name;
    bool changed;
    int answer;
    std::string after;
    bool delivered;
  } cases[] = {
      {"new key, Tak", false, kWynikTak, new_line + "\n", true},
      {"new key, Nie", false, kWynikNie, "", false},
      {"changed key, Nie", true, kWynikNie, old_line + "\n", false},
      {"changed key, Tak", true, kWynikTak, new_line + "\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts with no file, or with the impostor's line for the changed-key rows.
    std::filesystem::remove(known_hosts);
    if (c.changed) std::ofstream(known_hosts) << old_line << "\n";
    OknoDlgTestSeam::Reset();
    // The answer given to the host-key question.
    OknoDlgTestSeam::QueueAnswer(c.answer);
    OknoDlgTestSeam::SetInteraction([](TfrmOknoDlg&) {});
    OnModal<TfrmKonfigED>([&server](TfrmKonfigED& editor) {
      // The ERP's bare host, made SFTP by the list.
      editor.Pole("FTP_HOST")->setText(QStringLiteral("127.0.0.1:%1").arg(server.port()));
      editor.Pole("FTP_UZYTKOWNIK")->setText(QString::fromStdString(server.user()));
      editor.Pole("FTP_HASLO")->setText(QString::fromStdString(server.password()));
      QComboBox* list = TransportList(editor);
      list->setCurrentIndex(list->findText(QStringLiteral("SFTP")));
      QTest::mouseClick(Button(editor, "btnTestFtp"), Qt::LeftButton);
      editor.reject();
    });
    std::int64_t id = 0;
    TfrmKonfigED(*dm_, nullptr).Dodaj(id);

    const auto& shown = OknoDlgTestSeam::History();
    ASSERT_EQ(shown.size(), 2u);
    // A changed key is a warning, a new one a confirmation; both offer Tak and Nie.
    EXPECT_EQ(shown[0].type, c.changed ? TypOknaDlg::Ostrzezenie : TypOknaDlg::Potwierdzenie);
    EXPECT_EQ(shown[0].buttons, (PrzyciskiDlg{PrzyciskDlg::Tak, PrzyciskDlg::Nie}));
    const std::string question = shown[0].text.toStdString();
    // The question names the key type and the new fingerprint, and the old fingerprint only when
    // the key changed.
    EXPECT_NE(question.find("ecdsa-sha2-nistp256"), std::string::npos) << question;
    EXPECT_NE(question.find(key_of(new_line).Fingerprint()), std::string::npos) << question;
    EXPECT_EQ(question.find(key_of(old_line).Fingerprint()) != std::string::npos, c.changed)
        << question;
    EXPECT_EQ(shown[1].type, c.delivered ? TypOknaDlg::Informacja : TypOknaDlg::Blad);
    EXPECT_EQ(shown[1].text.startsWith(QStringLiteral("Połączenie udane")), c.delivered)
        << shown[1].text.toStdString();
    EXPECT_EQ(std::filesystem::exists(known_hosts) ? ReadFileBytes(known_hosts) : "", c.after);

    ScopedTempDir export_dir;
    std::ofstream(export_dir.path() / "a.xml") << "a";
    // A real delivery afterwards reads the same known_hosts file, so it fails exactly when the
    // real key was not stored.
    const DeliveryResult delivery =
        DeliverFiles(dm_->Ftp(), {"a.xml"}, export_dir.path(),
                     {server.host(), server.user(), server.password(), "", true}, clock_);
    EXPECT_EQ(delivery.delivery_error, !c.delivered);
  }
}

// At signs are text in a field (logins, addresses) and start a bar-code capture only where no
// field takes text; characters the configuration file cannot hold are refused as they are typed,
// with a hint, so that the stored row is what the fields showed.
TEST_F(LocationEditorTest, FieldsKeepAtSignsAndRefuseWhatWindows1250CannotHold) {
  // At signs stay in the login and password; Polish letters fit Windows-1250 and are kept; ø and
  // everything after M1 are refused, the hint naming the last refused character; the last row
  // types with the focus on a check box, so the at sign starts a bar-code capture.
  const struct {
    const char* column;  // null: the focus is on the check box "Przenosić na FTP"
    const char* typed;
    const char* shown;
    const char* refused;  // the character the hint names, null: no hint
  } cases[] = {
      {"FTP_UZYTKOWNIK", "kvx@sklep.pl", "kvx@sklep.pl", nullptr},
      {"FTP_HASLO", "ab@cd", "ab@cd", nullptr},
      {"NAZWA_PS", "Łódź, żółć? Ąę", "Łódź, żółć? Ąę", nullptr},
      {"LOKALIZACJA_PS", "Nørre", "Nrre", "ø"},
      {"LISTA_MAGAZYNOW", "M1Ж✓😀", "M1", "😀"},
      {nullptr, "@590123", nullptr, nullptr},
  };
  OnModal<TfrmKonfigED>([&cases](TfrmKonfigED& editor) {
    // Pressing OK in a destructor closes the dialog even when an ASSERT leaves the lambda early,
    // so Dodaj does not wait forever.
    struct Close {
      QDialog& dialog;
      ~Close() { QTest::mouseClick(Button(dialog, "btnOk"), Qt::LeftButton); }
    } close{editor};
    // The window must be active for key events sent to the focused widget to arrive.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.typed);
      // Hiding the tooltip first keeps one row's hint from being read as the next row's.
      QToolTip::hideText();
      QWidget* target = c.column ? static_cast<QWidget*>(editor.Pole(c.column))
                                 : editor.findChild<QCheckBox*>("chbFTP_CZY_WYSYLAC");
      target->setFocus();
      Type(QString::fromUtf8(c.typed));
      if (!c.column) {
        // The typed code went to the catcher; the fields are as they were.
        auto* catcher = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(catcher, nullptr);
        EXPECT_EQ(catcher->objectName(), QStringLiteral("edKwaszenieKoduKreskowego"));
        // The capture keeps the code without its leading at sign.
        EXPECT_EQ(catcher->text(), QStringLiteral("590123"));
        continue;
      }
      EXPECT_EQ(editor.Pole(c.column)->text(), QString::fromUtf8(c.shown));
      // No tooltip must show when nothing was refused; a refusal shows the hint built for that
      // character.
      EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(),
                c.refused ? PodpowiedzZnakuSpozaCp1250(QString::fromUtf8(c.refused)) : QString());
    }
  });
  std::int64_t id = 0;
  ASSERT_TRUE(TfrmKonfigED(*dm_, nullptr).Dodaj(id));
  const ExportLocation stored = *dm_->Config().ReadLocation(id);
  EXPECT_EQ(stored.FTP_UZYTKOWNIK, "kvx@sklep.pl");
  EXPECT_EQ(stored.FTP_HASLO, "ab@cd");
  EXPECT_EQ(stored.NAZWA_PS, "Łódź, żółć? Ąę");
  EXPECT_EQ(stored.LOKALIZACJA_PS, "Nrre");
  EXPECT_EQ(stored.LISTA_MAGAZYNOW, "M1");
  // The bar-code row typed nothing into the check box, so sending stays off.
  EXPECT_FALSE(stored.FTP_CZY_WYSYLAC);
}

}  // namespace
}  // namespace kvx::test
