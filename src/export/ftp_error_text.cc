/*
 * Turns a libcurl result code into the message the FTP client reports. Sentence maps groups of
 * related codes to one Polish sentence each. ExplainedFtpError puts that sentence before libcurl's
 * own text, separated by a space. Codes outside the switch give null and leave the text unchanged.
 */
#include "export/ftp_error_text.h"

namespace kvx {
namespace {

const char* Sentence(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "Nie znaleziono serwera o tej nazwie.";
    case CURLE_COULDNT_CONNECT:
      return "Nie można połączyć się z serwerem (serwer wyłączony, zły port lub zapora sieciowa).";
    // A general time-out and a time-out waiting for the server's active-mode data connection read
    // the same to the user.
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
      return "Serwer nie odpowiedział w wyznaczonym czasie.";
    case CURLE_LOGIN_DENIED:
      return "Serwer odrzucił logowanie (sprawdź użytkownika i hasło).";
    case CURLE_REMOTE_ACCESS_DENIED:
      return "Serwer odmówił dostępu (brak katalogu lub uprawnień).";
    case CURLE_QUOTE_ERROR:
      return "Serwer odrzucił polecenie (zmianę katalogu lub nazwy pliku).";
    case CURLE_UPLOAD_FAILED:
      return "Serwer odrzucił zapis pliku.";
    case CURLE_REMOTE_DISK_FULL:
      return "Na serwerze brak miejsca na dysku.";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return "Połączenie z serwerem zostało przerwane.";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
      return "Serwer odpowiedział niezgodnie z protokołem.";
    // These codes concern opening the data connection, whose direction depends on the passive
    // setting, hence the hint to switch modes.
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
      return "Nie można otworzyć połączenia danych FTP (spróbuj zmienić tryb pasywny lub aktywny).";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED:
      return "Nie można nawiązać szyfrowanego połączenia z serwerem.";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "Certyfikat serwera nie został potwierdzony.";
    case CURLE_SSH:
      return "Błąd połączenia SSH z serwerem SFTP.";
    default:
      return nullptr;
  }
}

}  // namespace

std::string ExplainedFtpError(CURLcode code, const std::string& libcurl_text) {
  const char* sentence = Sentence(code);
  // Example: CURLE_LOGIN_DENIED with "Access denied: 530" gives "Serwer odrzucił logowanie
  // (sprawdź użytkownika i hasło). Access denied: 530".
  return sentence ? std::string(sentence) + " " + libcurl_text : libcurl_text;
}

}  // namespace kvx
