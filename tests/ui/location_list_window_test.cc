/*
 * Drives the location list window TfrmKonfiguracja through Qt Test and checks button states,
 * type-ahead search in its grid, hints, the current-row mark, the saved column layout, the column
 * dialog, the editor commands, deletion and the export commands. Each test seeds locations through
 * dm_->Config() before it builds the window, and the tests assert on the grid built from those
 * locations. Dialog answers are handed to OnModal before the click that opens the dialog. Messages
 * are read back from OknoDlgTestSeam::History() and the waiting window from OknoOczekiwania().
 * Export tests run against simulated SQL, ERP, FTP and report services and count the calls each
 * one receives.
 */
#include "ui/location_list_window.h"

#include <QDateTimeEdit>
#include <QAbstractButton>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QWindow>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "support/dravo_server.h"
#include "support/erp_simulation.h"
#include "support/ftp_server.h"
#include "support/tds_server.h"
#include "ui/app_title.h"
#include "ui/controls/column_dialog.h"
#include "ui/controls/data_grid.h"
#include "ui/controls/progress_bar.h"
#include "ui/export_dialog.h"
#include "ui/location_editor.h"
#include "ui_test_support.h"

namespace kvx::test {
namespace {

// Model column indexes used for cell positions. Column 8 holds a Boolean, which the search and
// hint tests treat differently from text cells.
constexpr int kSerwerColumn = 0;
constexpr int kFtpCzyWysylacColumn = 8;

// Looks the button up by object name. findChild returns null for an unknown name, so a misspelled
// name crashes the test at its first use instead of failing an expectation.
QPushButton* Button(const QWidget& window, const char* name) {
  return window.findChild<QPushButton*>(QString::fromUtf8(name));
}

/// Answers the export dialog with the given range (date mode) and "&Ok".
void AnswerRange(LocalTime start, LocalTime end) {
  // Both date edits are set before "&Ok" is clicked, because the click closes the dialog and ends
  // the handler.
  OnModal<TfrmDialogEksport>([start, end](TfrmDialogEksport& dialog) {
    auto to_qt = [](LocalTime t) {
      // Goes through the storage text because that is the only LocalTime-to-text route used here.
      // If the format string did not match that text, fromString would return an invalid
      // QDateTime.
      return QDateTime::fromString(QString::fromStdString(ToStorageText(t)),
                                   QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    dialog.findChild<QDateTimeEdit*>(QStringLiteral("dtpDataOd"))->setDateTime(to_qt(start));
    dialog.findChild<QDateTimeEdit*>(QStringLiteral("dtpDataDo"))->setDateTime(to_qt(end));
    QTest::mouseClick(Button(dialog, "btnOk"), Qt::LeftButton);
  });
}

class LocationListTest : public WindowTest {
 protected:
  // One imported flag drives both CZY_PS_Z_TERVO and FTP_CZY_WYSYLAC, so a row is either imported
  // and sent by FTP or neither. Every row lands in database ERP1.
  std::int64_t Add(const std::string& server, const std::string& id_ps, bool imported = false) {
    ExportLocation location;
    location.SERWER = server;
    location.BAZA = "ERP1";
    location.ID_PS = id_ps;
    location.CZY_PS_Z_TERVO = imported;
    location.FTP_CZY_WYSYLAC = imported;
    return dm_->Config().InsertLocation(location);
  }
};

// The button groups in always and need_row are checked separately, first on an empty list and then
// on each of two rows.
TEST_F(LocationListTest, ButtonsFollowTheTableAndTheCurrentRow) {
  const char* always[] = {"btnEksportujCeny", "btnEksportujPayback", "btnEksportDravo",
                          "btnKonfiguracjaAplikacji", "btnZamknij", "btnNowy"};
  const char* need_row[] = {"btnPodglad", "btnKasuj", "btnEksportuj", "btnAktualizuj"};
  {
    // A window built on an empty list has no current row, so every row command is expected
    // disabled.
    SCOPED_TRACE("empty list");
    TfrmKonfiguracja window(*dm_, nullptr);
    for (const char* name : always) EXPECT_TRUE(Button(window, name)->isEnabled()) << name;
    for (const char* name : need_row) EXPECT_FALSE(Button(window, name)->isEnabled()) << name;
    // btnZmien is checked on its own because with rows it depends on the row kind and not only on
    // a row being present.
    EXPECT_FALSE(Button(window, "btnZmien")->isEnabled());
    EXPECT_TRUE(Button(window, "btnAktualizuj")->isHidden());
  }
  Add("SRV1", "0001", true);
  Add("SRV2", "0002", false);
  TfrmKonfiguracja window(*dm_, nullptr);
  window.show();
  TDataGrid* grid = window.Grid();
  // Focus goes to the grid so the Key_Down clicks below reach it.
  grid->setFocus();
  const struct {
    const char* name;
    bool edit_enabled;
  } rows[] = {{"imported row", false}, {"row added by hand", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* name : need_row) EXPECT_TRUE(Button(window, name)->isEnabled()) << name;
    EXPECT_EQ(Button(window, "btnZmien")->isEnabled(), row.edit_enabled);
    // Moves to the next row for the next pass of the loop.
    QTest::keyClick(grid, Qt::Key_Down);
  }
  // Only Zamknij gets a picture by its name; the name rule hides no button. Aktualizuj, enabled
  // as a data button, is never shown.
  EXPECT_FALSE(Button(window, "btnZamknij")->icon().isNull());
  EXPECT_TRUE(Button(window, "btnNowy")->icon().isNull());
  EXPECT_TRUE(Button(window, "btnZmien")->isVisible());
  EXPECT_FALSE(Button(window, "btnAktualizuj")->isVisible());
  // The title is the application title followed by " - Konfiguracja".
  EXPECT_EQ(window.windowTitle(), QString::fromUtf8(kApplicationTitle) + " - Konfiguracja");
}

TEST_F(LocationListTest, SearchByTypingMovesToTheFirstMatchingRow) {
  // The rows are stored in this order, so row 0 is A100, 1 is B200, 2 is B210, 3 is *X and 4 is
  // b300.
  for (const char* server : {"A100", "B200", "B210", "*X", "b300"}) Add(server, server);
  TfrmKonfiguracja window(*dm_, nullptr);
  window.show();
  TDataGrid* grid = window.Grid();
  grid->setFocus();
  // The search starts on the server column. The end of this test shows that typing in a Boolean
  // column starts no search.
  grid->setCurrentIndex(grid->model()->index(0, kSerwerColumn));

  const struct {
    const char* name;
    Qt::Key key;
    const char* text;  // typed character, when key is 0
    const char* search;
    int row;
  } steps[] = {
      {"first letter, any case", Qt::Key(0), "b", "b", 1},
      {"narrows", Qt::Key(0), "2", "b2", 1},
      {"moves on", Qt::Key(0), "1", "b21", 2},
      {"no match is dropped", Qt::Key(0), "9", "b21", 2},
      {"backspace", Qt::Key_Backspace, nullptr, "b2", 1},
      {"navigation clears", Qt::Key_Home, nullptr, "", 1},
      {"a star is a plain character", Qt::Key(0), "*", "*", 3},
  };
  // Trace: "b" finds B200 at row 1 regardless of case. "b2" stays at row 1, and "b21" moves to
  // B210 at row 2. A "9" making "b219" matches nothing and is dropped. Backspace leaves "b2",
  // whose first match is row 1 again. Home empties the search while the row stays 1, and "*"
  // matches *X at row 3 literally.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Printable input goes through keyClicks as text; keys without text, such as Backspace and
    // Home, go through keyClick.
    if (step.text)
      QTest::keyClicks(grid, QString::fromUtf8(step.text));
    else
      QTest::keyClick(grid, step.key);
    EXPECT_EQ(grid->SearchText(), QString::fromUtf8(step.search));
    EXPECT_EQ(grid->currentIndex().row(), step.row);
  }

  // A click clears the search; typing in a Boolean column does nothing.
  const QModelIndex tick = grid->model()->index(0, kFtpCzyWysylacColumn);
  // Clicking the Boolean cell in row 0 makes it current and must also clear any search text.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(tick).center());
  ASSERT_EQ(grid->currentIndex(), tick);
  // Typing while the current cell is in the Boolean column must start no search and must move no
  // row.
  QTest::keyClicks(grid, QStringLiteral("b"));
  EXPECT_EQ(grid->SearchText(), QString());
  EXPECT_EQ(grid->currentIndex().row(), 0);
}

// Hints give the whole text of a cut cell or title and nothing for one that fits.
TEST_F(LocationListTest, HintsShowWhatACutCellOrTitleHides) {
  ExportLocation location;
  location.SERWER = "S1";
  // This name is long enough to be cut in column 3, the column the editor test also reads NAZWA_PS
  // from.
  location.NAZWA_PS = "Sklep przy ulicy Długiej 15";
  location.FTP_CZY_WYSYLAC = true;
  dm_->Config().InsertLocation(location);
  TfrmKonfiguracja window(*dm_, nullptr);
  window.show();
  // The window must be exposed so that visualRect and the section positions below reflect real
  // geometry.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  TDataGrid* grid = window.Grid();
  QHeaderView* titles = grid->horizontalHeader();
  const struct {
    const char* name;
    bool title;
    int column;
    const char* hint;
  } cases[] = {
      {"cut cell", false, 3, "Sklep przy ulicy Długiej 15"},
      {"cell that fits", false, 0, ""},
      {"Boolean cell", false, kFtpCzyWysylacColumn, ""},
      {"cut title", true, 2, "Identyfikator punktu sprzedaży"},
      {"title that fits", true, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Hides any hint left by the previous case and waits until it is gone, so a stale hint is
    // never read as this case's answer.
    QToolTip::hideText();
    ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    QWidget* area = c.title ? titles->viewport() : grid->viewport();
    // A title is probed 5 pixels into its section on the header viewport; a cell is probed at its
    // centre in row 0.
    const QPoint at = c.title ? QPoint(titles->sectionViewportPosition(c.column) + 5, 5)
                              : grid->visualRect(grid->model()->index(0, c.column)).center();
    // Sends the ToolTip help event directly, as a hover would, without waiting for the hover
    // delay.
    QHelpEvent hover(QEvent::ToolTip, at, area->mapToGlobal(at));
    QApplication::sendEvent(area, &hover);
    // When no hint is visible, the expected hint is the empty string.
    EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), QString::fromUtf8(c.hint));
  }
}

// The row every command acts on is always the one marked and highlighted, also after a click
// beside the rows.
TEST_F(LocationListTest, CurrentRowIsAlwaysMarkedAndHighlighted) {
  Add("SRV1", "0001");
  Add("SRV2", "0002");
  TfrmKonfiguracja window(*dm_, nullptr);
  // The size leaves free space under the two rows for the click beside them.
  window.resize(900, 500);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  TDataGrid* grid = window.Grid();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(grid->model()->index(1, 0)).center());
  // The point lies 20 pixels below the bottom of row 1. The assertion keeps it inside the
  // viewport, since a point outside it would not test a click beside the rows.
  const int below_rows = grid->rowViewportPosition(1) + grid->rowHeight(1) + 20;
  ASSERT_LT(below_rows, grid->viewport()->height());
  // This click lands on no row and must leave row 1 current and selected.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(30, below_rows));

  EXPECT_EQ(grid->currentIndex().row(), 1);
  EXPECT_TRUE(grid->selectionModel()->isRowSelected(1, QModelIndex()));
  // The mark is found by grabbing the row header and looking, inside a row's band, for any pixel
  // in the header's WindowText colour.
  const QImage indicator = grid->verticalHeader()->viewport()->grab().toImage();
  const QColor mark = grid->verticalHeader()->palette().color(QPalette::WindowText);
  auto marked = [&](int row) {
    const int top = grid->rowViewportPosition(row);
    for (int y = top; y < top + grid->rowHeight(row); ++y)
      for (int x = 0; x < indicator.width(); ++x)
        if (indicator.pixelColor(x, y) == mark) return true;
    return false;
  };
  EXPECT_TRUE(marked(1));
  EXPECT_FALSE(marked(0));

  // A row made current without a selection of its own is highlighted all the same.
  grid->selectionModel()->setCurrentIndex(grid->model()->index(0, 0),
                                          QItemSelectionModel::NoUpdate);
  EXPECT_TRUE(grid->selectionModel()->isRowSelected(0, QModelIndex()));
  EXPECT_FALSE(grid->selectionModel()->isRowSelected(1, QModelIndex()));

  // The command must act on row 0, the new current row, so the remaining location is 0002.
  QTest::mouseClick(Button(window, "btnKasuj"), Qt::LeftButton);
  ASSERT_EQ(dm_->Config().ReadLocations().size(), 1u);
  EXPECT_EQ(dm_->Config().ReadLocations()[0].ID_PS, "0002");
}

TEST_F(LocationListTest, ColumnLayoutSurvivesARestart) {
  Add("SRV1", "0001");
  {
    TfrmKonfiguracja window(*dm_, nullptr);
    window.show();
    QHeaderView* header = window.Grid()->horizontalHeader();
    // Four changes are made for the restart to restore: a width, a moved section, a hidden column
    // and the window geometry.
    window.Grid()->setColumnWidth(kSerwerColumn, 150);
    header->moveSection(header->visualIndex(2), 0);
    window.Grid()->setColumnHidden(1, true);
    window.setGeometry(40, 60, 800, 450);
    // The layout must be saved when the first window closes, because the second window reads it
    // back.
    window.reject();
  }
  {
    // A column saved hidden comes back 100 wide when shown; a field the grid lacks is ignored.
    auto registry = QSettings(QSettings::NativeFormat, QSettings::UserScope,
                              QStringLiteral("Tervo"), QStringLiteral("TervoKVXExporter"));
    registry.setValue(QStringLiteral("Okna/frmKonfiguracja/dbgKonfiguracja/BAZA/U"), "0");
    registry.setValue(QStringLiteral("Okna/frmKonfiguracja/dbgKonfiguracja/NIEMA/I"), "0");
  }
  TfrmKonfiguracja window(*dm_, nullptr);
  window.show();
  const QHeaderView* header = window.Grid()->horizontalHeader();
  EXPECT_EQ(window.Grid()->columnWidth(kSerwerColumn), 150);
  // Logical column 2 was moved to visual position 0, which pushes the server column to visual
  // position 1.
  EXPECT_EQ(header->logicalIndex(0), 2);
  EXPECT_EQ(header->logicalIndex(1), kSerwerColumn);
  // Column 1, hidden in the first run, is expected to come back shown at width 100 after the
  // settings edit above.
  EXPECT_FALSE(window.Grid()->isColumnHidden(1));
  EXPECT_EQ(window.Grid()->columnWidth(1), 100);
  // Only the size is checked; the position is not.
  EXPECT_EQ(window.size(), QSize(800, 450));
}

TEST_F(LocationListTest, CornerCellOpensTheColumnDialogThatActsOnTheGridAtOnce) {
  Add("SRV1", "0001");
  TfrmKonfiguracja window(*dm_, nullptr);
  window.show();
  TDataGrid* grid = window.Grid();
  const QHeaderView* header = grid->horizontalHeader();
  bool ran = false;
  OnModal<TfrmKolumnyGrida>([&](TfrmKolumnyGrida& dialog) {
    ran = true;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Wybór kolejności i widoczności kolumn"));
    QListWidget* list = dialog.Lista();
    // The dialog lists 14 entries, in the grid's current order, with Serwer first.
    ASSERT_EQ(list->count(), 14);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Serwer"));

    // Unchecking an entry hides its column while the dialog is still open, not only when the
    // dialog closes.
    list->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(grid->isColumnHidden(1));

    // Finds a tool by its hint text. It returns null when no tool has that hint, and the trigger
    // then crashes the test.
    auto tool = [&dialog](const char* hint) {
      for (QAction* action : dialog.findChildren<QAction*>())
        if (action->toolTip() == QString::fromUtf8(hint)) return action;
      return static_cast<QAction*>(nullptr);
    };
    // With no entry chosen, the tool only shows an information message and moves nothing.
    tool("Przesuń kolumnę o jedną w dół")->trigger();  // nothing selected
    ASSERT_EQ(OknoDlgTestSeam::History().size(), 1u);
    EXPECT_EQ(OknoDlgTestSeam::History()[0].text, QStringLiteral("Nie wybrano kolumny."));
    EXPECT_EQ(OknoDlgTestSeam::History()[0].caption, QStringLiteral("Informacja"));

    // Trace: entry 2 moved down lands at visual position 3, and moving it to the front puts
    // logical column 2 at visual position 0. The list follows and shows its title first.
    list->setCurrentRow(2);
    tool("Przesuń kolumnę o jedną w dół")->trigger();
    EXPECT_EQ(header->logicalIndex(3), 2);
    tool("Przesuń kolumnę na początek listy")->trigger();
    EXPECT_EQ(header->logicalIndex(0), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Identyfikator punktu sprzedaży"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnZamknij")),
                      Qt::LeftButton);
  });
  // The grid's only QAbstractButton child is expected to be its corner button, which opens the
  // column dialog.
  auto* corner = grid->findChild<QAbstractButton*>();
  ASSERT_NE(corner, nullptr);
  QTest::mouseClick(corner, Qt::LeftButton);
  EXPECT_TRUE(ran);
  // The order chosen in the dialog stays after the dialog closes.
  EXPECT_EQ(header->logicalIndex(0), 2);
}

TEST_F(LocationListTest, EditorCommandsRefreshTheListOnTheirRow) {
  Add("SRV1", "0001");
  Add("SRV2", "0002");
  TfrmKonfiguracja window(*dm_, nullptr);
  window.show();
  TDataGrid* grid = window.Grid();

  OnModal<TfrmKonfigED>([](TfrmKonfigED& editor) {
    editor.Pole("SERWER")->setText(QStringLiteral("SRV3"));
    QTest::mouseClick(Button(editor, "btnOk"), Qt::LeftButton);
  });
  // btnNowy opens an empty editor. The handler fills only SERWER and confirms, which adds a third
  // row.
  QTest::mouseClick(Button(window, "btnNowy"), Qt::LeftButton);
  ASSERT_EQ(grid->model()->rowCount(), 3);
  EXPECT_EQ(grid->currentIndex().row(), 2) << "the list goes to the new row";

  // Row 1 was added by hand, so btnZmien is enabled and the editor opens filled from this row.
  grid->setCurrentIndex(grid->model()->index(1, 0));
  OnModal<TfrmKonfigED>([](TfrmKonfigED& editor) {
    EXPECT_EQ(editor.Pole("SERWER")->text(), QStringLiteral("SRV2"));
    editor.Pole("NAZWA_PS")->setText(QStringLiteral("Sklep drugi"));
    QTest::mouseClick(Button(editor, "btnOk"), Qt::LeftButton);
  });
  QTest::mouseClick(Button(window, "btnZmien"), Qt::LeftButton);
  EXPECT_EQ(grid->currentIndex().row(), 1);
  // The edited name appears in column 3 of the same row without the window being reopened.
  EXPECT_EQ(grid->model()->index(1, 3).data().toString(), QStringLiteral("Sklep drugi"));

  // A connection test that fails reaches the error display; the editor stays open.
  bool still_open = false;
  OnModal<TfrmKonfigED>([&still_open](TfrmKonfigED& editor) {
    // An address where nothing listens, so the connection test fails.
    editor.Pole("SERWER")->setText(QStringLiteral("127.0.0.1,1"));
    QTest::mouseClick(Button(editor, "btnTestPolaczenia"), Qt::LeftButton);
    // A failed connection test must not close the editor.
    still_open = editor.isVisible();
    // The editor is rejected, so nothing is stored and SERWER stays SRV2.
    editor.reject();
  });
  QTest::mouseClick(Button(window, "btnPodglad"), Qt::LeftButton);
  EXPECT_TRUE(still_open);
  const auto& shown = OknoDlgTestSeam::History();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].type, TypOknaDlg::Blad);
  // Locations are read back in insertion order, so index 1 is the row that was opened.
  EXPECT_EQ(dm_->Config().ReadLocations()[1].SERWER, "SRV2");
}

TEST_F(LocationListTest, DeleteRemovesTheRowWithoutAsking) {
  Add("SRV1", "0001");
  Add("SRV2", "0002");
  TfrmKonfiguracja window(*dm_, nullptr);
  window.show();
  // Row 0 is current by default and is removed at once; no message is shown.
  QTest::mouseClick(Button(window, "btnKasuj"), Qt::LeftButton);
  EXPECT_TRUE(OknoDlgTestSeam::History().empty());
  ASSERT_EQ(dm_->Config().ReadLocations().size(), 1u);
  EXPECT_EQ(dm_->Config().ReadLocations()[0].ID_PS, "0002");
  // After the removal the remaining row becomes current.
  EXPECT_EQ(window.Grid()->currentIndex().row(), 0);
}

TEST_F(LocationListTest, InvertedRangeDoesNothingAndAnEscapingErrorReachesTheErrorDisplay) {
  // Nothing listens there: any connection attempt fails.
  Add("127.0.0.1,1", "0001");
  TfrmKonfiguracja window(*dm_, nullptr);
  window.show();

  // The end lies before the start, so the command does nothing and shows nothing.
  AnswerRange(MakeLocalTime(2026, 3, 9), MakeLocalTime(2026, 3, 8, 23, 59, 59));
  QTest::mouseClick(Button(window, "btnEksportuj"), Qt::LeftButton);
  EXPECT_TRUE(OknoDlgTestSeam::History().empty());

  // A valid range reaches the unreachable server. Exactly one message, the error, must follow, and
  // no export result message may come after it.
  AnswerRange(MakeLocalTime(2026, 3, 8), MakeLocalTime(2026, 3, 9, 23, 59, 59));
  QTest::mouseClick(Button(window, "btnEksportuj"), Qt::LeftButton);
  const auto& shown = OknoDlgTestSeam::History();
  ASSERT_EQ(shown.size(), 1u) << "the error only, without the export message";
  EXPECT_EQ(shown[0].caption, QString::fromUtf8(kApplicationTitle));
  EXPECT_EQ(shown[0].type, TypOknaDlg::Blad);
  EXPECT_FALSE(shown[0].text.isEmpty());
  // The waiting window is gone even though the export failed.
  EXPECT_EQ(OknoOczekiwania(), nullptr);
  EXPECT_TRUE(window.isVisible());
}

class LocationListExportTest : public LocationListTest {
 protected:
  // Each export test gets its own server. The location's SERWER is set to its DataSource so the
  // window's exports reach it.
  TdsServer server_;
};

TEST_F(LocationListExportTest, DeliveryErrorOnTheSecondOfFiveDaysStopsTheExports) {
  SimulatedErp erp(server_, {.database = "ERP1"});
  // A day makes five files; every upload from the second day on is refused.
  std::vector<int> second_day_on;
  // Uploads 1 to 5 are the first day's files, so refusing uploads 6 to 60 fails every upload from
  // the second day on, which covers more than the 25 files of five days.
  for (int upload = 6; upload <= 60; ++upload) second_day_on.push_back(upload);
  FtpServer ftp({.refuse_upload_at = second_day_on});
  ExportLocation location;
  location.SERWER = server_.DataSource();
  location.BAZA = "ERP1";
  location.ID_PS = "0001";
  location.KATALOG_DOCELOWY = (dir_.path() / "pliki").string();
  location.FTP_CZY_WYSYLAC = true;
  location.FTP_HOST = ftp.host();
  location.FTP_UZYTKOWNIK = ftp.user();
  location.FTP_HASLO = ftp.password();
  dm_->Config().InsertLocation(location);
  TfrmKonfiguracja window(*dm_, nullptr);
  window.show();

  AnswerRange(MakeLocalTime(2026, 3, 1), MakeLocalTime(2026, 3, 5, 23, 59, 59));
  QTest::mouseClick(Button(window, "btnEksportuj"), Qt::LeftButton);

  const auto sales = server_.CallsOf("IE_KVX_SPRZEDAZ");
  // Only the first two days are exported: the refusal on the second day stops the remaining three.
  ASSERT_EQ(sales.size(), 2u);
  EXPECT_EQ(std::get<LocalTime>(sales[0].params[0].value), MakeLocalTime(2026, 3, 1));
  EXPECT_EQ(std::get<LocalTime>(sales[1].params[0].value), MakeLocalTime(2026, 3, 2));
  const auto& shown = OknoDlgTestSeam::History();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].type, TypOknaDlg::Informacja);
  // The delivery error is reported as one information message pointing to the log, not as an error
  // message.
  EXPECT_EQ(shown[0].text, QStringLiteral("Podczas eksportu wystąpiły błędy, szczegóły znajdują "
                                          "się w pliku z logiem błędów."));
  EXPECT_EQ(OknoOczekiwania(), nullptr);
}

TEST_F(LocationListExportTest, OneDayRangeExportsThatDayOnceWithTheBarAtZero) {
  SimulatedErp erp(server_, {.database = "ERP1"});
  ExportLocation location;
  location.SERWER = server_.DataSource();
  location.BAZA = "ERP1";
  location.ID_PS = "0001";
  location.KATALOG_DOCELOWY = (dir_.path() / "pliki").string();
  dm_->Config().InsertLocation(location);
  TfrmKonfiguracja window(*dm_, nullptr);
  window.show();
  std::vector<int> bar_positions;
  AnswerRange(MakeLocalTime(2026, 3, 9), MakeLocalTime(2026, 3, 9, 23, 59, 59));
  // Watches the bar while the export runs: the list lets the window process its messages.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&bar_positions] {
    if (TfrmOknoOczekiwania* waiting = OknoOczekiwania())
      if (waiting->Pasek()) bar_positions.push_back(waiting->Pasek()->Position());
  });
  // A zero-interval timer fires whenever the event loop is idle, so samples are taken only while
  // the export lets events run.
  watch.start(0);
  QTest::mouseClick(Button(window, "btnEksportuj"), Qt::LeftButton);
  watch.stop();

  const auto sales = server_.CallsOf("IE_KVX_SPRZEDAZ");
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_EQ(std::get<LocalTime>(sales[0].params[0].value), MakeLocalTime(2026, 3, 9));
  EXPECT_EQ(server_.CallsOf("IE_KVX_CENY").size(), 0u);
  // Ensures the bar was sampled at least once; otherwise the loop below would pass without
  // checking anything.
  ASSERT_FALSE(bar_positions.empty());
  // A one-day range has no progress to show, so every sample must read 0.
  for (int position : bar_positions) EXPECT_EQ(position, 0);
  EXPECT_TRUE(OknoDlgTestSeam::History().empty());
  EXPECT_EQ(OknoOczekiwania(), nullptr);
}

TEST_F(LocationListExportTest, PaybackOnlyExportNeedsTheErpModule) {
  // The simulated ERP is given no payback module.
  SimulatedErp erp(server_, {.database = "ERP1", .payback_module = std::nullopt});
  ExportLocation location;
  location.SERWER = server_.DataSource();
  location.BAZA = "ERP1";
  dm_->Config().InsertLocation(location);
  TfrmKonfiguracja window(*dm_, nullptr);
  window.show();
  bool asked = false;
  // The handler only records whether the range dialog opened. The check on the module must come
  // first and stop the command before the dialog is asked.
  OnModal<TfrmDialogEksport>([&asked](TfrmDialogEksport& dialog) {
    asked = true;
    dialog.reject();
  });
  QTest::mouseClick(Button(window, "btnEksportujPayback"), Qt::LeftButton);
  EXPECT_FALSE(asked);
  const auto& shown = OknoDlgTestSeam::History();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].type, TypOknaDlg::Informacja);
  EXPECT_EQ(shown[0].text, QStringLiteral("Baza Tervo z której mają być eksportowane dane\n"
                                          "nie ma ustawionego trybu współpracy z Payback."));
}

TEST_F(LocationListExportTest, PriceExportMakesTheChosenKindForTheSelectedLocation) {
  SimulatedErp erp(server_, {.database = "ERP1"});
  ExportLocation location;
  location.SERWER = server_.DataSource();
  location.BAZA = "ERP1";
  location.ID_PS = "0042";
  location.KATALOG_DOCELOWY = (dir_.path() / "pliki").string();
  dm_->Config().InsertLocation(location);
  TfrmKonfiguracja window(*dm_, nullptr);
  window.show();
  OnModal<TfrmDialogEksport>([](TfrmDialogEksport& dialog) {
    // Checks chbCzyCalosciowy before confirming, to choose the kind of price export.
    dialog.findChild<QCheckBox*>(QStringLiteral("chbCzyCalosciowy"))->setChecked(true);
    QTest::mouseClick(Button(dialog, "btnOk"), Qt::LeftButton);
  });
  QTest::mouseClick(Button(window, "btnEksportujCeny"), Qt::LeftButton);

  EXPECT_EQ(server_.CallsOf("IE_KVX_CENY").size(), 1u);
  EXPECT_TRUE(server_.CallsOf("IE_KVX_SPRZEDAZ").empty());
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "pliki"))
    files.push_back(entry.path().filename().string());
  ASSERT_EQ(files.size(), 1u);
  // rfind with position 0 tests for a prefix. The file name must start with KVX_CE_, the
  // location's ID_PS 0042 and the digits shown.
  EXPECT_EQ(files[0].rfind("KVX_CE_0042_18991230_", 0), 0u) << files[0];
  EXPECT_TRUE(OknoDlgTestSeam::History().empty());
  EXPECT_EQ(OknoOczekiwania(), nullptr);
}

TEST_F(LocationListExportTest, DravoCommandReportsTheLocationAndMakesTheScheduledExports) {
  SimulatedErp erp(server_, {.database = "ERP1"});
  DravoServer dravo;
  // The service answers every call with a single SPRZEDAZ task for one day, which must lead to
  // exactly one sales call for that day.
  dravo.OnCall([](const DravoCall&) {
    DravoAnswer answer;
    answer.xml_str = XmlStrMessage({ExportTask("SPRZEDAZ", "2026-03-09", 1)});
    return answer;
  });
  // Points the command at the local service.
  dm_->Config().SetAppParameter(kDravoAddressParameter, dravo.Url());
  ExportLocation location;
  location.SERWER = server_.DataSource();
  location.BAZA = "ERP1";
  location.ID_PS = "0012";
  location.KATALOG_DOCELOWY = (dir_.path() / "pliki").string();
  dm_->Config().InsertLocation(location);
  TfrmKonfiguracja window(*dm_, nullptr);
  window.show();

  QTest::mouseClick(Button(window, "btnEksportDravo"), Qt::LeftButton);

  // Any message shown counts as a failure and prints its text.
  for (const auto& shown : OknoDlgTestSeam::History()) ADD_FAILURE() << shown.text.toStdString();
  EXPECT_EQ(dravo.Calls().size(), 1u);
  const auto sales = server_.CallsOf("IE_KVX_SPRZEDAZ");
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_EQ(std::get<LocalTime>(sales[0].params[0].value), MakeLocalTime(2026, 3, 9));
  EXPECT_EQ(OknoOczekiwania(), nullptr);
}

// The service holds its answer: meanwhile the window thread goes on, the waiting window is painted
// above the list, modal to the application, under a busy pointer, and nothing else starts; a close
// of the list waits for the report to end.
TEST_F(LocationListExportTest, WaitingWindowLivesAndBlocksOtherCommandsWhileTheServiceHolds) {
  SimulatedErp erp(server_, {.database = "ERP1"});
  DravoServer dravo;
  std::promise<void> release;
  // The future is shared and captured by copy into the handler, whose calls are read through an
  // atomic flag and so are not assumed to run on the window thread.
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> holding = false;
  dravo.OnCall([&holding, released](const DravoCall&) {
    holding = true;
    // Bounded, so that a window thread that never comes back fails the test instead of hanging it.
    released.wait_for(std::chrono::seconds(5));
    holding = false;
    DravoAnswer answer;
    answer.xml_str = XmlStrMessage({});
    return answer;
  });
  dm_->Config().SetAppParameter(kDravoAddressParameter, dravo.Url());
  ExportLocation location;
  location.SERWER = server_.DataSource();
  location.BAZA = "ERP1";
  location.ID_PS = "0012";
  dm_->Config().InsertLocation(location);
  TfrmKonfiguracja window(*dm_, nullptr);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  bool export_dialog_opened = false;
  OnModal<TfrmDialogEksport>([&export_dialog_opened](TfrmDialogEksport& dialog) {
    export_dialog_opened = true;
    dialog.reject();
  });

  // Counts paint events on the waiting label without consuming them, because eventFilter returns
  // false.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  struct Seen {
    bool alive_while_holding = false;
    QString text;
    bool modal = false;
    bool above_the_list = false;
    bool busy = false;
    int paints = 0;
    bool list_open_after_close = false;
  } seen;
  QTimer probe;
  // Runs every 10 ms while the window thread is inside the command, and acts only while the
  // service holds and the waiting window exists.
  QObject::connect(&probe, &QTimer::timeout, [&] {
    TfrmOknoOczekiwania* waiting = OknoOczekiwania();
    if (!holding || !waiting) return;
    // The first qualifying tick only installs the counter and asks for a repaint. Later ticks wait
    // until a paint has really happened.
    if (!seen.alive_while_holding) {
      seen.alive_while_holding = true;
      auto* text = waiting->findChild<QLabel*>(QStringLiteral("lbNapis"));
      text->installEventFilter(&counter);
      text->update();
      return;
    }
    if (counter.paints == 0) return;
    probe.stop();
    seen.paints = counter.paints;
    seen.text = waiting->Napis();
    seen.modal = waiting->isVisible() && waiting->windowModality() == Qt::ApplicationModal;
    seen.above_the_list = waiting->windowHandle()->transientParent() == window.windowHandle();
    seen.busy = QApplication::overrideCursor() &&
                QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    // A click as the user makes it, through the window system, and one made in code.
    QPushButton* ceny = Button(window, "btnEksportujCeny");
    // Clicks at the button's centre, mapped into window coordinates, through the window handle so
    // that application modality can block the click.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      ceny->mapTo(&window, ceny->rect().center()));
    // click() bypasses modality, so the window itself must refuse to start a second command.
    Button(window, "btnEksportDravo")->click();
    window.close();
    // Records whether the window is still open just after close, before the service is released.
    seen.list_open_after_close = window.isVisible();
    // Releases the service so the command can finish and the deferred close can happen.
    release.set_value();
  });
  probe.start(10);
  QTest::mouseClick(Button(window, "btnEksportDravo"), Qt::LeftButton);
  probe.stop();
  // If the probe never saw the service holding, it never released the service; this releases it
  // instead.
  if (!seen.alive_while_holding) release.set_value();

  EXPECT_TRUE(seen.alive_while_holding) << "the window thread waited for the service";
  EXPECT_GT(seen.paints, 0);
  EXPECT_EQ(seen.text, QStringLiteral("Trwa eksport danych..."));
  EXPECT_TRUE(seen.modal);
  EXPECT_TRUE(seen.above_the_list);
  EXPECT_TRUE(seen.busy);
  // Neither click on btnEksportujCeny may open its range dialog while the first command runs.
  EXPECT_FALSE(export_dialog_opened);
  // The second btnEksportDravo click must not reach the service.
  EXPECT_EQ(dravo.Calls().size(), 1u);
  EXPECT_TRUE(seen.list_open_after_close) << "the list waits for its work";
  EXPECT_FALSE(window.isVisible()) << "and closes once it has ended";
  // The busy pointer is removed once the work ends.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(OknoOczekiwania(), nullptr);
  for (const auto& shown : OknoDlgTestSeam::History()) ADD_FAILURE() << shown.text.toStdString();
}

}  // namespace
}  // namespace kvx::test
