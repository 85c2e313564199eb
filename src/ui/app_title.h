#pragma once

namespace kvx {

/// The application's title: caption of the custom message type and of the boxes that name the
/// application. Kept apart from QGuiApplication::applicationDisplayName, which some platforms would
/// append to every window caption.
inline constexpr const char* kApplicationTitle = "Tervo KVX Exporter";

}  // namespace kvx
