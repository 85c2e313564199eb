/*
 * Scans the export and error directories for the point of sale's undelivered export files and for
 * temporary files its writers abandoned. Only regular files count, names are recognised by
 * ParseExportFileName and IsExportTempFileName, and an unreadable directory contributes nothing
 * instead of failing.
 */
#include "export/leftover_files.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "common/utf8_path.h"
#include "export/export_file.h"

namespace kvx {
namespace {

/// The names of the regular files in dir (a link is no export file); none when it cannot be read.
std::vector<std::string> RegularFilesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error opening the directory or moving to the next entry ends the walk, keeping the names
  // gathered so far.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_error;
    // symlink_status does not follow links, so a link is never regular; an entry whose status
    // cannot be read has no type and is skipped as well.
    if (it->symlink_status(status_error).type() == std::filesystem::file_type::regular)
      names.push_back(Utf8FromPath(it->path().filename()));
  }
  return names;
}

}  // namespace

std::vector<OutgoingFile> FindLeftoverFiles(const std::filesystem::path& export_dir,
                                            const std::filesystem::path& error_dir,
                                            const std::string& id_ps,
                                            const std::set<std::string>& skip) {
  struct Found {
    ExportFileNameParts parts;
    OutgoingFile file;
  };
  std::map<std::string, Found> by_name;
  // The export directory last, so that its copy of a name wins.
  for (const auto* dir : {&error_dir, &export_dir}) {
    for (const std::string& name : RegularFilesIn(*dir)) {
      if (skip.count(name) > 0) continue;
      // Names that do not parse are ignored; insert_or_assign lets the export directory's entry,
      // read second, replace an error directory entry of the same name.
      if (auto parts = ParseExportFileName(name, id_ps))
        by_name.insert_or_assign(name, Found{std::move(*parts), OutgoingFile{*dir, name}});
    }
  }
  std::vector<Found> found;
  for (auto& [name, entry] : by_name) found.push_back(std::move(entry));
  // stable_sort keeps the map's name order among files whose parsed parts compare equal.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.parts < b.parts; });
  std::vector<OutgoingFile> files;
  for (auto& entry : found) files.push_back(std::move(entry.file));
  return files;
}

std::vector<std::string> RemoveAbandonedTempFiles(const std::filesystem::path& dir,
                                                  const std::string& id_ps) {
  std::vector<std::string> removed;
  for (const std::string& name : RegularFilesIn(dir)) {
    std::error_code ec;
    // A file that cannot be removed is left out of the result, with no error raised.
    if (IsExportTempFileName(name, id_ps) && std::filesystem::remove(dir / PathFromUtf8(name), ec))
      removed.push_back(name);
  }
  std::sort(removed.begin(), removed.end());
  return removed;
}

}  // namespace kvx
