#pragma once
#include <QString>
#include <functional>

namespace kvx {

/// The general error display: the message with a full stop added when it ends in a character that
/// sorts after one (a letter or a digit), in the application's error box.
void PokazBladOgolny(const QString& message);

/// Runs a window command; an error that leaves it reaches the general error display and the window
/// stays usable. While a work of WykonajWTle runs no command starts; what the work put off runs
/// when the command ends.
void WykonajPolecenie(const std::function<void()>& command);

}  // namespace kvx
