/*
 * Opens the user's settings with the native backend: on Windows the root of HKEY_CURRENT_USER,
 * elsewhere the per-user store of the organization and application named here.
 */
#include "ui/registry.h"

namespace kvx {

std::unique_ptr<QSettings> OtworzRejestr() {
#ifdef Q_OS_WIN
  return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER"), QSettings::NativeFormat);
#else
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("Tervo"), QStringLiteral("TervoKVXExporter"));
#endif
}

}  // namespace kvx
