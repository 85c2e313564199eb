#pragma once
#include <cstdint>
#include <optional>

#include "config/export_location.h"
#include "ui/base_form.h"

class QPushButton;

namespace kvx {

class LocationGridModel;
class TDataGrid;
class TdmGlowny;

/// The location list: the location table in a grid and the commands on its current row (the
/// editor, the three manual exports, the Dravo report, the update check, the application
/// parameters).
class TfrmKonfiguracja : public TfrmWzorFormyBazowy {
  Q_OBJECT

 public:
  TfrmKonfiguracja(TdmGlowny& dm, QWidget* owner);
  ~TfrmKonfiguracja() override;

  TDataGrid* Grid() const { return dbg_konfiguracja_; }

 protected:

 private:
  QPushButton* AddButton(const QString& name, const QString& caption);
  void UpdateButtons();
  /// The current row of the grid, made the current row of the location table.
  std::optional<ExportLocation> CurrentLocation();
  void Refresh(std::optional<std::int64_t> id);
  /// Shows the table as it is now, on its current row, without re-reading it.
  void ShowTable();
  /// Runs the export dialog in date mode; the range, or nothing when cancelled or inverted.
  std::optional<std::pair<LocalTime, LocalTime>> AskForRange();

  void btnPodgladClick();
  void btnNowyClick();
  void btnZmienClick();
  void btnKasujClick();
  void btnEksportujClick();
  void btnEksportujCenyClick();
  void btnEksportujPaybackClick();
  void btnEksportDravoClick();
  void btnAktualizujClick();
  void btnKonfiguracjaAplikacjiClick();

  TdmGlowny& dm_;
  LocationGridModel* model_;
  TDataGrid* dbg_konfiguracja_;
  QPushButton* btn_podglad_ = nullptr;
  QPushButton* btn_nowy_ = nullptr;
  QPushButton* btn_zmien_ = nullptr;
  QPushButton* btn_kasuj_ = nullptr;
  QPushButton* btn_eksportuj_ = nullptr;
  QPushButton* btn_aktualizuj_ = nullptr;
};

}  // namespace kvx
