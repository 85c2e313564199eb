/*
 * Lists the grid's columns in the header's visual order, each entry ticked while its column is
 * shown and carrying the column's logical index in Qt::UserRole. A tick change goes through
 * Zaznaczenie straight to the grid. The toolbar moves the selected entry and its header section
 * together, so row n of the list always names the column at visual position n. Wypelnij rebuilds
 * the list from the grid, both on construction and for the restore button.
 */
#include "ui/controls/column_dialog.h"

#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "ui/controls/data_grid.h"
#include "ui/message_dialog.h"

namespace kvx {

TfrmKolumnyGrida::TfrmKolumnyGrida(TDataGrid& grid)
    : QDialog(&grid, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                         Qt::WindowCloseButtonHint),
      grid_(grid),
      lista_(new QListWidget(this)) {
  setObjectName(QStringLiteral("frmKolumnyGrida"));
  setWindowTitle(QStringLiteral("Wybór kolejności i widoczności kolumn"));
  setMinimumSize(280, 250);
  lista_->setObjectName(QStringLiteral("lstKolumny"));

  auto* toolbar = new QToolBar(this);
  // Each tool pairs a standard picture and a hint with its move: the up and down arrows go to
  // either end, the side arrows move one place.
  const struct {
    QStyle::StandardPixmap picture;
    const char* hint;
    std::function<void()> action;
  } tools[] = {
      {QStyle::SP_ArrowUp, "Przesuń kolumnę na początek listy", [this] { PrzesunDoKonca(-1); }},
      {QStyle::SP_ArrowBack, "Przesuń kolumnę o jedną w górę", [this] { Przesun(-1); }},
      {QStyle::SP_ArrowForward, "Przesuń kolumnę o jedną w dół", [this] { Przesun(1); }},
      {QStyle::SP_ArrowDown, "Przesuń kolumnę na koniec listy", [this] { PrzesunDoKonca(1); }},
  };
  for (const auto& tool : tools) {
    QAction* action = toolbar->addAction(style()->standardIcon(tool.picture), QString());
    action->setToolTip(QString::fromUtf8(tool.hint));
    connect(action, &QAction::triggered, this, tool.action);
  }
  toolbar->addSeparator();
  // No grid of the program holds a designed layout to go back to: restoring re-reads the ticks.
  QAction* restore = toolbar->addAction(style()->standardIcon(QStyle::SP_BrowserReload), QString());
  restore->setToolTip(QStringLiteral("Przywróć oryginalne ustawienia kolumn"));
  // Wypelnij reads the grid as it now stands, so the list only catches up with the grid; no change
  // already made to the grid is undone.
  connect(restore, &QAction::triggered, this, &TfrmKolumnyGrida::Wypelnij);

  auto* zamknij = new QPushButton(QStringLiteral("&Zamknij"), this);
  zamknij->setObjectName(QStringLiteral("btnZamknij"));
  connect(zamknij, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(toolbar);
  layout->addWidget(lista_, 1);
  layout->addWidget(zamknij, 0, Qt::AlignHCenter);

  Wypelnij();
  // Connected after the first fill, and Wypelnij blocks signals anyway, so setting the ticks never
  // reaches Zaznaczenie.
  connect(lista_, &QListWidget::itemChanged, this, &TfrmKolumnyGrida::Zaznaczenie);

  const int entries = lista_->sizeHintForRow(0) * lista_->count() + 2 * lista_->frameWidth();
  const QScreen* screen = grid.screen();
  // The available height less once more the part taken by system bars: a 1080 pixel screen with
  // 1040 available gives 1000. Without a screen the cap is 600.
  const int limit = screen ? 2 * screen->availableGeometry().height() - screen->geometry().height()
                           : 600;
  // Example: rows of 20 pixels, 10 columns and a frame of 1 give 202, so the height is 250 + 202 −
  // 150 = 302, held between 250 and the cap.
  resize(280, std::clamp(250 + entries - 150, 250, std::max(limit, 250)));
  if (screen) move(screen->geometry().center() - rect().center());
}

void TfrmKolumnyGrida::Wypelnij() {
  const QSignalBlocker quiet(lista_);
  lista_->clear();
  const QHeaderView* header = grid_.horizontalHeader();
  for (int visual = 0; visual < header->count(); ++visual) {
    const int column = header->logicalIndex(visual);
    auto* item = new QListWidgetItem(
        grid_.model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), lista_);
    item->setData(Qt::UserRole, column);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(grid_.isColumnHidden(column) ? Qt::Unchecked : Qt::Checked);
  }
}

void TfrmKolumnyGrida::Zaznaczenie(QListWidgetItem* item) {
  const int column = item->data(Qt::UserRole).toInt();
  // The header keeps a hidden column's width and gives it back when it is shown again.
  grid_.setColumnHidden(column, item->checkState() != Qt::Checked);
  // A column whose kept width is zero would stay invisible once shown, so it gets the header's
  // default section size.
  if (!grid_.isColumnHidden(column) && grid_.columnWidth(column) <= 0)
    grid_.setColumnWidth(column, grid_.horizontalHeader()->defaultSectionSize());
}

bool TfrmKolumnyGrida::Przesun(int step) {
  const int row = lista_->currentRow();
  // Returning false right after the message also ends PrzesunDoKonca's loop, so the message shows
  // only once.
  if (row < 0 || !lista_->currentItem()->isSelected()) {
    OknoDlgKomunikat("Nie wybrano kolumny.", TypOknaDlg::Informacja, {PrzyciskDlg::OK}, 0, 0);
    return false;
  }
  const int target = row + step;
  if (target < 0 || target >= lista_->count()) return false;
  const QSignalBlocker quiet(lista_);
  QListWidgetItem* item = lista_->takeItem(row);
  lista_->insertItem(target, item);
  lista_->setCurrentItem(item);
  QHeaderView* header = grid_.horizontalHeader();
  const int column = item->data(Qt::UserRole).toInt();
  // The section follows its entry to the same place: moving row 2 by −1 moves the section at
  // visual position 2 to position 1, keeping list and header in step.
  header->moveSection(header->visualIndex(column), target);
  return true;
}

void TfrmKolumnyGrida::PrzesunDoKonca(int step) {
  // Repeats single moves until one fails: an entry at row 3 with step −1 passes rows 2, 1 and 0,
  // then target −1 stops the loop.
  while (Przesun(step)) {
  }
}

}  // namespace kvx
