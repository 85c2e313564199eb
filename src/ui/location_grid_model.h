#pragma once
#include <QAbstractTableModel>
#include <vector>

#include "config/export_location.h"

namespace kvx {

class LocationTable;

/// The location table as the grid of the location list shows it: the columns of the list in their
/// order, without the FTP user, password and proxy columns. Reload() re-reads the table's rows.
class LocationGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit LocationGridModel(LocationTable& table, QObject* parent = nullptr);

  void Reload();
  const ExportLocation& Row(int row) const { return rows_.at(row); }
  /// The row with the ID, -1 when none.
  int RowOf(std::int64_t id) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  LocationTable& table_;
  std::vector<ExportLocation> rows_;
};

}  // namespace kvx
