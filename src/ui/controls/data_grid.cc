#include "ui/controls/data_grid.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

#include "ui/controls/column_dialog.h"

namespace kvx {
namespace {

class GridDelegate : public QStyledItemDelegate {
 public:
  explicit GridDelegate(TDataGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (grid_->KindOf(index.column()) == ColumnKind::Boolean) {
      QStyleOptionViewItem empty = option;
      initStyleOption(&empty, index);
      empty.text.clear();
      QStyledItemDelegate::paint(painter, empty, QModelIndex());
      if (index.data(Qt::EditRole).toBool())
        painter->drawPixmap(option.rect.topLeft(), ZielonyHaczyk());
      return;
    }
    QStyledItemDelegate::paint(painter, option, index);
    const QString& search = grid_->SearchText();
    if (search.isEmpty() || index != grid_->currentIndex()) return;
    // The matched beginning of the current cell, drawn over the normal text.
    QStyleOptionViewItem text_option = option;
    initStyleOption(&text_option, index);
    const QString matched = text_option.text.left(search.size());
    const QRect text_rect = grid_->style()->subElementRect(QStyle::SE_ItemViewItemText,
                                                           &text_option, grid_);
    const int matched_width = option.fontMetrics.horizontalAdvance(matched) + 1;
    const QRect mark(text_rect.left() + 3, text_rect.top(), matched_width, text_rect.height());
    painter->save();
    painter->fillRect(mark, Qt::yellow);
    painter->setPen(Qt::red);
    painter->setFont(option.font);
    painter->drawText(mark, Qt::AlignLeft | Qt::AlignVCenter, matched);
    painter->restore();
  }

 private:
  TDataGrid* grid_;
};

bool ClearsSearch(int key) {
  switch (key) {
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left: case Qt::Key_Right:
    case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Home: case Qt::Key_End:
    case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Return: case Qt::Key_Enter:
    case Qt::Key_Escape:
      return true;
    default:
      return false;
  }
}

}  // namespace

QPixmap ZielonyHaczyk() {
  QPixmap tick(16, 16);
  tick.fill(Qt::transparent);
  QPainter painter(&tick);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0, 150, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(6.5, 12), QPointF(13, 4)}));
  return tick;
}

TDataGrid::TDataGrid(QWidget* parent) : QTableView(parent) {
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setTabKeyNavigation(false);
  setCornerButtonEnabled(false);
  setItemDelegate(new GridDelegate(this));
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultSectionSize(64);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  verticalHeader()->setFixedWidth(12);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

void TDataGrid::WlaczKonfiguracjeKolumn() {
  setCornerButtonEnabled(true);
  auto* corner = findChild<QAbstractButton*>();
  if (!corner || corner->property("kvxKolumny").toBool()) return;
  corner->setProperty("kvxKolumny", true);
  // The corner selects all rows by default; here it configures the columns instead.
  corner->disconnect();
  connect(corner, &QAbstractButton::clicked, this, [this] {
    if (!model()) return;
    TfrmKolumnyGrida dialog(*this);
    dialog.exec();
  });
}

ColumnKind TDataGrid::KindOf(int column) const {
  if (!model()) return ColumnKind::Text;
  const QVariant kind = model()->headerData(column, Qt::Horizontal, kColumnKindRole);
  return kind.isValid() ? static_cast<ColumnKind>(kind.toInt()) : ColumnKind::Text;
}

bool TDataGrid::Seek(const QString& text) {
  const int column = currentIndex().column();
  for (int row = 0; row < model()->rowCount(); ++row) {
    const QModelIndex index = model()->index(row, column);
    if (index.data(Qt::DisplayRole).toString().startsWith(text, Qt::CaseInsensitive)) {
      setCurrentIndex(index);
      return true;
    }
  }
  return false;
}

void TDataGrid::keyPressEvent(QKeyEvent* event) {
  // Ctrl+C is the window's: it copies the cell's edit text, not the text shown.
  if (event->matches(QKeySequence::Copy)) {
    event->ignore();
    return;
  }
  if (ClearsSearch(event->key())) {
    search_.clear();
    viewport()->update();
    QTableView::keyPressEvent(event);
    return;
  }
  const bool searchable = model() && model()->rowCount() > 0 && currentIndex().isValid() &&
                          KindOf(currentIndex().column()) == ColumnKind::Text;
  if (event->key() == Qt::Key_Backspace) {
    if (searchable && !search_.isEmpty()) {
      search_.chop(1);
      if (!search_.isEmpty()) Seek(search_);
      viewport()->update();
    }
    return;
  }
  const QString typed = event->text();
  const bool printable = typed.size() == 1 && typed.at(0).isPrint() &&
                         !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  if (!printable) {
    QTableView::keyPressEvent(event);
    return;
  }
  if (searchable && Seek(search_ + typed)) search_ += typed;
  viewport()->update();
}

void TDataGrid::mousePressEvent(QMouseEvent* event) {
  search_.clear();
  QTableView::mousePressEvent(event);
}

}  // namespace kvx
