/*
 * Adapts the location table's rows to a Qt table model for the location list grid. Reload() copies
 * the table's rows into rows_ inside a model reset, and the static kColumns table decides the
 * column count, each cell's value and the header texts. A column's position in kColumns is its
 * position in the grid. Headers also report each column's field name and kind through the custom
 * roles kFieldNameRole and kColumnKindRole.
 */
#include "ui/location_grid_model.h"

#include "common/date_time.h"
#include "config/location_table.h"
#include "ui/controls/data_grid.h"
#include "ui/window_helpers.h"

namespace kvx {
namespace {

// One grid column: the table field it shows, its header title, its kind and a function that reads
// that column's value from a row.
struct Column {
  const char* field;
  const char* title;
  ColumnKind kind;
  QVariant (*value)(const ExportLocation&);
};

QVariant Text(const std::string& text) { return QString::fromStdString(text); }

// The order of entries is the order of the grid's columns; adding or moving an entry changes both
// the column indices and the headers together.
const Column kColumns[] = {
    {"SERWER", "Serwer", ColumnKind::Text, [](const ExportLocation& l) { return Text(l.SERWER); }},
    {"BAZA", "Baza", ColumnKind::Text, [](const ExportLocation& l) { return Text(l.BAZA); }},
    {"ID_PS", "Identyfikator punktu sprzedaży", ColumnKind::Text,
     [](const ExportLocation& l) { return Text(l.ID_PS); }},
    {"NAZWA_PS", "Nazwa punktu sprzedaży", ColumnKind::Text,
     [](const ExportLocation& l) { return Text(l.NAZWA_PS); }},
    {"LOKALIZACJA_PS", "Lokalizacja punktu sprzedaży", ColumnKind::Text,
     [](const ExportLocation& l) { return Text(l.LOKALIZACJA_PS); }},
    {"LISTA_REJESTROW", "Rejestry sprzedaży", ColumnKind::Text,
     [](const ExportLocation& l) { return Text(l.LISTA_REJESTROW); }},
    {"LISTA_MAGAZYNOW", "Magazyny", ColumnKind::Text,
     [](const ExportLocation& l) { return Text(l.LISTA_MAGAZYNOW); }},
    {"KATALOG_DOCELOWY", "Katalog", ColumnKind::Text,
     [](const ExportLocation& l) { return Text(l.KATALOG_DOCELOWY); }},
    {"FTP_CZY_WYSYLAC", "FTP eksport danych", ColumnKind::Boolean,
     [](const ExportLocation& l) { return QVariant(l.FTP_CZY_WYSYLAC); }},
    {"FTP_HOST", "FTP Host", ColumnKind::Text,
     [](const ExportLocation& l) { return Text(l.FTP_HOST); }},
    {"FTP_KATALOG", "FTP katalog", ColumnKind::Text,
     [](const ExportLocation& l) { return Text(l.FTP_KATALOG); }},
    {"FTP_CZY_TRYB_PASYWNY", "FTP tryb pasywny", ColumnKind::Boolean,
     [](const ExportLocation& l) { return QVariant(l.FTP_CZY_TRYB_PASYWNY); }},
    {"CZY_PS_Z_TERVO", "Punkt pobrany z Tervo", ColumnKind::Boolean,
     [](const ExportLocation& l) { return QVariant(l.CZY_PS_Z_TERVO); }},
    {"CENY_OSTATNIA_DATA_EKSPORTU_CAL", "Ostatnia data eksportu cen", ColumnKind::Date,
     [](const ExportLocation& l) {
       // A row with no last price export date gets an empty string rather than a formatted date.
       return l.CENY_OSTATNIA_DATA_EKSPORTU_CAL
                  ? Text(FormatDateTime("yyyy.mm.dd hh:nn", *l.CENY_OSTATNIA_DATA_EKSPORTU_CAL))
                  : QVariant(QString());
     }},
};

}  // namespace

LocationGridModel::LocationGridModel(LocationTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
  Reload();
}

void LocationGridModel::Reload() {
  beginResetModel();
  // A closed table yields an empty grid instead of reading rows from it.
  rows_ = table_.IsOpen() ? table_.Rows() : std::vector<ExportLocation>{};
  endResetModel();
}

// Linear scan over the snapshot, so the result is the first row with that ID, or -1 when the ID is
// not in the last Reload().
int LocationGridModel::RowOf(std::int64_t id) const {
  for (std::size_t row = 0; row < rows_.size(); ++row)
    if (rows_[row].ID == id) return static_cast<int>(row);
  return -1;
}

int LocationGridModel::rowCount(const QModelIndex& parent) const {
  // The model is flat: only the invalid root index has rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LocationGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(std::size(kColumns));
}

QVariant LocationGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Column& column = kColumns[index.column()];
  const QVariant value = column.value(rows_.at(index.row()));
  // EditRole returns the raw value for every column kind, including the booleans.
  if (role == Qt::EditRole) return value;
  // Boolean columns return no display text, so their value reaches the grid only through EditRole.
  if (role == Qt::DisplayRole) return column.kind == ColumnKind::Boolean ? QVariant() : value;
  return {};
}

QVariant LocationGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers show an empty string for the display role and nothing for any other role.
  if (orientation != Qt::Horizontal) return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
  const Column& column = kColumns[section];
  if (role == Qt::DisplayRole) return QString::fromUtf8(column.title);
  if (role == kFieldNameRole) return QString::fromUtf8(column.field);
  if (role == kColumnKindRole) return static_cast<int>(column.kind);
  return {};
}

}  // namespace kvx
