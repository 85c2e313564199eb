#pragma once
#include <QStyledItemDelegate>
#include <QTableView>

namespace kvx {

/// Header roles (horizontal) a grid's model answers beside the field name of window_helpers.h.
/// kColumnKindRole: how a column is shown and searched.
inline constexpr int kColumnKindRole = Qt::UserRole + 101;
enum class ColumnKind { Text, Boolean, Date };

/// The library's data grid: a read-only table with a row indicator that marks the current row,
/// which is always highlighted, Boolean columns drawn as a green tick, search by typing in text
/// columns (the matched part of the current cell marked red on yellow), and the whole text of a
/// cut cell or title as a hint.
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
  bool viewportEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  /// A click beside the rows keeps the current row; a click on a row makes it the one selected.
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;

 private:
  /// Goes to the first row whose current-column text begins with text; false when none does.
  bool Seek(const QString& text);
  /// Shows text as a hint over rect of widget when it is wider than width allows, else none.
  static void Podpowiedz(QHelpEvent* event, QWidget* widget, const QRect& rect,
                         const QString& text, int width, int margins);

  QString search_;
};

/// A green tick of 16 × 16 pixels, the picture of a true Boolean cell.
QPixmap ZielonyHaczyk();

}  // namespace kvx
