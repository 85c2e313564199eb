#pragma once

namespace kvx {

/// Qt's own texts (standard buttons, edit menus, file dialogs) in Polish, from Qt's translations
/// directory: beside the program on Windows (qt.conf), the system's on Linux. Without the file
/// they stay in English. Needs the application object.
void LoadQtTranslation();

}  // namespace kvx
