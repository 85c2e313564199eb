/*
 * Reads the file list of the last update answer from the temporary table #TMP_PLIKI on the given
 * connection, with NULL columns mapped to empty strings.
 */
#include "dravo/package_file_list.h"

#include "dravo/dravo_messages.h"

namespace kvx {

std::vector<PackageFileEntry> ReadPackageFileList(OdbcConnection& connection) {
  OdbcStatement query(connection);
  query.SetTimeout(kDravoStatementTimeout);
  std::vector<PackageFileEntry> files;
  // A statement that does not execute yields an empty list rather than an error.
  if (!query.Execute("SELECT NAZWA_PLIKU, CRC FROM #TMP_PLIKI")) return files;
  while (query.Fetch()) files.push_back({query.GetText(0).value_or(""), query.GetText(1).value_or("")});
  return files;
}

}  // namespace kvx
