/*
 * Qt widget tests of the shared base form and the windows built on it, run under the WindowTest
 * fixture with its data module, clock and message-dialog seam. Callbacks passed to OnModal act
 * inside a modal window, so they are set up before the call that opens it and, for nested windows,
 * inside the outer window's callback. Cases are tables walked in a loop under SCOPED_TRACE so a
 * failure names its row.
 */
#include "ui/base_form.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "ui/app_params_window.h"
#include "ui/app_title.h"
#include "ui/controls/data_grid.h"
#include "ui/export_dialog.h"
#include "ui/location_editor.h"
#include "ui/location_list_window.h"
#include "ui/main_window.h"
#include "ui/registry.h"
#include "ui/window_command.h"
#include "ui_test_support.h"

namespace kvx::test {
namespace {

/// A base-form window with a grid and buttons named like those the base gives pictures to or hides.
class SampleWindow : public TfrmWzorFormyBazowy {
 public:
  // The buttons and grid are made before UtworzBazowo and the rights set before it too, so the
  // base setup finds them by name and hides or decorates them accordingly.
  SampleWindow(const QString& caption, bool rights) : TfrmWzorFormyBazowy("frmProbny", nullptr) {
    setWindowTitle(caption);
    for (const char* name : {"btnEdytujCokolwiek", "btnDodaj", "btnZamknij", "btnInny"}) {
      auto* button = new QPushButton(QString::fromUtf8(name), this);
      button->setObjectName(QString::fromUtf8(name));
    }
    grid = new TDataGrid(this);
    SetCzyPrawoModyfikacji(rights);
    UtworzBazowo();
  }
  // Parented to the window, which owns it; the font test reads its point size.
  TDataGrid* grid;
};

// Null when the window has no push button of that name.
QPushButton* Button(const QWidget& window, const char* name) {
  return window.findChild<QPushButton*>(QString::fromUtf8(name));
}

using BaseFormTest = WindowTest;

// A plain designed caption gets the title and a dash put in front; the other two rows show the
// title alone, so it never appears twice.
TEST_F(BaseFormTest, CaptionCarriesTheApplicationTitleOnce) {
  const QString title = QString::fromUtf8(kApplicationTitle);
  const struct {
    const char* designed;
    QString shown;
  } cases[] = {
      {"Konfiguracja", title + " - Konfiguracja"},
      {"TERVO kvx EXPORTER", title},
      {"", title},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.designed);
    SampleWindow window(QString::fromUtf8(c.designed), false);
    window.show();
    EXPECT_EQ(window.windowTitle(), c.shown);
    // The base form keeps Enter from acting as Tab unless a window asks for it.
    EXPECT_FALSE(window.EnterJakoTab());
  }
}

TEST_F(BaseFormTest, EditingButtonsHiddenWithoutModificationRights) {
  for (bool rights : {false, true}) {
    SCOPED_TRACE(rights ? "with rights" : "without rights");
    SampleWindow window(QStringLiteral("Okno"), rights);
    window.show();
    for (const char* name : {"btnEdytujCokolwiek", "btnDodaj"}) {
      QPushButton* button = Button(window, name);
      // The button is enabled and shown explicitly, so a hidden result proves the base keeps it
      // hidden without rights rather than hiding it once.
      button->setEnabled(true);
      button->show();
      EXPECT_EQ(button->isVisible(), rights) << name;
    }
    // Only buttons whose names the base knows get a picture: btnZamknij has one, btnInny none.
    EXPECT_FALSE(Button(window, "btnZamknij")->icon().isNull());
    EXPECT_TRUE(Button(window, "btnInny")->icon().isNull());
  }
}

TEST_F(BaseFormTest, GridFontSizeComesFromTheRegistryWithinSixToSixteen) {
  // Stored value and expected size: none gives the default 8, 12 is taken, while 20 and 5 lie
  // outside six to sixteen and fall back to 8.
  const struct {
    QVariant stored;
    int size;
  } cases[] = {{QVariant(), 8}, {12, 12}, {20, 8}, {5, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.toString().toStdString());
    // The registry value stays between rows, so the unset row removes it explicitly.
    if (c.stored.isValid()) {
      OtworzRejestr()->setValue(QStringLiteral("RejestrGridWielkoscCzcionki"), c.stored);
    } else {
      OtworzRejestr()->remove(QStringLiteral("RejestrGridWielkoscCzcionki"));
    }
    SampleWindow window(QStringLiteral("Okno"), false);
    EXPECT_EQ(window.grid->font().pointSize(), c.size);
  }
}

TEST_F(BaseFormTest, CtrlCCopiesTheEditTextOfTheCurrentGridCell) {
  ExportLocation location;
  location.SERWER = "SRV1";
  location.FTP_CZY_WYSYLAC = true;
  dm_->Config().InsertLocation(location);
  TfrmKonfiguracja window(*dm_, nullptr);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  TDataGrid* grid = window.Grid();
  grid->setFocus();
  // Column 0 holds the server text; column 8 copies a boolean as its edit text "true".
  const struct {
    int column;
    const char* copied;
  } cases[] = {{0, "SRV1"}, {8, "true"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    // Clearing first keeps text from the previous row from passing the check.
    QGuiApplication::clipboard()->clear();
    grid->setCurrentIndex(grid->model()->index(0, c.column));
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.copied));
  }
}

TEST_F(BaseFormTest, GeneralErrorDisplayEndsALetterOrDigitWithAFullStop) {
  // A full stop is added only after a final letter or digit, Polish letters included; text ending
  // in punctuation or a bracket is left as it is.
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Brak połączenia", "Brak połączenia."}, {"kod 42", "kod 42."}, {"Koniec.", "Koniec."},
      {"Błąd!", "Błąd!"},   {"(brak)", "(brak)"},  {"Łódź", "Łódź."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    OknoDlgTestSeam::Reset();
    // The empty interaction lets each message dialog be recorded in History without anything
    // pressed in it.
    OknoDlgTestSeam::SetInteraction([](TfrmOknoDlg&) {});
    // The exception escaping the command is caught by WykonajPolecenie and shown as exactly one
    // error dialog.
    WykonajPolecenie([&c] { throw std::runtime_error(c.message); });
    ASSERT_EQ(OknoDlgTestSeam::History().size(), 1u);
    EXPECT_EQ(OknoDlgTestSeam::History()[0].text, QString::fromUtf8(c.shown));
    EXPECT_EQ(OknoDlgTestSeam::History()[0].type, TypOknaDlg::Blad);
  }
}

TEST_F(BaseFormTest, ExportDialogStartsOnTodayAndShowsOneGroupPerMode) {
  int date_height = 0;
  int price_height = 0;
  // Both modes are run to compare heights: only the date mode shows the start date, so it must
  // come out taller.
  const struct {
    TfrmDialogEksport::Tryb mode;
    int* height;
  } cases[] = {{TfrmDialogEksport::Daty, &date_height}, {TfrmDialogEksport::Ceny, &price_height}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    OnModal<TfrmDialogEksport>([&c](TfrmDialogEksport& dialog) {
      *c.height = dialog.height();
      EXPECT_EQ(dialog.width(), 225);
      EXPECT_EQ(dialog.findChild<QDateTimeEdit*>(QStringLiteral("dtpDataOd"))->isVisible(),
                c.mode == TfrmDialogEksport::Daty);
      QTest::mouseClick(Button(dialog, "btnOk"), Qt::LeftButton);
    });
    // Built from the fixture clock's now; in both modes the range covers that whole day, from
    // midnight to 23:59:59, and the whole-range option is off.
    TfrmDialogEksport dialog(clock_.Now(), nullptr);
    EXPECT_TRUE(dialog.Uruchom(c.mode));
    EXPECT_EQ(dialog.Od(), MakeLocalTime(2026, 3, 10, 0, 0, 0));
    EXPECT_EQ(dialog.Do(), MakeLocalTime(2026, 3, 10, 23, 59, 59));
    EXPECT_FALSE(dialog.Calosciowy());
  }
  EXPECT_GT(date_height, price_height);

  // Escape cancels the dialog, so Uruchom returns false.
  OnModal<TfrmDialogEksport>([](TfrmDialogEksport& dialog) {
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  TfrmDialogEksport dialog(clock_.Now(), nullptr);
  EXPECT_FALSE(dialog.Uruchom(TfrmDialogEksport::Ceny));
}

// The toolkit speaks Polish in its own texts and dates, whatever the machine's locale.
TEST_F(BaseFormTest, ToolkitTextsAndDatesArePolish) {
  // The button box and the line-edit menu are Qt's own widgets, so these checks show Polish
  // translations are installed for the toolkit's texts.
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Anuluj"));
  QLineEdit edit;
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList entries;
  // Menu texts carry their shortcut after a tab; only the part before it is compared.
  for (const QAction* action : menu->actions()) entries << action->text().section('\t', 0, 0);
  EXPECT_TRUE(entries.contains(QStringLiteral("&Wklej"))) << entries.join('|').toStdString();

  OnModal<TfrmDialogEksport>([](TfrmDialogEksport& dialog) {
    auto* start = dialog.findChild<QDateTimeEdit*>(QStringLiteral("dtpDataOd"));
    EXPECT_EQ(start->text(), QStringLiteral("13.12.2026"));
    auto* month =
        start->calendarWidget()->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->text(), QStringLiteral("grudzień"));
    dialog.reject();
  });
  TfrmDialogEksport dialog(MakeLocalTime(2026, 12, 13, 10, 0, 0), nullptr);
  dialog.Uruchom(TfrmDialogEksport::Daty);
}

// Enter presses the focused button as Space does, in the main window and in the base windows.
TEST_F(BaseFormTest, EnterPressesTheFocusedButton) {
  // The main window opens the list and the list opens the editor; the editor's callback is set up
  // inside the list's, once the list is open.
  TfrmGlowny main(true, dm_.get());
  main.show();
  bool list_opened = false;
  bool editor_opened = false;
  OnModal<TfrmKonfiguracja>([&](TfrmKonfiguracja& list) {
    list_opened = true;
    OnModal<TfrmKonfigED>([&](TfrmKonfigED& editor) {
      editor_opened = true;
      QPushButton* cancel = Button(editor, "btnAnuluj");
      cancel->setFocus();
      QTest::keyClick(cancel, Qt::Key_Return);
    });
    QPushButton* add = Button(list, "btnNowy");
    add->setFocus();
    QTest::keyClick(add, Qt::Key_Return);
    list.reject();
  });
  QPushButton* configuration = Button(main, "btnKonfiguracja");
  configuration->setFocus();
  // Key_Enter is the keypad key while the nested windows get Key_Return, so both keys are covered.
  QTest::keyClick(configuration, Qt::Key_Enter);
  EXPECT_TRUE(list_opened);
  EXPECT_TRUE(editor_opened);
  // Had Enter on Anuluj saved instead, the new row would appear here.
  EXPECT_TRUE(dm_->Config().ReadLocations().empty()) << "Enter on Anuluj cancels";
}

TEST_F(BaseFormTest, ParameterValueChangesAfterADoubleClick) {
  OnModal<TfrmKonfiguracjaApp>([](TfrmKonfiguracjaApp& window) {
    auto* grid = window.findChild<TDataGrid*>(QStringLiteral("dbgListaParametrow"));
    auto* button = Button(window, "btnZmienWartosc");
    auto* value = window.findChild<QLineEdit*>(QStringLiteral("dbedWartoscParametru"));
    EXPECT_FALSE(button->isEnabled());
    ASSERT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(),
              QStringLiteral("Adres webservice DRAVO"));
    // A single click selects the row before the double click opens its value for editing.
    const QPoint cell = grid->visualRect(grid->model()->index(0, 0)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
    ASSERT_TRUE(button->isEnabled());
    // A cursor at 0 shows a long address from its beginning instead of its end.
    EXPECT_EQ(value->cursorPosition(), 0) << "a long address shows its beginning";
    value->selectAll();
    QTest::keyClicks(value, QStringLiteral("WYLACZ"));
    EXPECT_EQ(value->maxLength(), 255);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isEnabled());
    // After the change the value field is emptied and the button disabled until the next double
    // click.
    EXPECT_EQ(value->text(), QString());
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), QStringLiteral("WYLACZ"));
    window.accept();
  });
  TfrmKonfiguracjaApp window(*dm_, nullptr);
  window.Uruchom();
  EXPECT_EQ(dm_->Config().GetAppParameter(kDravoAddressParameter), "WYLACZ");
  const auto& shown = OknoDlgTestSeam::History();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, QStringLiteral("Wartość parametru zmienionna."));
  EXPECT_EQ(shown[0].caption, QString::fromUtf8(kApplicationTitle));

  // Switched off, "Eksport z DRAVO" shows nothing at all.
  TfrmKonfiguracja list(*dm_, nullptr);
  list.show();
  // With the address set to WYLACZ, the button adds no dialog and opens no waiting window.
  QTest::mouseClick(Button(list, "btnEksportDravo"), Qt::LeftButton);
  EXPECT_EQ(OknoDlgTestSeam::History().size(), 1u);
  EXPECT_EQ(OknoOczekiwania(), nullptr);
}

// The count of locations /AUTO exports at once is listed with its Polish name and takes only a
// number from 1 to 32: letters never reach the field, a number outside the range is not saved.
TEST_F(BaseFormTest, ParallelLocationsTakeOnlyANumberInTheirRange) {
  OnModal<TfrmKonfiguracjaApp>([](TfrmKonfiguracjaApp& window) {
    auto* grid = window.findChild<TDataGrid*>(QStringLiteral("dbgListaParametrow"));
    auto* button = Button(window, "btnZmienWartosc");
    auto* value = window.findChild<QLineEdit*>(QStringLiteral("dbedWartoscParametru"));
    EXPECT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->model()->index(1, 0).data().toString(),
              QStringLiteral("Liczba lokalizacji eksportowanych jednocześnie"));
    EXPECT_EQ(grid->model()->index(1, 1).data().toString(), QStringLiteral("1"));
    // A click then a double click on column 0 of the row, as in the previous test, loads the row's
    // value for editing.
    const auto open_row = [grid](int row) {
      const QPoint cell = grid->visualRect(grid->model()->index(row, 0)).center();
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
      QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
    };
    open_row(1);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(value->text(), QStringLiteral("1"));

    // Letters are dropped as typed, so x4b becomes 4; 40 and 0 appear but are refused on saving
    // with the range message; 321 stops at two digits and 32 is saved; 8 is saved last and is what
    // the configuration holds at the end.
    const struct {
      const char* typed;
      const char* shown;
      bool saved;
    } cases[] = {
        {"x4b", "4", true},  // letters refused as typed
        {"40", "40", false},
        {"0", "0", false},
        {"321", "32", true},  // a third digit is refused
        {"8", "8", true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.typed);
      // Each attempt must add exactly one message, success or range error, counted from here.
      const std::size_t before = OknoDlgTestSeam::History().size();
      open_row(1);
      value->selectAll();
      QTest::keyClick(value, Qt::Key_Delete);
      QTest::keyClicks(value, QString::fromUtf8(c.typed));
      EXPECT_EQ(value->text(), QString::fromUtf8(c.shown));
      QTest::mouseClick(button, Qt::LeftButton);
      // A refused value leaves the previous one in the grid, so saved is judged by whether the
      // grid now shows what was typed.
      EXPECT_EQ(grid->model()->index(1, 1).data().toString() == QString::fromUtf8(c.shown),
                c.saved);
      const auto& shown = OknoDlgTestSeam::History();
      EXPECT_EQ(shown.size(), before + 1);
      if (shown.size() == before + 1) {
        EXPECT_EQ(shown.back().text, c.saved ? QStringLiteral("Wartość parametru zmienionna.")
                                             : QStringLiteral("Wartość parametru musi być liczbą "
                                                              "od 1 do 32."));
      }
    }
    // The address beside it is text again.
    open_row(0);
    // Back on row 0 the 255-character text limit returns and letters pass again.
    EXPECT_EQ(value->maxLength(), 255);
    value->selectAll();
    QTest::keyClicks(value, QStringLiteral("http://x"));
    EXPECT_EQ(value->text(), QStringLiteral("http://x"));
    window.accept();
  });
  TfrmKonfiguracjaApp window(*dm_, nullptr);
  window.Uruchom();
  // The last saved row, 8, is what the configuration reports once the window is accepted.
  EXPECT_EQ(dm_->Config().ParallelLocations(), 8);
}

}  // namespace
}  // namespace kvx::test
