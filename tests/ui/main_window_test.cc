/*
 * Drives the main window with Qt's test helpers: its caption, fixed size and status text, the
 * question that Esc raises before closing, the configuration button that opens a modal location
 * list, the windowed session that reports a startup error, and the second-instance warning.
 * Message boxes go through OknoDlgTestSeam. It either runs a scripted interaction on the live
 * dialog or takes an answer queued with QueueAnswer, and it records every box shown in History. A
 * modal window is reached by arming a zero-delay timer before the call that blocks, so the
 * callback runs inside that modal loop.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/dm_glowny.h"
#include "support/fixed_clock.h"
#include "support/temp_dir.h"

#include "ui/app_title.h"
#include "ui/location_list_window.h"
#include "ui/message_dialog.h"
#include "ui/windowed_mode.h"

namespace kvx::test {
namespace {

// Resetting the dialog seam before and after each test keeps one test's interaction, queued
// answers and history out of the next, even when a test fails partway.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { OknoDlgTestSeam::Reset(); }
  void TearDown() override { OknoDlgTestSeam::Reset(); }
};

// Returns the text of the first QLabel inside the status bar named sbStatus. If the bar or the
// label is missing, it returns a placeholder string, so the fault shows up as an ordinary
// EXPECT_EQ mismatch instead of a crash.
QString StatusText(const TfrmGlowny& window) {
  const auto* status = window.findChild<QStatusBar*>(QStringLiteral("sbStatus"));
  if (!status) return QStringLiteral("<no sbStatus>");
  const auto* panel = status->findChild<QLabel*>();
  return panel ? panel->text() : QStringLiteral("<no panel>");
}

QPushButton* ConfigButton(const TfrmGlowny& window) {
  return window.findChild<QPushButton*>(QStringLiteral("btnKonfiguracja"));
}

// Both connection states share the same caption, size and button layout. Only the status text
// depends on the flag passed to the constructor.
TEST_F(MainWindowTest, ShowsCaptionLayoutAndConfigurationStatus) {
  const struct {
    bool config_open;
    const char* status;
  } cases[] = {
      {true, "Podłączono do: \\\\dane\\dane.sqlite"},
      {false, "Niepołączono z plikiem danych"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    TfrmGlowny window(c.config_open);
    EXPECT_EQ(StatusText(window), QString::fromUtf8(c.status));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Eksport danych Tervo -> KVX v.3.0"));
    EXPECT_EQ(window.size(), QSize(138, 128));
    // With the minimum size equal to the maximum, the window cannot be resized. This goes together
    // with the missing minimize and maximize buttons checked next.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    QPushButton* button = ConfigButton(window);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Konfiguracja"));
    EXPECT_EQ(button->geometry(), QRect(8, 8, 121, 89));
    // The location list opens from here even without a data file.
    EXPECT_TRUE(button->isEnabled());
  }
}

TEST_F(MainWindowTest, EscOnTheWindowAsksBeforeClosing) {
  const struct {
    const char* name;
    Qt::Key answer_key;  // pressed in the question dialog
    bool closes;
  } cases[] = {
      {"Enter takes the default Tak", Qt::Key_Return, true},
      {"Esc answers Nie", Qt::Key_Escape, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OknoDlgTestSeam::Reset();
    // The interaction runs while the question box is modal. It first waits for the box to become
    // active, so the key reaches the box's focused button and not the main window.
    OknoDlgTestSeam::SetInteraction([&c](TfrmOknoDlg& dialog) {
      ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
      QTest::keyClick(QApplication::focusWidget(), c.answer_key);
    });
    TfrmGlowny window(true);
    QSignalSpy closed(&window, &TfrmGlowny::Zamkniete);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus stays on the window itself and not on the button. A later test shows that Esc on the
    // focused button asks nothing.
    window.setFocus();
    QTest::keyClick(&window, Qt::Key_Escape);

    const auto& shown = OknoDlgTestSeam::History();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("Czy zamknąć aplikację?"));
    EXPECT_EQ(shown[0].caption, QStringLiteral("Potwierdzenie"));
    EXPECT_EQ(shown[0].buttons, (PrzyciskiDlg{PrzyciskDlg::Tak, PrzyciskDlg::Nie}));
    // Only the Tak answer closes the window, and Zamkniete fires exactly once in that case and
    // never when the user answers Nie.
    EXPECT_EQ(window.isVisible(), !c.closes);
    EXPECT_EQ(closed.count(), c.closes ? 1 : 0);
  }
}

TEST_F(MainWindowTest, KonfiguracjaOpensANewLocationListEachTime) {
  const struct {
    const char* name;
    bool data_file;
  } cases[] = {{"configuration open", true}, {"no configuration file", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    // The window settings go into the case's temporary directory, so a size or position remembered
    // from a real run cannot affect this test.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString((dir.path() / "ustawienia").string()));
    // Only the first case creates the Dane directory. In both cases the window is given whatever
    // IsConfigOpen reports.
    if (c.data_file) std::filesystem::create_directories(dir.path() / "Dane");
    FixedClock clock(MakeLocalTime(2026, 3, 10));
    TdmGlowny dm(AppPaths{dir.path()}, clock);
    TfrmGlowny window(dm.IsConfigOpen(), &dm);
    window.show();
    std::vector<QObject*> lists;
    for (int opening = 0; opening < 2; ++opening) {
      // The timer is armed before each click because the click blocks in the list's modal loop.
      // The callback records the active modal widget (null if it is not a TfrmKonfiguracja) and
      // rejects it, so the click returns.
      QTimer::singleShot(0, [&lists] {
        auto* list = qobject_cast<TfrmKonfiguracja*>(QApplication::activeModalWidget());
        lists.push_back(list);
        if (list) list->reject();
      });
      QTest::mouseClick(ConfigButton(window), Qt::LeftButton);
    }
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_NE(lists[0], nullptr);
    EXPECT_NE(lists[1], nullptr);
    // No list is left as a child after it closes. Together with two non-null lists, this shows
    // that each click builds a fresh list and destroys it afterwards.
    EXPECT_TRUE(window.findChildren<TfrmKonfiguracja*>().isEmpty()) << "destroyed after closing";
    EXPECT_TRUE(OknoDlgTestSeam::History().empty());
  }
}

TEST_F(MainWindowTest, EscOnTheFocusedButtonAsksNothing) {
  // This interaction would close any box at once. A box raised by mistake would therefore still
  // end the call and show up in History.
  OknoDlgTestSeam::SetInteraction([](TfrmOknoDlg& dialog) { dialog.close(); });
  TfrmGlowny window(true);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QPushButton* button = ConfigButton(window);
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Escape);
  QTest::keyClick(button, Qt::Key_Escape, Qt::ShiftModifier);
  EXPECT_TRUE(OknoDlgTestSeam::History().empty());
  EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindowTest, WindowedSessionShowsTheStartupErrorFirstAndEndsWithTheWindow) {
  // The queued OK answers the startup error box without running any interaction.
  OknoDlgTestSeam::QueueAnswer(kWynikOK);
  QString status_seen;
  // Armed before the session starts, this finds the visible main window, records its status text
  // and closes it, which lets RunWindowedSession return.
  QTimer::singleShot(0, [&status_seen] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* window = qobject_cast<TfrmGlowny*>(widget);
      if (window && window->isVisible()) {
        status_seen = StatusText(*window);
        window->close();
      }
    }
  });
  // The false flag means no configuration is open, and the text is the error the session shows
  // before the window. An ordinary close makes the session return 0.
  EXPECT_EQ(RunWindowedSession(false, "Nie można otworzyć pliku"), 0);

  EXPECT_EQ(status_seen, QStringLiteral("Niepołączono z plikiem danych"));
  const auto& shown = OknoDlgTestSeam::History();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, QString::fromUtf8(kApplicationTitle));
  EXPECT_EQ(shown[0].type, TypOknaDlg::Blad);
  EXPECT_EQ(shown[0].text, QStringLiteral("Nie można otworzyć pliku"));
  EXPECT_EQ(shown[0].buttons, PrzyciskiDlg{PrzyciskDlg::OK});
}

TEST_F(MainWindowTest, SecondInstanceWarningIsAWarningWithOK) {
  // Esc on a box that has only OK still answers kWynikOK, so the warning's result is OK and not a
  // cancel.
  OknoDlgTestSeam::SetInteraction([](TfrmOknoDlg& dialog) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  });
  SecondInstanceWarning();
  const auto& shown = OknoDlgTestSeam::History();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, QStringLiteral("Ostrzeżenie"));
  EXPECT_EQ(shown[0].text, QStringLiteral("Aplikacja Tervo KVX Exporter aktywna.\n"
                                          "Dopuszczalna tylko jedna instancja aplikacji."));
  EXPECT_EQ(shown[0].buttons, PrzyciskiDlg{PrzyciskDlg::OK});
  EXPECT_EQ(shown[0].result, kWynikOK);
}

}  // namespace
}  // namespace kvx::test
