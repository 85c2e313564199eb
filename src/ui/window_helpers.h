#pragma once
#include <QString>
#include <Qt>

class QAbstractItemModel;
class QTableView;
class QWidget;

namespace kvx {

/// Header role (horizontal) under which a grid's model names the field a column shows. A model that
/// does not answer it is taken to name its fields in the display role, as Qt's SQL models do.
inline constexpr int kFieldNameRole = Qt::UserRole + 100;

/// The first column whose field name equals field_name, ignoring letter case; -1 for none.
int FindGridColumn(const QAbstractItemModel& model, const QString& field_name);
/// The same over a grid, walking its columns in the order shown; returns the model's column.
int FindGridColumn(const QTableView& grid, const QString& field_name);

/// Sum of the heights of the container's stacked children that are not hidden: plain panels (QWidget,
/// QFrame) unless they fill the rest of the container's box layout (a stretch above 0), group boxes
/// and scroll areas only when the container's layout holds them. Panels and scroll areas get the
/// button-face colour as their background.
int VisibleChildrenHeight(QWidget& container);

/// Draws the user's attention to the application in the task bar until it comes to the foreground.
/// Qt has no flash count: count is kept for the callers' sake and the flashing lasts until then.
/// A null window means every top-level window of the application.
void FlashAppWindow(QWidget* window, int count);

}  // namespace kvx
