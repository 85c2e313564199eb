#pragma once
#include <string>
#include <vector>

#include "erp/odbc.h"

namespace kvx {

/// One row of #TMP_PLIKI: a file of the new version as the last answer named it.
struct PackageFileEntry {
  std::string name;         ///< NAZWA_PLIKU; empty when NULL
  std::string check_value;  ///< CRC; empty when NULL
};

/// The file list of the last answer read on the connection, in the order the table returns it.
std::vector<PackageFileEntry> ReadPackageFileList(OdbcConnection& connection);

}  // namespace kvx
