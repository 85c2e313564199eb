#pragma once
#include <QString>
#include <functional>

namespace kvx {

/// The general error display: the message with a full stop added when it ends in a character that
/// sorts after one (a letter or a digit), in the application's error box.
void PokazBladOgolny(const QString& message);

/// Runs a window command; an error that leaves it reaches the general error display and the window
/// stays usable.
void WykonajPolecenie(const std::function<void()>& command);

/// The callback long core operations call between steps so that the windows repaint.
std::function<void()> PrzetwarzajKomunikaty();

}  // namespace kvx
