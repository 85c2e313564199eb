/*
 * A read-only table view where a whole row is always the selection. It also paints Boolean cells
 * as a tick, marks the current row with an arrow, cuts long titles at their end and shows cut text
 * as a hint. KindOf reads each column's kind from the model's horizontal header data; the
 * delegate, the tooltip handling and the search all consult it. The search text search_ is shared
 * state: keyPressEvent builds it and moves the current cell through Seek. A click or a navigation
 * key empties it, and the delegate paints the matched part from it. selectionCommand and
 * currentChanged together keep the selection equal to the current row.
 */
#include "ui/controls/data_grid.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QKeyEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "ui/controls/column_dialog.h"

namespace kvx {
namespace {

// Paints Boolean columns as a tick and overlays the typed search on the current cell; every other
// cell is drawn as the base delegate draws it.
class GridDelegate : public QStyledItemDelegate {
 public:
  explicit GridDelegate(TDataGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The cell is painted with its text cleared and an invalid index, so only background and
    // selection come out; the tick goes on top when the edit value is true.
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
    // Only the current cell shows the search, and only while search_ holds text.
    if (search.isEmpty() || index != grid_->currentIndex()) return;
    // The matched beginning of the current cell, drawn over the normal text.
    QStyleOptionViewItem text_option = option;
    initStyleOption(&text_option, index);
    // The cell's own letters are taken, since Seek ignores case: search "ka" over "Katowice" marks
    // "Ka".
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

/// The row indicator: an arrow on the current row.
class RowIndicator : public QHeaderView {
 public:
  explicit RowIndicator(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {
    setSectionsClickable(true);
  }

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override {
    // The section's own painting leaves a clip behind that would hide the mark.
    painter->save();
    QHeaderView::paintSection(painter, rect, logical_index);
    painter->restore();
    if (!selectionModel() || selectionModel()->currentIndex().row() != logical_index) return;
    // The arrow's half-height is bounded by both sides: with the fixed width of 12 and a row of 20
    // pixels, min(5, 8) gives 5, a triangle 10 pixels tall.
    const int half = std::min(rect.width() / 2 - 1, rect.height() / 2 - 2);
    // Rows too small for a readable arrow get none.
    if (half < 2) return;
    const QPoint middle = rect.center();
    const QPolygon arrow({QPoint(middle.x() - half / 2, middle.y() - half),
                          QPoint(middle.x() - half / 2, middle.y() + half),
                          QPoint(middle.x() + half / 2 + 1, middle.y())});
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette().color(QPalette::WindowText));
    painter->drawPolygon(arrow);
    painter->restore();
  }
};

/// Column titles cut at their end with "…" where the column is narrower than the title; the
/// style's own drawing would show the middle of a title cut on both sides.
class ColumnTitles : public QHeaderView {
 public:
  explicit ColumnTitles(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
  }

 protected:
  // Draws the whole header control from an option built here, so the text drawn is the already cut
  // one; example: a 60 pixel section with margins of 4 leaves 52 pixels for the title.
  void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override {
    if (!rect.isValid()) return;
    QStyleOptionHeader option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logical_index);
    option.rect = rect;
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, &option, this);
    option.text =
        option.fontMetrics.elidedText(option.text, Qt::ElideRight, rect.width() - 2 * margin);
    painter->save();
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
    painter->restore();
  }
};

// Keys that move or leave the current cell end the typed search; each is still handled by the
// table afterwards.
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

// Drawn on a transparent pixmap with a round, antialiased pen, so only the tick covers the cell.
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
  // With this off, Tab and Backtab move the focus out of the grid instead of from cell to cell.
  setTabKeyNavigation(false);
  // The corner stays off until WlaczKonfiguracjeKolumn gives it the column dialog.
  setCornerButtonEnabled(false);
  setItemDelegate(new GridDelegate(this));
  setVerticalHeader(new RowIndicator(this));
  // A cut title shows its beginning, the whole title comes as a hint.
  setHorizontalHeader(new ColumnTitles(this));
  horizontalHeader()->setSectionsMovable(true);
  // Hints over the titles arrive through eventFilter, which watches this viewport.
  horizontalHeader()->viewport()->installEventFilter(this);
  // The current row stays as visible when the focus is elsewhere.
  QPalette colours = palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  setPalette(colours);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultSectionSize(64);
  // Row height follows the font, four pixels above its line height.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  // The row indicator's fixed width is what limits the arrow's size in RowIndicator.
  verticalHeader()->setFixedWidth(12);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

void TDataGrid::WlaczKonfiguracjeKolumn() {
  setCornerButtonEnabled(true);
  // The first button child is taken as the corner button; the property set below marks it so
  // repeated calls leave its connection as it is.
  auto* corner = findChild<QAbstractButton*>();
  if (!corner || corner->property("kvxKolumny").toBool()) return;
  corner->setProperty("kvxKolumny", true);
  // The corner selects all rows by default; here it configures the columns instead.
  corner->disconnect();
  connect(corner, &QAbstractButton::clicked, this, [this] {
    if (!model()) return;
    // A modal dialog on the stack: the grid changes while it is open and nothing is kept after it
    // closes.
    TfrmKolumnyGrida dialog(*this);
    dialog.exec();
  });
}

ColumnKind TDataGrid::KindOf(int column) const {
  // A missing model or a column that does not answer kColumnKindRole counts as text.
  if (!model()) return ColumnKind::Text;
  const QVariant kind = model()->headerData(column, Qt::Horizontal, kColumnKindRole);
  return kind.isValid() ? static_cast<ColumnKind>(kind.toInt()) : ColumnKind::Text;
}

bool TDataGrid::Seek(const QString& text) {
  const int column = currentIndex().column();
  // Scans from the first row on every call, so the first matching row wins even if it lies above
  // the current one: in rows "Kraków", "Katowice", "ka" finds "Katowice".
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
    // Ignored, the key goes on to the parent widget.
    event->ignore();
    return;
  }
  if (ClearsSearch(event->key())) {
    search_.clear();
    viewport()->update();
    QTableView::keyPressEvent(event);
    return;
  }
  // Search needs rows, a current cell and a text column; in other columns typed letters are
  // swallowed without moving.
  const bool searchable = model() && model()->rowCount() > 0 && currentIndex().isValid() &&
                          KindOf(currentIndex().column()) == ColumnKind::Text;
  if (event->key() == Qt::Key_Backspace) {
    if (searchable && !search_.isEmpty()) {
      search_.chop(1);
      // The shorter text is sought again from the top; once search_ is empty the current cell
      // stays where it is. Backspace never reaches the table.
      if (!search_.isEmpty()) Seek(search_);
      viewport()->update();
    }
    return;
  }
  const QString typed = event->text();
  // Only a single printable character without Ctrl or Alt feeds the search; anything else goes to
  // the table as usual.
  const bool printable = typed.size() == 1 && typed.at(0).isPrint() &&
                         !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  if (!printable) {
    QTableView::keyPressEvent(event);
    return;
  }
  // A character is kept only when the longer text still matches: with "ka" and no row beginning
  // "kax", typing x leaves "ka" and the cell unchanged.
  if (searchable && Seek(search_ + typed)) search_ += typed;
  viewport()->update();
}

void TDataGrid::mousePressEvent(QMouseEvent* event) {
  search_.clear();
  QTableView::mousePressEvent(event);
}

void TDataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // However the row became current (a click, a key, the program), it is the one highlighted.
  if (current.isValid() && !selectionModel()->isRowSelected(current.row(), current.parent()))
    selectionModel()->select(current,
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Repaints the row indicator so the arrow follows the new current row.
  verticalHeader()->viewport()->update();
}

QItemSelectionModel::SelectionFlags TDataGrid::selectionCommand(const QModelIndex& index,
                                                                const QEvent*) const {
  // A click beside the rows gives an invalid index and changes nothing; any row click clears the
  // selection and takes the whole row, whatever the modifiers.
  if (!index.isValid()) return QItemSelectionModel::NoUpdate;
  return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

void TDataGrid::Podpowiedz(QHelpEvent* event, QWidget* widget, const QRect& rect,
                           const QString& text, int width, int margins) {
  // Hides any hint already shown when the text fits; example: 80 pixels of text plus 6 of margins
  // against a 64 pixel cell is shown.
  if (text.isEmpty() || widget->fontMetrics().horizontalAdvance(text) + margins <= width) {
    QToolTip::hideText();
    return;
  }
  // Passing rect makes the hint go away once the mouse leaves that cell or title.
  QToolTip::showText(widget->mapToGlobal(rect.topLeft()), text, widget, rect);
  event->accept();
}

bool TDataGrid::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
  auto* help = static_cast<QHelpEvent*>(event);
  const QModelIndex index = indexAt(help->pos());
  // Every tooltip event ends here with true, so the model's own tooltip text never shows; Boolean
  // cells and empty space get none.
  if (!index.isValid() || KindOf(index.column()) == ColumnKind::Boolean) {
    QToolTip::hideText();
    return true;
  }
  const QRect cell = visualRect(index);
  const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
  Podpowiedz(help, viewport(), cell, index.data(Qt::DisplayRole).toString(), cell.width(),
             margins);
  return true;
}

bool TDataGrid::eventFilter(QObject* watched, QEvent* event) {
  QHeaderView* header = horizontalHeader();
  if (watched != header->viewport() || event->type() != QEvent::ToolTip || !model())
    return QTableView::eventFilter(watched, event);
  auto* help = static_cast<QHelpEvent*>(event);
  const int column = header->logicalIndexAt(help->pos());
  // A point past the last title gives −1, and any shown hint is hidden.
  if (column < 0) {
    QToolTip::hideText();
    return true;
  }
  // The title's rectangle in viewport coordinates, as wide as the section and as tall as the
  // header.
  const QRect title(header->sectionViewportPosition(column), 0, header->sectionSize(column),
                    header->height());
  const int margins = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  Podpowiedz(help, header->viewport(),
             title, model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
             title.width(), margins);
  return true;
}

}  // namespace kvx
