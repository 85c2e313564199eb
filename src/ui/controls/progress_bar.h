#pragma once
#include <QColor>
#include <QWidget>

namespace kvx {

/// The library's gradient progress bar: fills from white towards dark blue as Position nears
/// MaxValue and can print the percentage over the fill. It never takes the focus.
class TZPasekPostepu : public QWidget {
  Q_OBJECT

 public:
  enum Styl { gsPoziomy, gsPionowy };
  enum Bevel { bsLowered, bsRaised, bsNone };

  explicit TZPasekPostepu(QWidget* parent = nullptr);

  int Position() const { return position_; }
  /// Negative values and the current value are ignored; values above MaxValue are cut to it.
  void SetPosition(int position);
  int MaxValue() const { return max_value_; }
  /// Lowers the position when it lies above the new maximum.
  void SetMaxValue(int max_value);
  int Step() const { return step_; }
  void SetStep(int step) { step_ = step; }
  void StepIt() { SetPosition(position_ + step_); }
  Styl StylPaska() const { return styl_; }
  void SetStyl(Styl styl);
  Bevel BevelStyle() const { return bevel_; }
  void SetBevelStyle(Bevel bevel);
  int BevelWidth() const { return bevel_width_; }
  /// Refused when the frame would leave no room inside the bar.
  void SetBevelWidth(int width);
  void SetKolorPoczatkowy(const QColor& color);
  void SetKolorKoncowy(const QColor& color);
  void SetBackColor(const QColor& color);
  void SetPokazujProcenty(bool show);
  int LiczbaKolorow() const { return liczba_kolorow_; }
  void SetLiczbaKolorow(int count) { liczba_kolorow_ = count; }

  /// Pixels filled along the bar's direction.
  int FilledLength() const;
  /// The percentage text painted over the bar ("50%").
  QString TekstProcentow() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int Extent() const { return styl_ == gsPoziomy ? width() : height(); }
  void Changed();

  Styl styl_ = gsPoziomy;
  Bevel bevel_ = bsLowered;
  int bevel_width_ = 1;
  QColor kolor_poczatkowy_ = Qt::white;
  QColor kolor_koncowy_ = QColor(0, 64, 128);
  int liczba_kolorow_ = 255;
  int position_ = 0;
  int max_value_ = 100;
  int step_ = 1;
  bool pokazuj_procenty_ = true;
  QColor back_color_;
};

}  // namespace kvx
