#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/date_time.h"

namespace kvx {

/// One row of KONFIGURACJA: a point of sale in one ERP database.
struct ExportLocation {
  std::int64_t ID = 0;
  std::string SERWER;
  std::string BAZA;
  std::string ID_PS;
  std::string NAZWA_PS;
  std::string LOKALIZACJA_PS;
  std::string LISTA_REJESTROW;
  std::string LISTA_MAGAZYNOW;
  std::string KATALOG_DOCELOWY;
  bool FTP_CZY_WYSYLAC = false;
  std::string FTP_HOST;
  std::string FTP_UZYTKOWNIK;
  std::string FTP_HASLO;
  std::string FTP_KATALOG;
  bool FTP_CZY_TRYB_PASYWNY = false;
  bool FTP_PROXY_CZY_UZYWAC = false;
  std::string FTP_PROXY_ADRES;
  std::optional<int> FTP_PROXY_PORT;
  std::string FTP_PROXY_UZYTKOWNIK;
  std::string FTP_PROXY_HASLO;
  std::string ID_PS_PAYBACK;
  bool CZY_PS_Z_TERVO = false;
  std::optional<LocalTime> CENY_OSTATNIA_DATA_EKSPORTU_CAL;
  /// The transport chosen in the editor ("FTP", "FTPS", "FTPS_IMPLICIT", "SFTP"); a scheme in
  /// FTP_HOST overrides it. The import never writes it.
  std::string FTP_PROTOKOL = "FTP";
};

}  // namespace kvx
