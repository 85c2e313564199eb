#include "update/installation_swap.h"

#include <fstream>
#include <stdexcept>

#include "common/utf8_path.h"
#include "update/update_files.h"
#include "update/update_manifest.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

constexpr const char* kJournalHeader = "KVX-ZMIANA 1";

// One line of the journal: a file that the swap replaces ('Z') or adds ('N').
struct JournalEntry {
  bool replaces;
  std::string name;
};

bool Exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

void WriteJournal(const UpdateDirs& dirs, const std::vector<JournalEntry>& entries) {
  {
    std::ofstream out(dirs.Journal(), std::ios::binary);
    out << kJournalHeader << '\n';
    for (const JournalEntry& entry : entries) {
      out << (entry.replaces ? 'Z' : 'N') << ' ' << entry.name << '\n';
    }
    out.flush();
    if (!out) {
      throw std::runtime_error("Nie można zapisać pliku " + Utf8FromPath(dirs.Journal()) + ".");
    }
  }
  // Only a journal no one else may write is replayed, whatever the umask made of it.
  std::error_code error;
  fs::permissions(dirs.Journal(), fs::perms::owner_read | fs::perms::owner_write, error);
  if (error) {
    throw std::runtime_error("Nie można ustawić uprawnień pliku " + Utf8FromPath(dirs.Journal()) +
                             ": " + error.message() + ".");
  }
  SyncFile(dirs.Journal());
  SyncDirectory(dirs.Backup());
  SyncDirectory(dirs.program_dir);
}

// Anyone who could write the journal could move any file of the installation, or put one of
// their own in place at the next start.
void CheckJournalIsTheProgramsOwn(const UpdateDirs& dirs) {
  for (const fs::path& path : {dirs.Backup(), dirs.Journal()}) {
    if (!IsPrivateToProgram(path)) {
      throw std::runtime_error(
          "Dziennik aktualizacji " + Utf8FromPath(dirs.Journal()) +
          " nie został odtworzony: " + Utf8FromPath(path) +
          " jest dowiązaniem, należy do innego użytkownika lub mogą go zmieniać inni użytkownicy.");
    }
  }
}

std::vector<JournalEntry> ReadJournal(const UpdateDirs& dirs) {
  CheckJournalIsTheProgramsOwn(dirs);
  std::ifstream in(dirs.Journal(), std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != kJournalHeader) {
    throw std::runtime_error("Nieczytelny dziennik aktualizacji " +
                             Utf8FromPath(dirs.Journal()) + ".");
  }
  std::vector<JournalEntry> entries;
  while (std::getline(in, line)) {
    if (line.size() < 2 || (line[0] != 'Z' && line[0] != 'N') || line[1] != ' ') {
      throw std::runtime_error("Nieczytelny dziennik aktualizacji " +
                               Utf8FromPath(dirs.Journal()) + ".");
    }
    const std::string name = line.substr(2);
    // The same rules as for the package's names: the journal was written from them.
    if (!IsInstallableName(name, dirs.program_own_names)) {
      throw std::runtime_error("Dziennik aktualizacji " + Utf8FromPath(dirs.Journal()) +
                               " nie został odtworzony: niedozwolona nazwa pliku \"" + name +
                               "\".");
    }
    entries.push_back({line[0] == 'Z', name});
  }
  return entries;
}

// A fresh empty directory, private to the program, in place of whatever stood under its name.
void MakeEmptyDirectory(const fs::path& dir) {
  try {
    RemoveWithoutFollowingLinks(dir);
    CreatePrivateDirectory(dir);
  } catch (const std::exception& e) {
    throw std::runtime_error("Nie można przygotować katalogu " + Utf8FromPath(dir) + ": " +
                             e.what() + ".");
  }
}

// A free name in the staging directory for a file taken out of the installation.
fs::path AsidePath(const UpdateDirs& dirs, const std::string& name) {
  if (!Exists(dirs.Staging())) {
    CreatePrivateDirectory(dirs.Staging());
  } else if (!IsPrivateToProgram(dirs.Staging())) {
    throw std::runtime_error("Katalog " + Utf8FromPath(dirs.Staging()) +
                             " jest dowiązaniem, należy do innego użytkownika lub mogą go "
                             "zmieniać inni użytkownicy.");
  }
  fs::path aside = dirs.Staging() / PathFromUtf8(name);
  for (int n = 1; Exists(aside); ++n) {
    aside = dirs.Staging() / PathFromUtf8(name + "." + std::to_string(n));
  }
  return aside;
}

// The swap is over once its journal is gone.
void RemoveJournal(const UpdateDirs& dirs) {
  std::error_code error;
  fs::remove(dirs.Journal(), error);
  if (error) {
    throw std::runtime_error("Nie można usunąć pliku " + Utf8FromPath(dirs.Journal()) + ": " +
                             error.message() + ".");
  }
  SyncDirectory(dirs.Backup());
}

// Undoes what the journal describes, whatever point the swap reached: a replaced file found in
// the backup goes back (the new one, if already in place, is moved aside first); an added file is
// moved aside. Files the swap had not reached are left alone.
void RestoreFromJournal(const UpdateDirs& dirs) {
  const std::vector<JournalEntry> entries = ReadJournal(dirs);
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    const fs::path installed = dirs.program_dir / PathFromUtf8(entry->name);
    const fs::path kept = dirs.Backup() / PathFromUtf8(entry->name);
    if (entry->replaces && !Exists(kept)) continue;
    if (Exists(installed)) MoveFileWithin(installed, AsidePath(dirs, entry->name));
    if (entry->replaces) MoveFileWithin(kept, installed);
  }
  SyncDirectory(dirs.program_dir);
  RemoveJournal(dirs);
}

std::vector<JournalEntry> PlanSwap(const UpdateDirs& dirs, const std::vector<std::string>& names) {
  std::vector<JournalEntry> entries;
  for (const std::string& name : names) {
    const fs::path installed = dirs.program_dir / PathFromUtf8(name);
    const fs::path staged = dirs.Staging() / PathFromUtf8(name);
    const bool replaces = Exists(installed);
    if (replaces && !fs::is_regular_file(fs::symlink_status(installed))) {
      throw std::runtime_error("Aktualizacja nie może zastąpić " + Utf8FromPath(installed) +
                               ": to nie jest zwykły plik.");
    }
    if (replaces) TakePermissions(installed, staged);
    SyncFile(staged);
    entries.push_back({replaces, name});
  }
  return entries;
}

}  // namespace

void PrepareStaging(const UpdateDirs& dirs) { MakeEmptyDirectory(dirs.Staging()); }

void RemoveStaging(const UpdateDirs& dirs) noexcept {
  try {
    RemoveWithoutFollowingLinks(dirs.Staging());
  } catch (const std::exception&) {
    // What is still held goes at a later start.
  }
}

void SwapIntoInstallation(const UpdateDirs& dirs, const std::vector<std::string>& names) {
  if (Exists(dirs.Journal())) {
    throw std::runtime_error(
        "Poprzednia aktualizacja nie została dokończona; należy ponownie uruchomić aplikację.");
  }
  const std::vector<JournalEntry> entries = PlanSwap(dirs, names);
  MakeEmptyDirectory(dirs.Backup());
  WriteJournal(dirs, entries);
  try {
    for (const JournalEntry& entry : entries) {
      const fs::path installed = dirs.program_dir / PathFromUtf8(entry.name);
      if (entry.replaces) MoveFileWithin(installed, dirs.Backup() / PathFromUtf8(entry.name));
      MoveFileWithin(dirs.Staging() / PathFromUtf8(entry.name), installed);
    }
  } catch (const std::exception& failure) {
    try {
      RestoreFromJournal(dirs);
    } catch (const std::exception& restore) {
      throw std::runtime_error(std::string(failure.what()) +
                               "\r\nNie udało się przywrócić poprzedniej wersji: " +
                               restore.what() + "\r\nPoprzednie pliki są w katalogu " +
                               Utf8FromPath(dirs.Backup()) + ".");
    }
    throw std::runtime_error(std::string(failure.what()) +
                             "\r\nPrzywrócono poprzednią wersję aplikacji.");
  }
  SyncDirectory(dirs.program_dir);
  RemoveJournal(dirs);
}

void FinishInterruptedUpdate(const UpdateDirs& dirs) {
  // What stands under the staging name is never used, and a restore makes a fresh one.
  RemoveStaging(dirs);
  if (Exists(dirs.Journal())) RestoreFromJournal(dirs);
  RemoveStaging(dirs);
}

}  // namespace kvx
