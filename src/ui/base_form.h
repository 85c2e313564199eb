#pragma once
#include <QDialog>
#include <QRect>

class QLineEdit;

namespace kvx {

/// The base of the configuration windows: the caption scheme, Enter as Tab until shown, the
/// bar-code catcher, Ctrl+C copy of a grid cell, button pictures by name, the grids' look and,
/// for a window that asks for it, its placement and grid columns remembered in the registry.
class TfrmWzorFormyBazowy : public QDialog {
  Q_OBJECT

 public:
  /// name: the window's component name ("frmKonfiguracja"), the key its layout is kept under.
  TfrmWzorFormyBazowy(const QString& name, QWidget* owner);

  bool EnterJakoTab() const { return enter_jako_tab_; }
  void SetEnterJakoTab(bool on) { enter_jako_tab_ = on; }
  /// Both placement and columns; takes effect only before the creation step.
  void UstawZapamietywanieUkladu(bool on) { pamietaj_uklad_ = on; }
  bool CzyPrawoModyfikacji() const { return prawo_modyfikacji_; }
  void SetCzyPrawoModyfikacji(bool on) { prawo_modyfikacji_ = on; }

  /// A window whose work still runs closes once the work has ended: the work reports to it.
  void done(int result) override;

 protected:
  /// The base creation step; derived windows call it after building their controls.
  void UtworzBazowo();
  /// The base key-down step: Ctrl+C on a data grid copies its current cell's edit text.
  void KlawiszBazowy(QKeyEvent* event);

  /// The base key-down step, then the dialog's own keys: Esc closes the window as Cancel.
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CzytajPolozenie();
  void UstawPrzyciski();
  void UstawWyglad();
  void PrzywrocKolumny();
  void ZapiszUklad();

  QLineEdit* catcher_;
  bool enter_jako_tab_ = true;
  bool pamietaj_uklad_ = false;
  bool prawo_modyfikacji_ = false;
  bool polozenie_odczytane_ = false;
  bool maksymalizowane_ = false;
  QRect polozenie_;
};

}  // namespace kvx
