#pragma once
// The ODBC C interface as this program includes it: windows.h first where the headers need it.
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <string>

namespace kvx {

/// The driver's wide-character view of a UTF-16 buffer.
inline SQLWCHAR* W(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

}  // namespace kvx
