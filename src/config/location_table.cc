/*
 * Keeps the location rows read from ConfigStore in memory with a cursor over them. Open reads the
 * rows only when the table is closed, while Refresh always reads them again. Saves and deletes go
 * straight to the store, and the cursor moves only over the copy in memory.
 */
#include "config/location_table.h"

#include <stdexcept>

namespace kvx {

void LocationTable::Open() {
  if (!open_) {
    rows_ = store_.ReadLocations();
    open_ = true;
  }
  current_ = 0;
}

void LocationTable::Close() {
  rows_.clear();
  current_ = 0;
  open_ = false;
}

void LocationTable::First() { current_ = 0; }

void LocationTable::Next() {
  if (current_ < rows_.size()) ++current_;
}

bool LocationTable::Eof() const { return current_ >= rows_.size(); }

ExportLocation& LocationTable::Current() {
  if (Eof()) throw std::runtime_error("Brak bieżącego wiersza tabeli lokalizacji");
  return rows_[current_];
}

void LocationTable::Refresh() {
  const bool had_row = open_ && !Eof();
  const std::int64_t id = had_row ? rows_[current_].ID : 0;
  const std::size_t position = current_;
  rows_ = store_.ReadLocations();
  open_ = true;
  // Clamped before Locate, so a table that shrank leaves the cursor at most at Eof: position 5
  // over 3 new rows gives 3. Locate then moves it only if the old ID still exists.
  current_ = std::min(position, rows_.size());
  if (had_row) Locate(id);
}

bool LocationTable::Locate(std::int64_t id) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].ID == id) {
      current_ = i;
      return true;
    }
  }
  return false;
}

void LocationTable::SaveCurrent() { store_.SaveLocationRow(Current()); }

void LocationTable::DeleteCurrent() {
  store_.DeleteLocation(Current().ID);
  // The index stays the same, so the cursor now stands on the row after the deleted one, or at
  // Eof.
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(current_));
}

}  // namespace kvx
