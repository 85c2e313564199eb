/*
 * Reads the executable's version resource through the Windows version API and formats its fixed
 * file version as four decimal numbers.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "common/helpers.h"

namespace kvx {

// The fixed part of the version resource, what Explorer's Properties show as the file version.
bool GetFileVersionString(const std::filesystem::path& file, std::string& version) {
  version.clear();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  // A size of zero means the file has no version resource or could not be read.
  if (size == 0) return false;
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return false;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root query "\\" yields the fixed block; the length and signature checks reject a malformed
  // resource.
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
      length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != VS_FFI_SIGNATURE) {
    return false;
  }
  version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
            std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
            std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
            std::to_string(LOWORD(fixed->dwFileVersionLS));
  return true;
}

}  // namespace kvx
