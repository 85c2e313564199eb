#include "update/installation_swap.h"

#include <algorithm>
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

// The kept file still stands under the installed name: the same file (a link), or a copy of it.
bool StillInstalled(const fs::path& installed, const fs::path& kept) {
  std::error_code error;
  if (fs::equivalent(installed, kept, error)) return true;
  std::error_code other_error;
  if (fs::file_size(installed, error) != fs::file_size(kept, other_error) || error ||
      other_error) {
    return false;
  }
  std::ifstream a(installed, std::ios::binary), b(kept, std::ios::binary);
  std::vector<char> block_a(1 << 16), block_b(1 << 16);
  while (a && b) {
    a.read(block_a.data(), static_cast<std::streamsize>(block_a.size()));
    b.read(block_b.data(), static_cast<std::streamsize>(block_b.size()));
    if (a.gcount() != b.gcount() ||
        !std::equal(block_a.begin(), block_a.begin() + a.gcount(), block_b.begin())) {
      return false;
    }
  }
  return a.eof() && b.eof();
}

// Undoes what the journal describes, whatever point the swap reached, without leaving a name
// empty on the way: a replaced file found in the backup takes its name back from the new one (or
// is only moved back where a swap of an older version had already moved it out); an added file
// is moved aside. Files the swap had not reached are left alone.
void RestoreFromJournal(const UpdateDirs& dirs) {
  const std::vector<JournalEntry> entries = ReadJournal(dirs);
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    const fs::path installed = dirs.program_dir / PathFromUtf8(entry->name);
    const fs::path kept = dirs.Backup() / PathFromUtf8(entry->name);
    if (!entry->replaces) {
      if (Exists(installed)) MoveFileWithin(installed, AsidePath(dirs, entry->name));
    } else if (!Exists(kept) || (Exists(installed) && StillInstalled(installed, kept))) {
      continue;
    } else if (!Exists(installed)) {
      MoveFileWithin(kept, installed);
    } else {
      const fs::path aside = AsidePath(dirs, entry->name);
      KeepBeforeReplacing(installed, aside);
      ReplaceInstalledFile(kept, installed, aside);
    }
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

InstallationSwap::InstallationSwap(UpdateDirs dirs, const std::vector<std::string>& names)
    : dirs_(std::move(dirs)) {
  if (Exists(dirs_.Journal())) {
    throw std::runtime_error(
        "Poprzednia aktualizacja nie została dokończona; należy ponownie uruchomić aplikację.");
  }
  const std::vector<JournalEntry> entries = PlanSwap(dirs_, names);
  steps_.push_back([this, entries] {
    MakeEmptyDirectory(dirs_.Backup());
    WriteJournal(dirs_, entries);
  });
  for (const JournalEntry& entry : entries) {
    const fs::path installed = dirs_.program_dir / PathFromUtf8(entry.name);
    const fs::path staged = dirs_.Staging() / PathFromUtf8(entry.name);
    const fs::path kept = dirs_.Backup() / PathFromUtf8(entry.name);
    if (entry.replaces) {
      steps_.push_back([=] { KeepBeforeReplacing(installed, kept); });
      steps_.push_back([=] { ReplaceInstalledFile(staged, installed, kept); });
    } else {
      steps_.push_back([=] { MoveFileWithin(staged, installed); });
    }
  }
  steps_.push_back([this] {
    SyncDirectory(dirs_.program_dir);
    RemoveJournal(dirs_);
  });
}

void InstallationSwap::Next() { steps_.at(done_++)(); }

void SwapIntoInstallation(const UpdateDirs& dirs, const std::vector<std::string>& names) {
  InstallationSwap swap(dirs, names);
  // Until the journal is written nothing has changed, so nothing is undone.
  swap.Next();
  try {
    while (swap.StepsLeft() > 1) swap.Next();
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
  swap.Next();
}

void FinishInterruptedUpdate(const UpdateDirs& dirs) {
  // What stands under the staging name is never used, and a restore makes a fresh one.
  RemoveStaging(dirs);
  if (Exists(dirs.Journal())) RestoreFromJournal(dirs);
  RemoveStaging(dirs);
}

}  // namespace kvx
