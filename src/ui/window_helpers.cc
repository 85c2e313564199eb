/*
 * Finds a grid column by the field it shows, sums the heights of a container's stacked children,
 * and flashes the application in the task bar. Column lookups read the field name from the model's
 * horizontal header, preferring kFieldNameRole over the displayed title.
 */
#include "ui/window_helpers.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QScrollArea>
#include <QTableView>

namespace kvx {
namespace {

QString FieldName(const QAbstractItemModel& model, int column) {
  const QVariant field = model.headerData(column, Qt::Horizontal, kFieldNameRole);
  return field.isValid() ? field.toString()
                         : model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

bool IsField(const QAbstractItemModel& model, int column, const QString& field_name) {
  return FieldName(model, column).compare(field_name, Qt::CaseInsensitive) == 0;
}

bool InLayout(const QWidget& container, QWidget* child) {
  return container.layout() && container.layout()->indexOf(child) >= 0;
}

/// A child that takes whatever height the container has left, like a client-aligned panel.
bool FillsContainer(const QWidget& container, QWidget* child) {
  const auto* box = qobject_cast<const QBoxLayout*>(container.layout());
  if (!box) return false;
  const int index = box->indexOf(child);
  // A stretch of 0, the default, means the child keeps its own height and so is counted.
  return index >= 0 && box->stretch(index) > 0;
}

bool IsPlainPanel(const QWidget* child) {
  const QMetaObject* kind = child->metaObject();
  // An exact class match: subclasses of QWidget or QFrame, such as labels or buttons, are never
  // counted.
  return kind == &QWidget::staticMetaObject || kind == &QFrame::staticMetaObject;
}

void PaintButtonFace(QWidget* child) {
  QPalette palette = child->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  child->setPalette(palette);
  child->setAutoFillBackground(true);
}

}  // namespace

int FindGridColumn(const QAbstractItemModel& model, const QString& field_name) {
  for (int column = 0; column < model.columnCount(); ++column)
    if (IsField(model, column, field_name)) return column;
  return -1;
}

int FindGridColumn(const QTableView& grid, const QString& field_name) {
  const QAbstractItemModel* model = grid.model();
  if (!model) return -1;
  const QHeaderView* header = grid.horizontalHeader();
  for (int visual = 0; visual < header->count(); ++visual) {
    // Visual order can differ from model order after headers are dragged. The first match as shown
    // wins, and its logical index is what is returned.
    const int column = header->logicalIndex(visual);
    if (IsField(*model, column, field_name)) return column;
  }
  return -1;
}

int VisibleChildrenHeight(QWidget& container) {
  int height = 0;
  // Walks direct children only, in creation order. The walk also sets backgrounds, so it changes
  // the widgets it measures.
  for (QObject* object : container.children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child || child->isWindow() || child->isHidden()) continue;
    if (qobject_cast<QScrollArea*>(child)) {
      if (!InLayout(container, child)) continue;
      PaintButtonFace(child);
      height += child->height();
    } else if (qobject_cast<QGroupBox*>(child)) {
      // Group boxes are counted but keep their own colour.
      if (InLayout(container, child)) height += child->height();
    } else if (IsPlainPanel(child) && !FillsContainer(container, child)) {
      PaintButtonFace(child);
      height += child->height();
    }
  }
  return height;
}

void FlashAppWindow(QWidget* window, int /*count*/) { QApplication::alert(window, 0); }

}  // namespace kvx
