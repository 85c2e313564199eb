#pragma once
#include <QDialog>

class QListWidget;
class QListWidgetItem;

namespace kvx {

class TDataGrid;

/// "Wybór kolejności i widoczności kolumn": the grid's columns in their order, ticked when shown.
/// Every change acts on the grid at once.
class TfrmKolumnyGrida : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmKolumnyGrida(TDataGrid& grid);

  QListWidget* Lista() const { return lista_; }

 private:
  void Wypelnij();
  void Zaznaczenie(QListWidgetItem* item);
  /// Moves the selected entry and its column by one place; false when it cannot move.
  bool Przesun(int step);
  void PrzesunDoKonca(int step);

  TDataGrid& grid_;
  QListWidget* lista_;
};

}  // namespace kvx
