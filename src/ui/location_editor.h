#pragma once
#include <cstdint>
#include <map>

#include "config/export_location.h"
#include "ui/base_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace kvx {

class TdmGlowny;

/// Edits one location: its ERP database, its names towards the recipient, registers and
/// warehouses, target directory and FTP account; tests the ERP and FTP connections and imports the
/// points of sale an ERP database describes.
class TfrmKonfigED : public TfrmWzorFormyBazowy {
  Q_OBJECT

 public:
  TfrmKonfigED(TdmGlowny& dm, QWidget* owner);

  /// A new row; true when confirmed, id then holds the saved row's ID.
  bool Dodaj(std::int64_t& id);
  /// The row with the ID; true when confirmed and saved.
  bool Edytuj(std::int64_t id);
  /// The row with the ID, read-only.
  void Podglad(std::int64_t id);

  QLineEdit* Pole(const char* column) const { return edits_.at(column); }

 protected:

 private:
  enum class Tryb { Dodawanie, Edycja, Podglad };

  /// Shows the record modally and saves it when confirmed in add or edit mode.
  bool Pokaz(Tryb tryb);
  void Wczytaj(std::int64_t id);
  void WpiszDoPol();
  /// The record with the values of the controls.
  ExportLocation Rekord() const;

  void btnTestClick();
  void btnTestFtpClick();
  void btnPobierzParametryClick();

  TdmGlowny& dm_;
  ExportLocation rekord_;
  std::map<std::string, QLineEdit*> edits_;
  QCheckBox* chb_wysylac_ = nullptr;
  QCheckBox* chb_pasywny_ = nullptr;
  QComboBox* cmb_protokol_ = nullptr;
  QPushButton* btn_pobierz_ = nullptr;
  QPushButton* btn_ok_ = nullptr;
  QPushButton* btn_anuluj_ = nullptr;
};

}  // namespace kvx
