#pragma once
#include <string>

#include "ui/base_form.h"

class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QValidator;

namespace kvx {

class TDataGrid;
class TZakresLiczbValidator;
class TdmGlowny;

/// The application parameters: a list of KONFIG_APP and the value of the parameter chosen by a
/// double click, which can be changed.
class TfrmKonfiguracjaApp : public TfrmWzorFormyBazowy {
  Q_OBJECT

 public:
  TfrmKonfiguracjaApp(TdmGlowny& dm, QWidget* owner);

  /// Shows the window modally.
  void Uruchom();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Wczytaj();
  void dbgListaParametrowDblClick(const QModelIndex& index);
  void btnZmienWartoscClick();

  TdmGlowny& dm_;
  QStandardItemModel* model_;
  TDataGrid* dbg_lista_parametrow_;
  QLineEdit* dbed_wartosc_parametru_;
  QPushButton* btn_zmien_wartosc_;
  /// The input rules of the value: any text the file can hold, or a number in a range.
  QValidator* tekst_;
  TZakresLiczbValidator* liczba_;
  /// NAZWA of the parameter in the value edit; empty while the edit is closed.
  std::string nazwa_;
};

}  // namespace kvx
