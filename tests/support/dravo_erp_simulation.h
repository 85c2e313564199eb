#pragma once
#include <functional>
#include <optional>
#include <string>

#include "support/tds_server.h"

namespace kvx::test {

/// What an ERP database tells about itself in a Dravo request.
struct DravoErpFacts {
  std::optional<std::string> nip = "525-000-10-09";  ///< NIP of the FIRMY row of type "G"
  std::optional<std::string> version = "2024.2";     ///< KONFIG "WERSJA"
  std::optional<std::string> version_code = "17";    ///< KONFIG "WERSJA_KOD"
  std::string client_address = "127.0.0.1";          ///< the connection's client_net_address
};

/// Answers what the Dravo client asks of an ERP database, as the procedure script's three Dravo
/// procedures and SQL Server would: the statements that drop, create and read #TMP_ZADANIA and
/// #TMP_PLIKI (tables private to each connection; a table read or filled before it was created does
/// not exist), IE_KVX_DRAVO_STWORZ_XML with the report or update request built from its arguments and
/// the facts, IE_KVX_DRAVO_ROZCZYTAJ_XML with its checks, errors, table filling and output values, and
/// IE_KVX_DRAVO_ROZCZYTAJ_XML_BINARY with the decoded package as a VARCHAR(MAX) of bytes.
/// `protocol_version` tells the version registered in the database at the time of a call: below 6,
/// IE_KVX_DRAVO_STWORZ_XML takes the previous version's five arguments only.
void SimulateDravoProcedures(TdsDatabase& database, const std::string& database_name,
                             DravoErpFacts facts, std::function<int()> protocol_version);

}  // namespace kvx::test
