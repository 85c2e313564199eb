/*
 * Turns a libcurl error text into a Polish explanation followed by the original text. It searches
 * kFailures in order for a case-insensitive substring; a text matching no kind is returned
 * unchanged.
 */
#include "ui/connection_failure_text.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace kvx {
namespace {

struct Failure {
  std::initializer_list<const char*> marks;  // lower case, any of them
  const char* sentence;
};

// libcurl's texts; the first kind that matches wins, so the certificate comes before the rest.
const Failure kFailures[] = {
    {{"certificate", "ssl peer"},
     "certyfikat serwera nie jest zaufany albo nie pasuje do nazwy serwera."},
    {{"access denied", "login denied", "authentication fail"},
     "serwer odrzucił logowanie – sprawdź użytkownika i hasło."},
    {{"resolve host", "resolve proxy"},
     "nie znaleziono serwera o tej nazwie – sprawdź pole „Host”."},
    {{"couldn't connect", "connection refused"},
     "serwer nie przyjmuje połączeń – sprawdź adres i port oraz czy serwer działa."},
    {{"timed out", "timeout"},
     "serwer nie odpowiedział w wyznaczonym czasie – sprawdź adres i port oraz zaporę sieciową."},
};

// Converts through unsigned char, so bytes above 127 never reach tolower as negative values.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::string OpisNieudanegoPolaczenia(const std::string& error) {
  const std::string lower = Lower(error);
  for (const Failure& failure : kFailures)
    for (const char* mark : failure.marks)
      if (lower.find(mark) != std::string::npos) return failure.sentence + ("\n" + error);
  return error;
}

}  // namespace kvx
