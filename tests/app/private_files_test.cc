// What the program keeps beside itself (FTP passwords in dane.sqlite, card numbers in PAYBACK files,
// logs) is for the program's user alone: the real program, run as a scheduler would.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>

#include "common/code_page.h"
#include "support/demo_installation.h"
#include "support/dravo_server.h"
#include "support/erp_simulation.h"
#include "support/ftp_server.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

unsigned Mode(const fs::path& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777u : 0;
}

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

// A file of the test's own, kept apart from the installation, that a planted link points at.
struct Target {
  explicit Target(const fs::path& file) : file(file) {
    std::ofstream(file) << "cudze dane";
    chmod(file.c_str(), 0600);
  }
  bool Untouched() const {
    return test::ReadFileBytes(file) == "cudze dane" && Mode(file) == 0600;
  }
  fs::path file;
};

// An installation on the ERP stand-in whose FTP server refuses every upload, so that one run makes
// export files, moves them into ERROR/ and writes bledy.txt.
class PrivateFilesTest : public ::testing::Test {
 protected:
  PrivateFilesTest() : exe_(test::InstallProgramCopy(install_.path())) {}

  void StartErp() {
    erp_.emplace(server_, test::SimulatedErpOptions{
                              .database = "ERP1",
                              .points_of_sale = {{"0012", "PB12", "Sklep Łódź", "Łódź"}},
                              .ftp_host = ftp_.host(),
                              .ftp_user = ftp_.user(),
                              .ftp_password = ftp_.password()});
    test::ConfigureFirstLocation(install_.path(), server_.DataSource(), "ERP1", "0012",
                                 dravo_.Url());
  }

  test::ProcessResult Run(const std::vector<std::string>& args) {
    std::vector<std::string> all{"-f", "@2026-03-10 10:00:00", exe_.string()};
    all.insert(all.end(), args.begin(), args.end());
    return test::RunProcess("/usr/bin/faketime", all,
                            {{"LC_ALL", "C.UTF-8"}, {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}});
  }

  fs::path Path(const std::string& relative) const { return install_.path() / relative; }
  std::string Log() const { return Cp1250ToUtf8(test::ReadFileBytes(Path("bledy.txt"))); }

  test::ScopedTempDir install_;
  test::ScopedTempDir elsewhere_;
  fs::path exe_;
  test::TdsServer server_;
  test::FtpServer ftp_{{.refuse_every_upload = true}};
  test::DravoServer dravo_;
  std::optional<test::SimulatedErp> erp_;
};

TEST_F(PrivateFilesTest, EverythingARunCreatesIsPrivate) {
  StartErp();
  const auto run = Run({"/AUTO1", "/STAN_MAG", "/PAYBACK"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  ASSERT_FALSE(test::FilesIn(Path("ERROR")).empty());
  ASSERT_TRUE(fs::exists(Path("bledy.txt")));

  std::vector<std::string> open_to_others;
  for (const auto& entry : fs::recursive_directory_iterator(install_.path())) {
    const fs::path& path = entry.path();
    if (path == exe_ || path.filename() == fs::path(KVX_WINDOW_MODULE_PATH).filename()) continue;
    const unsigned expected = entry.is_directory() ? 0700 : 0600;
    if (Mode(path) != expected) {
      open_to_others.push_back(fs::relative(path, install_.path()).string() + " " +
                               Octal(Mode(path)));
    }
  }
  EXPECT_EQ(open_to_others, std::vector<std::string>{});
}

// An installation of an earlier version: its files and directories were open to every user. The
// first start closes them and says so once; a start with a word that is no command is enough.
TEST_F(PrivateFilesTest, FilesLeftOpenByAnEarlierVersionAreClosedOnceWithALogLine) {
  struct Case {
    const char* name;
    bool directory;
    unsigned mode;
    const char* content = "";  // an empty file is an empty database too
  };
  const Case cases[] = {
      {"Dane", true, 0755},
      {"Dane/dane.sqlite", false, 0644},
      {"bledy.txt", false, 0644, "stary wpis\r\n"},
      {"bledy_ins.txt", false, 0640},
      {"bledy_Dravo.txt", false, 0604},
      {"_PLIKI_EKSPORTU", true, 0755},
      {"ERROR", true, 0777},
  };
  for (const Case& c : cases) {
    if (c.directory) {
      fs::create_directories(Path(c.name));
    } else {
      std::ofstream(Path(c.name)) << c.content;
    }
    chmod(Path(c.name).c_str(), c.mode);
  }

  const auto first = Run({"slowo"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  const std::string log = Log();
  EXPECT_TRUE(log.starts_with("stary wpis\r\n")) << log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Octal(Mode(Path(c.name))), Octal(c.mode & 0700));
    const std::string line = " Ograniczono dostęp do \"" + Path(c.name).string() +
                             "\" do użytkownika programu: uprawnienia " + Octal(c.mode) +
                             " zmienione na " + Octal(c.mode & 0700) + ".\r\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), std::size(cases) + 1);

  const auto second = Run({"slowo"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(Log(), log);
}

// A link planted under a name the program writes is never written through: the file it points at
// stays as it was.
TEST_F(PrivateFilesTest, LinksPlantedUnderTheProgramsNamesAreNotFollowed) {
  StartErp();
  const Target log_target(elsewhere_.path() / "log-target");
  fs::create_symlink(log_target.file, Path("bledy.txt"));
  // The export file's name carries the moment it was made: every second the run may take.
  const Target export_target(elsewhere_.path() / "export-target");
  const Target error_target(elsewhere_.path() / "error-target");
  fs::create_directories(Path("_PLIKI_EKSPORTU"));
  fs::create_directories(Path("ERROR"));
  std::vector<std::string> planted;
  for (int second = 0; second < 60; ++second) {
    char name[64];
    std::snprintf(name, sizeof name, "KVX_SM_0012_20260309_202603101000%02d.xml", second);
    planted.push_back(name);
    fs::create_symlink(export_target.file, Path("_PLIKI_EKSPORTU") / name);
    fs::create_symlink(error_target.file, Path("ERROR") / name);
  }

  const auto run = Run({"/AUTO1", "/STAN_MAG"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(log_target.Untouched());
  EXPECT_TRUE(export_target.Untouched());
  EXPECT_TRUE(error_target.Untouched());
  EXPECT_TRUE(fs::is_symlink(Path("bledy.txt")));
  // The undelivered file did land in ERROR/ under one of the planted names, as a file of its own.
  int replaced = 0;
  for (const std::string& name : planted) {
    replaced += fs::is_regular_file(fs::symlink_status(Path("ERROR") / name));
  }
  EXPECT_EQ(replaced, 1);
}

// A FIFO in place of the log would hold a scheduled run forever waiting for a reader.
TEST_F(PrivateFilesTest, AFifoInPlaceOfTheLogDoesNotHoldTheRun) {
  StartErp();
  ASSERT_EQ(mkfifo(Path("bledy.txt").c_str(), 0600), 0);
  // Without faketime, whose child would outlive the time limit's kill; the day does not matter.
  const auto run = test::RunProcess(exe_, {"/AUTO1", "/STAN_MAG"}, {{"LC_ALL", "C.UTF-8"}},
                                    std::chrono::seconds(20));
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(test::FilesIn(Path("ERROR")).size(), 1u);
}

}  // namespace
}  // namespace kvx
