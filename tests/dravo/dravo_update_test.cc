#include "dravo/dravo_update.h"

#include <gtest/gtest.h>

#include <functional>

#include "dravo/tdm_dravo.h"
#include "dravo_fixture.h"
#include "support/test_files.h"

namespace kvx {
namespace {

using test::DravoAnswer;
using test::DravoCall;
using test::XmlStrMessage;

// Records what the user would see, in order, and answers the question as told. At the first
// thing shown it runs the probe.
class RecordingDialogs : public UpdateDialogs {
 public:
  explicit RecordingDialogs(bool yes, std::function<void()> probe = {})
      : yes_(yes), probe_(std::move(probe)) {}
  void Information(const std::string& text) override { Show("Information: " + text); }
  bool Question(const std::string& text) override {
    Show("Question: " + text);
    return yes_;
  }
  void Error(const std::string& text) override { Show("Error: " + text); }
  void GeneralError(const std::string& message) override { Show("GeneralError: " + message); }
  void ShowProgress(const std::string& text) override { Show("Progress: " + text); }
  void CloseProgress() override { Show("CloseProgress"); }
  void EndApplication() override { Show("EndApplication"); }
  std::vector<std::string> shown;

 private:
  void Show(std::string what) {
    if (shown.empty() && probe_) probe_();
    shown.push_back(std::move(what));
  }
  bool yes_;
  std::function<void()> probe_;
};

class ScriptedWork : public UpdateWork {
 public:
  explicit ScriptedWork(std::function<bool(TdmDRAVO&)> work) : work_(std::move(work)) {}
  bool Perform(TdmDRAVO& client) override { return work_(client); }

 private:
  std::function<bool(TdmDRAVO&)> work_;
};

using DravoUpdateTest = test::DravoFixture;

const std::string kNoUpdate = "Information: Brak nowej wersji aplikacji na serwerze aktualizacji.";
const std::string kQuestion =
    "Question: Na serwerze aktualizacji, jest dostępna nowa wersja aplikacji.\r\n"
    "Czy chcesz zaktualizować aplikację ?";
const std::string kFailed =
    "Error: Wystąpił błąd podczas aktualizacji. Aplikacja może być uszkodzona.";

struct UpdateCase {
  const char* name;
  int result = 0;
  int update_flag = 0;
  bool yes = false;
  std::optional<std::function<bool(TdmDRAVO&)>> work;  // none: no update work plugged in
  std::vector<std::string> shown;
};

// The interactive check: the report (with its scheduled export) comes first, then the message or
// the question, the update step with its progress, and the outcome; success ends the application.
TEST_F(DravoUpdateTest, UpdateCheckAsksAndShowsTheOutcome) {
  const auto report_again = [](TdmDRAVO& client) {
    client.Raportuj();  // the work's own calls show their progress in the waiting window
    return true;
  };
  const auto fail = [](TdmDRAVO&) -> bool { throw std::runtime_error("Pakiet uszkodzony"); };
  const UpdateCase cases[] = {
      {"NoUpdateWanted", 0, 0, true, std::nullopt, {kNoUpdate}},
      {"RefusedByResultCode", 9, 1, true, std::nullopt, {kNoUpdate}},
      {"UserSaysNo", 0, 1, false, report_again, {kQuestion}},
      {"NoUpdateWork", 0, 1, true, std::nullopt, {kQuestion, "CloseProgress", kFailed}},
      {"Updated",
       0,
       1,
       true,
       report_again,
       {kQuestion, "Progress: Pobieranie i przetwarzanie informacji.",
        "Progress: Zaplanowany eksport z Dravo", "CloseProgress",
        "Information: Zaktaulizowano pomyślnie aplikacje.\r\nAplikację należy ponownie uruchomić.",
        "EndApplication"}},
      {"WorkFails",
       0,
       1,
       true,
       fail,
       {kQuestion, "GeneralError: Pakiet uszkodzony", "CloseProgress", kFailed}},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TdsServer tds;
    test::SimulatedErp erp(tds, {.database = "ERP1", .products = 1});
    test::ScopedTempDir dir;
    ConfigStore store(dir.path() / "dane.sqlite");
    LocationTable table(store);
    AppPaths paths{dir.path()};
    ErpConnection connection(paths);
    std::optional<ScriptedWork> work;
    if (c.work) work.emplace(*c.work);
    DravoContext context{ExportContext{connection, table, ftp_, paths, clock_, {}}, store, "",
                         work ? &*work : nullptr};
    std::size_t exports_before_first_message = 0;
    RecordingDialogs dialogs(
        c.yes, [&] { exports_before_first_message = tds.CallsOf("IE_KVX_ZAKUPY").size(); });
    dravo_.OnCall([&](const DravoCall&) {
      DravoAnswer answer;
      answer.result = c.result;
      answer.xml_str = XmlStrMessage({test::ExportTask("ZAKUP", "2026-03-09", 1),
                                      {"CZY_AKTUALIZOWAC", std::nullopt, c.update_flag}});
      return answer;
    });
    ExportLocation location;
    location.SERWER = tds.DataSource();
    location.BAZA = "ERP1";
    location.ID_PS = "0012";

    SprawdzAktualizacje(context, dialogs, location, dravo_.Url());

    EXPECT_EQ(dialogs.shown, c.shown);
    // The answer's export is made before anything is shown; a refused report runs none.
    EXPECT_EQ(exports_before_first_message, c.result == 0 ? 1u : 0u);
    EXPECT_FALSE(connection.IsOpen());
  }
}

// A report that fails asks nothing: its error reaches the window's error display, the connection
// closed.
TEST_F(DravoUpdateTest, FailedReportAsksNothing) {
  test::SimulatedErp erp(tds_, {.database = "ERP1"});
  const ExportLocation location = AddLocation("0012", "ERP1");
  dravo_.OnCall([](const DravoCall&) {
    DravoAnswer answer;
    answer.fault = "Serwis w przebudowie";
    return answer;
  });
  RecordingDialogs dialogs(true);
  EXPECT_THROW(SprawdzAktualizacje(context_, dialogs, location, dravo_.Url()), std::runtime_error);
  EXPECT_EQ(dialogs.shown, std::vector<std::string>{});
  EXPECT_FALSE(erp_.IsOpen());
}

}  // namespace
}  // namespace kvx
