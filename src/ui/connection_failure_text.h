#pragma once
#include <string>

namespace kvx {

/// The text of a failed FTP connection test: for the failures users meet most (refused, no answer
/// in time, unknown host, refused login, untrusted certificate) a Polish sentence, then the
/// client's own text on the next line; any other text as it is.
std::string OpisNieudanegoPolaczenia(const std::string& error);

}  // namespace kvx
