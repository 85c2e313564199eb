#pragma once
#include <QSettings>
#include <memory>

namespace kvx {

/// The current user's settings the windows remember their placement and columns in: the top of
/// HKEY_CURRENT_USER on Windows, the user's settings file of the program elsewhere.
std::unique_ptr<QSettings> OtworzRejestr();

}  // namespace kvx
