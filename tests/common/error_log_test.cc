/*
 * Tests the builders of error-log entries and the writers that put them in files. Each builder
 * returns finished text: most start with a timestamp and end in CRLF, while the ERP and FTP lines
 * end without one. Quoted values are flattened so that they cannot start a new line. AppendToLog
 * reports failure by returning false, whereas WriteTextFile throws an error naming the file;
 * appended text is written as Windows-1250 bytes.
 */
#include "common/error_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/text_file.h"
#include "support/test_files.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {


TEST(ErrorLog, EntryFormats) {
  const LocalTime noon = MakeLocalTime(2014, 3, 6, 12, 5, 9);
  const LocalTime midnight = MakeLocalTime(2014, 3, 6);
  // At exactly midnight the timestamp is the date pattern alone; at 12:05:09 the time follows
  // after a space.
  EXPECT_EQ(LogTimestamp(midnight, "yyyy.mm.dd"), "2014.03.06");
  EXPECT_EQ(LogTimestamp(noon, "yyyy.mm.dd"), "2014.03.06 12:05:09");

  // The error numbers go after a bare newline, joined by commas; an empty list still leaves the
  // newline.
  EXPECT_EQ(ErpFailureEntry("Brak bazy 100%", {4060, 18456}), "Brak bazy 100%\n4060,18456");
  EXPECT_EQ(ErpFailureEntry("Brak", {}), "Brak\n");
  EXPECT_EQ(FtpUploadErrorLine(noon, "KVX_SM_1.xml", "550 denied"),
            "2014.03.06 06:12:05:09 12:05:09 Wystąpił błąd wysyłania pliku na FTP. Nazwa pliku: "
            "\"KVX_SM_1.xml\", komunikat: Błąd podczas łączenia z FTP: 550 denied");
  EXPECT_EQ(InstallerFailureEntry(midnight, "srv", "db", "Błąd w skrypcie procedur."),
            "2014.03.06 Serwer: srv Baza: db Do wersji: 3.0.Błąd: Błąd w skrypcie procedur.\r\n");
  EXPECT_EQ(DravoFailureEntry(noon, "timeout"),
            "2014.03.06 12:05:09 Do wersji: Błąd: timeout\r\n");
}

TEST(ErrorLog, FailuresOfConsoleRuns) {
  const LocalTime noon = MakeLocalTime(2026, 3, 10, 6, 30, 7);
  EXPECT_EQ(ExportFailureEntry(noon, MakeLocalTime(2026, 3, 8), "0012", "SPRZEDAZ",
                               "IE_KVX_SPRZEDAZ^brak rejestru^3"),
            "2026.03.10 06:30:07 Eksport danych za dzien: 2026.03.08 ID_PS: 0012 Rodzaj: SPRZEDAZ. "
            "Błąd: IE_KVX_SPRZEDAZ^brak rejestru^3\r\n");
  EXPECT_EQ(ExportFailureEntry(noon, MakeLocalTime(2026, 3, 8), "", "", "database is locked"),
            "2026.03.10 06:30:07 Eksport danych za dzien: 2026.03.08. Błąd: database is locked\r\n");
  EXPECT_EQ(CommandFailureEntry(noon, "/AUTO3", "Nie odnaleziono serwera X"),
            "2026.03.10 06:30:07 Polecenie /AUTO3 przerwane. Błąd: Nie odnaleziono serwera X\r\n");
  EXPECT_EQ(SecondInstanceEntry(MakeLocalTime(2026, 3, 10), "/AUTO"),
            "2026.03.10 Polecenie /AUTO nie zostało wykonane. Aplikacja Tervo KVX Exporter aktywna. "
            "Dopuszczalna tylko jedna instancja aplikacji.\r\n");
}

// A value quoted in an entry (a configured directory, a server's message) cannot add a line.
TEST(ErrorLog, ValuesCannotBreakAnEntryIntoLines) {
  const LocalTime noon = MakeLocalTime(2014, 3, 6, 12, 5, 9);
  // Each CR, LF, tab and DEL becomes one space, so "\r\n" turns into two spaces and the trailing
  // DEL into one, while the Polish letters are kept.
  const std::string hostile = "in\r\n2014.03.06 Wystąpił\tfałszywy\x7f";
  const std::string cleaned = "in  2014.03.06 Wystąpił fałszywy ";
  EXPECT_EQ(ErpFailureEntry(hostile, {17}), cleaned + "\n17");
  EXPECT_EQ(FtpConnectErrorLine(hostile), cleaned);
  const std::string entries[] = {
      FtpUploadErrorLine(noon, hostile, hostile),
      ExportFailureEntry(noon, noon, hostile, hostile, hostile),
      CommandFailureEntry(noon, hostile, hostile),
      SecondInstanceEntry(noon, hostile),
      InstallerFailureEntry(noon, hostile, hostile, hostile),
      DravoFailureEntry(noon, hostile),
  };
  for (std::string entry : entries) {
    SCOPED_TRACE(entry);
    // Only the closing CRLF that a builder adds itself is stripped before checking that no control
    // character is left.
    if (entry.ends_with("\r\n")) entry.resize(entry.size() - 2);
    EXPECT_EQ(entry.find_first_of("\r\n\t\x7f"), std::string::npos);
    EXPECT_NE(entry.find(cleaned), std::string::npos);
  }
}

TEST(ErrorLog, AppendingNeverThrows) {
  test::ScopedTempDir dir;
  // The string form is written as given, while the vector form ends each line with CRLF, which
  // gives "a\r\nb\r\n".
  EXPECT_TRUE(AppendToLog(dir.path() / "bledy.txt", std::string("a\r\n")));
  EXPECT_TRUE(AppendToLog(dir.path() / "bledy.txt", std::vector<std::string>{"b"}));
  EXPECT_EQ(test::ReadFileBytes(dir.path() / "bledy.txt"), "a\r\nb\r\n");
  // A missing directory, or a directory given as the file, yields false rather than an exception.
  EXPECT_FALSE(AppendToLog(dir.path() / "missing" / "bledy.txt", std::string("x")));
  EXPECT_FALSE(AppendToLog(dir.path(), std::vector<std::string>{"x"}));
}

TEST(ErrorLog, EntriesAppendAsWindows1250WithoutSeparators) {
  test::ScopedTempDir dir;
  const auto log = dir.path() / "bledy.txt";
  // With append set, WriteTextFile adds no separator, so the second entry follows "4060" directly;
  // the Polish letters each become one byte.
  WriteTextFile(ErpFailureEntry("Nie odnaleziono bazy łódź", {4060}), log, true);
  WriteTextFile(ErpFailureEntry("drugi", {17}), log, true);
  EXPECT_EQ(test::ReadFileBytes(log), "Nie odnaleziono bazy \xb3\xf3" "d\x9f\n4060drugi\n17");
}

TEST(TextFile, AppendCreatesAndKeepsNonAppendReplaces) {
  test::ScopedTempDir dir;
  const auto file = dir.path() / "f.txt";
  // Appending an empty list still creates the file, with no bytes in it.
  WriteStringsFile({}, file, true);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(test::ReadFileBytes(file), "");
  // WriteStringsFile ends each string with CRLF, while WriteTextFile writes its text bare; with
  // append false, WriteTextFile replaces the whole content.
  WriteStringsFile({"a", "b"}, file, true);
  WriteTextFile("c", file, true);
  EXPECT_EQ(test::ReadFileBytes(file), "a\r\nb\r\nc");
  WriteTextFile("new", file, false);
  EXPECT_EQ(test::ReadFileBytes(file), "new");
}

TEST(TextFile, MissingDirectoryRaisesNamingTheFile) {
  test::ScopedTempDir dir;
  const auto file = dir.path() / "missing" / "bledy.txt";
  try {
    WriteTextFile("x", file, true);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // The message must contain the full path of the file that could not be written.
    EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos);
  }
}

}  // namespace
}  // namespace kvx
