#pragma once
#include <cstdint>
#include <vector>

#include "config/config_store.h"

namespace kvx {

/// The location table as the program walks it: all rows in table order and a current row. Walks
/// (export, installer, import, reports) go from First() while !Eof(), calling Next().
class LocationTable {
 public:
  explicit LocationTable(ConfigStore& store) : store_(store) {}

  bool IsOpen() const { return open_; }
  /// Reads the rows (when closed) and stands on the first.
  void Open();
  void Close();
  void First();
  void Next();
  bool Eof() const;
  ExportLocation& Current();
  /// Re-reads the rows, standing again on the row of the current ID when it still exists.
  void Refresh();
  /// Stands on the row with the ID; false (position unchanged) when there is none.
  bool Locate(std::int64_t id);
  /// Writes all columns of the current row back to the file.
  void SaveCurrent();
  void DeleteCurrent();
  const std::vector<ExportLocation>& Rows() const { return rows_; }

 private:
  ConfigStore& store_;
  std::vector<ExportLocation> rows_;
  std::size_t current_ = 0;
  bool open_ = false;
};

}  // namespace kvx
