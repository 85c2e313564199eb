/*
 * Exercises the update check that the location list's Aktualizuj button starts during a full
 * windowed session, and the waiting window that shows the update step's progress.
 * ScriptedUpdateWork takes the place of the update work. The ERP database and the Dravo service
 * run on local test servers held by the fixture, and message boxes take queued answers. Each
 * case's outcome is read back as Describe strings, the work's run count, and the number of service
 * calls.
 */
#include "ui/update_dialogs.h"

#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "support/dravo_server.h"
#include "support/erp_simulation.h"
#include "support/tds_server.h"
#include "ui/app_title.h"
#include "ui/location_list_window.h"
#include "ui/main_window.h"
#include "ui/windowed_mode.h"
#include "ui_test_support.h"

namespace kvx::test {
namespace {

/// Stands for the update work, which is tested on its own: counts its runs and answers as told.
class ScriptedUpdateWork : public UpdateWork {
 public:
  ScriptedUpdateWork(std::function<bool()> outcome, int& runs)
      : outcome_(std::move(outcome)), runs_(runs) {}
  // The count goes up before the outcome runs, so a throwing outcome is still counted as one run.
  bool Perform(TdmDRAVO&) override {
    ++runs_;
    return outcome_();
  }

 private:
  std::function<bool()> outcome_;
  int& runs_;
};

/// A shown message as "caption [buttons] text", the buttons being the three the check uses.
std::string Describe(const OknoDlgTestSeam::Shown& shown) {
  // Any button other than Tak or Nie prints as OK, so only boxes built from those three buttons
  // are described correctly.
  std::string buttons;
  for (PrzyciskDlg button : shown.buttons) {
    if (!buttons.empty()) buttons += ' ';
    buttons += button == PrzyciskDlg::Tak ? "Tak" : button == PrzyciskDlg::Nie ? "Nie" : "OK";
  }
  return shown.caption.toStdString() + " [" + buttons + "] " + shown.text.toStdString();
}

// The expected boxes are written in Describe's "caption [buttons] text" form.
const char kQuestion[] =
    "Potwierdzenie [Tak Nie] Na serwerze aktualizacji, jest dostępna nowa wersja aplikacji.\n"
    "Czy chcesz zaktualizować aplikację ?";
const char kUpdated[] =
    "Informacja [OK] Zaktaulizowano pomyślnie aplikacje.\nAplikację należy ponownie uruchomić.";
const char kFailed[] =
    "Błąd [OK] Wystąpił błąd podczas aktualizacji. Aplikacja może być uszkodzona.";

class UpdateCheckTest : public WindowTest {
 protected:
  TdsServer tds_;
  DravoServer dravo_;
};

// "Aktualizuj" in a real windowed run: the main window, the modal location list, the hidden
// button clicked there, the service wanting an update, and the user's answer queued.
TEST_F(UpdateCheckTest, AktualizujAsksUpdatesAndEndsTheRunOnlyOnSuccess) {
  // The simulated ERP database is named ERP1, matching the location's BAZA below.
  SimulatedErp erp(tds_, {.database = "ERP1"});
  // Every call gets CZY_AKTUALIZOWAC with 1, which the update check reads as an update being
  // wanted.
  dravo_.OnCall([](const DravoCall&) {
    DravoAnswer answer;
    answer.xml_str = XmlStrMessage({{"CZY_AKTUALIZOWAC", std::nullopt, 1}});
    return answer;
  });
  ExportLocation location;
  location.SERWER = tds_.DataSource();
  location.BAZA = "ERP1";
  location.ID_PS = "0012";
  dm_->Config().InsertLocation(location);

  const auto updated = [] { return true; };
  const auto not_updated = [] { return false; };
  // When the work throws, an extra box with the application title shows the exception text with a
  // full stop added, before the usual failure box.
  const auto broken = []() -> bool { throw std::runtime_error("Pakiet uszkodzony"); };
  const struct {
    const char* name;
    const char* address;  // null: the stand-in's
    int answer;           // to the question
    std::function<bool()> work;
    std::vector<std::string> shown;
    int work_runs;
    bool run_ends;
  } cases[] = {
      {"Tak, updated", nullptr, kWynikTak, updated, {kQuestion, kUpdated}, 1, true},
      {"Nie", nullptr, kWynikNie, updated, {kQuestion}, 0, false},
      {"Tak, update fails", nullptr, kWynikTak, not_updated, {kQuestion, kFailed}, 1, false},
      {"Tak, the update work raises",
       nullptr,
       kWynikTak,
       broken,
       {kQuestion, std::string(kApplicationTitle) + " [OK] Pakiet uszkodzony.", kFailed},
       1,
       false},
      {"service switched off", "WYLACZ", kWynikTak, updated, {}, 0, false},
      {"blank address", "  ", kWynikTak, updated, {}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // dravo_ lives across all cases, so each case counts its own service calls as a difference.
    const std::size_t calls_before = dravo_.Calls().size();
    // A null address means the service's own Url. WYLACZ and a blank address must lead to no
    // service call and no box at all.
    dm_->Config().SetAppParameter(kDravoAddressParameter, c.address ? c.address : dravo_.Url());
    int work_runs = 0;
    dm_->SetUpdateWork(std::make_unique<ScriptedUpdateWork>(c.work, work_runs));
    OknoDlgTestSeam::Reset();
    OknoDlgTestSeam::SetInteraction([](TfrmOknoDlg&) {});  // anything unexpected closes at once
    // The first queued answer replies to the question. kWynikOK answers the information or error
    // box that follows it.
    OknoDlgTestSeam::QueueAnswer(c.answer);
    OknoDlgTestSeam::QueueAnswer(kWynikOK);

    bool clicked = false;
    bool list_open = true;
    bool main_open = true;
    // This runs inside the list's modal loop. Clicking the hidden button runs the whole check
    // before click returns, so the visibility read afterwards shows whether the check ended the
    // run.
    OnModal<TfrmKonfiguracja>([&](TfrmKonfiguracja& list) {
      QWidget* main = list.parentWidget();
      list.findChild<QPushButton*>(QStringLiteral("btnAktualizuj"))->click();
      clicked = true;
      list_open = list.isVisible();
      main_open = main->isVisible();
      // A run the command left going ends the user's way.
      if (list_open) list.reject();
      if (main_open) main->close();
    });
    // This fires once the session's event loop starts and clicks the main window's configuration
    // button, which opens the modal list that OnModal waits for.
    QTimer::singleShot(0, [] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<TfrmGlowny*>(widget); main && main->isVisible())
          main->findChild<QPushButton*>(QStringLiteral("btnKonfiguracja"))->click();
    });
    bool timed_out = false;
    // After 30 seconds the guard closes every window, so a hang fails through timed_out instead of
    // blocking the test program.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&timed_out] {
      timed_out = true;
      QApplication::closeAllWindows();
    });
    guard.start(30000);

    RunWindowedSession(true, std::string(), dm_.get());

    ASSERT_FALSE(timed_out);
    ASSERT_TRUE(clicked);
    std::vector<std::string> shown;
    for (const auto& dialog : OknoDlgTestSeam::History()) shown.push_back(Describe(dialog));
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(work_runs, c.work_runs);
    EXPECT_EQ(dravo_.Calls().size() - calls_before, c.address ? 0u : 1u);
    EXPECT_EQ(list_open, !c.run_ends);
    EXPECT_EQ(main_open, !c.run_ends);
    // Each case must leave no waiting window behind.
    EXPECT_EQ(OknoOczekiwania(), nullptr);
  }
}

// The update step's progress texts follow one another in one waiting window, without a bar.
TEST_F(UpdateCheckTest, ProgressShowsEveryTextInOneWaitingWindow) {
  // ShowProgress reuses one waiting window and only changes its text, without adding a progress
  // bar. CloseProgress clears OknoOczekiwania back to null.
  WindowUpdateDialogs dialogs;
  dialogs.ShowProgress("Pobieranie i przetwarzanie informacji.");
  TfrmOknoOczekiwania* waiting = OknoOczekiwania();
  ASSERT_NE(waiting, nullptr);
  EXPECT_TRUE(waiting->isVisible());
  EXPECT_EQ(waiting->Napis(), QStringLiteral("Pobieranie i przetwarzanie informacji."));

  dialogs.ShowProgress("Zaplanowany eksport z Dravo");
  EXPECT_EQ(OknoOczekiwania(), waiting);
  EXPECT_EQ(waiting->Napis(), QStringLiteral("Zaplanowany eksport z Dravo"));
  EXPECT_EQ(waiting->Pasek(), nullptr);

  dialogs.CloseProgress();
  EXPECT_EQ(OknoOczekiwania(), nullptr);
}

}  // namespace
}  // namespace kvx::test
