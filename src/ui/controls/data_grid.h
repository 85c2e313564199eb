#pragma once
#include <QStyledItemDelegate>
#include <QTableView>

namespace kvx {

/// Header roles (horizontal) a grid's model answers beside the field name of window_helpers.h.
/// kColumnKindRole: how a column is shown and searched.
inline constexpr int kColumnKindRole = Qt::UserRole + 101;
enum class ColumnKind { Text, Boolean, Date };

/// The library's data grid: a read-only table with a row indicator, Boolean columns drawn as a
/// green tick, and search by typing in text columns, the matched part of the current cell marked
/// red on yellow.
class TDataGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TDataGrid(QWidget* parent = nullptr);

  const QString& SearchText() const { return search_; }
  /// A click on the corner cell above the row indicator opens the column dialog.
  void WlaczKonfiguracjeKolumn();
  ColumnKind KindOf(int column) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  /// Goes to the first row whose current-column text begins with text; false when none does.
  bool Seek(const QString& text);

  QString search_;
};

/// A green tick of 16 × 16 pixels, the picture of a true Boolean cell.
QPixmap ZielonyHaczyk();

}  // namespace kvx
