#pragma once

namespace kvx {

/// The toolkit's own texts (standard buttons, edit menus, the calendar) in Polish from Qt's
/// translation (qtbase_pl.qm beside the program — qt.conf names translations\ on Windows — or in
/// Qt's translations directory, when there), and Polish dates and names whatever the machine's
/// locale. Without the file Qt's texts stay in English. Needs the QApplication.
void UstawJezykPolski();

}  // namespace kvx
