/*
 * The tests cover two helpers. FindGridColumn looks up a field name in a model's horizontal
 * header, or in a table view's header, ignoring case. VisibleChildrenHeight sums the heights of a
 * container's visible children, and each kind of child follows its own rule. Fields are read from
 * kFieldNameRole, and when a model has none under that role, from the header text. Through a view,
 * the search follows the order in which the columns are shown.
 */
#include "ui/window_helpers.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTableView>
#include <QHeaderView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace kvx::test {
namespace {

// Column 1 shows "Nazwa" but its field is NAZWA_PS. The lookup must therefore match on
// kFieldNameRole and not on the display text. Among the two NAZWA columns, the first one in model
// order (column 2) wins.
TEST(FindGridColumnTest, FindsTheFieldIgnoringCaseInShownOrder) {
  QStandardItemModel model(1, 4);
  const char* fields[] = {"ID_PS", "NAZWA_PS", "NAZWA", "NAZWA"};
  for (int column = 0; column < 4; ++column)
    model.setHeaderData(column, Qt::Horizontal, QString::fromLatin1(fields[column]), kFieldNameRole);
  model.setHeaderData(1, Qt::Horizontal, QStringLiteral("Nazwa"), Qt::DisplayRole);

  EXPECT_EQ(FindGridColumn(model, QStringLiteral("nazwa")), 2);
  EXPECT_EQ(FindGridColumn(model, QStringLiteral("id_ps")), 0);
  // Only whole names match, so a prefix or an empty name gives -1.
  EXPECT_EQ(FindGridColumn(model, QStringLiteral("NAZW")), -1);
  EXPECT_EQ(FindGridColumn(model, QString()), -1);

  QTableView grid;
  grid.setModel(&model);
  grid.horizontalHeader()->moveSection(3, 0);
  // Moving section 3 to the front makes it the first column shown, so the view lookup returns 3
  // rather than 2. The result is still the column's model index.
  EXPECT_EQ(FindGridColumn(grid, QStringLiteral("Nazwa")), 3);
}

TEST(FindGridColumnTest, ModelWithoutFieldRoleNamesFieldsInItsHeader) {
  QStandardItemModel model(0, 2);
  model.setHorizontalHeaderLabels({QStringLiteral("SERWER"), QStringLiteral("BAZA")});
  EXPECT_EQ(FindGridColumn(model, QStringLiteral("baza")), 1);
}

// The helper creates a fixed-height frame owned by parent. Each caller decides whether it goes
// into the layout.
QFrame* Panel(QWidget& parent, int height) {
  auto* panel = new QFrame(&parent);
  panel->setFixedHeight(height);
  return panel;
}

TEST(VisibleChildrenHeightTest, SumsVisibleStackedPanelsAndGroupBoxes) {
  QWidget container;
  auto* layout = new QVBoxLayout(&container);
  layout->addWidget(Panel(container, 40));
  QFrame* hidden = Panel(container, 70);
  layout->addWidget(hidden);
  hidden->hide();
  auto* group = new QGroupBox(&container);
  group->setFixedHeight(60);
  layout->addWidget(group);
  // The two visible children give 40 + 60 = 100. The hidden 70-pixel panel is left out.
  EXPECT_EQ(VisibleChildrenHeight(container), 100);
}

// Of these children, the test expects only the 15-pixel scroll area and the 25-pixel loose panel
// to count. The label, the stretched widget and the loose group box add nothing.
TEST(VisibleChildrenHeightTest, CountsPanelsUnlessTheyFillAndOthersOnlyWhenStacked) {
  QWidget container;
  auto* layout = new QVBoxLayout(&container);
  auto* label = new QLabel(QStringLiteral("etykieta"), &container);
  label->setFixedHeight(20);
  layout->addWidget(label);
  auto* scroll = new QScrollArea(&container);
  scroll->setFixedHeight(15);
  layout->addWidget(scroll);
  auto* filling = new QWidget(&container);
  filling->setFixedHeight(50);
  layout->addWidget(filling, 1);
  // Children the layout does not place: a panel still counts, a group box does not.
  Panel(container, 25)->move(0, 300);
  auto* loose_group = new QGroupBox(&container);
  loose_group->setGeometry(0, 400, 100, 30);

  EXPECT_EQ(VisibleChildrenHeight(container), 15 + 25);
  // The height call is also expected to make the scroll area fill its background, with its Window
  // colour set to the Button colour.
  EXPECT_TRUE(scroll->autoFillBackground());
  EXPECT_EQ(scroll->palette().color(QPalette::Window), scroll->palette().color(QPalette::Button));
}

}  // namespace
}  // namespace kvx::test
