/*
 * A custom-painted progress bar. Position, capped by MaxValue, sets FilledLength as a share of
 * Extent, the width in horizontal style and the height in vertical. paintEvent draws the fill one
 * line per pixel through the colour gradient onto an offscreen pixmap. It then covers the rest
 * with the background colour, prints the percentage, draws the bevel on the widget and copies the
 * pixmap's inner part in. Setters ignore an unchanged value and ask for a repaint through Changed;
 * SetPosition alone repaints at once.
 */
#include "ui/controls/progress_bar.h"

#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace kvx {
namespace {

int Rounded(double value) { return static_cast<int>(std::lround(value)); }

// Moves from start towards end by t out of 255: start 255, end 0 and t 128 give 255 − 128 = 127;
// the result is folded into 0..255.
int Channel(int start, int end, int t) {
  const int value = start + Rounded(t * (end - start) / 255.0);
  return ((value % 256) + 256) % 256;
}

QColor GradientColor(const QColor& start, const QColor& end, int i, int length) {
  // A zero length gives the starting colour; i 50 of 100 gives t = round(127.5) = 128.
  const int t = length == 0 ? 0 : Rounded(255.0 * i / length);
  return QColor(Channel(start.red(), end.red(), t), Channel(start.green(), end.green(), t),
                Channel(start.blue(), end.blue(), t));
}

}  // namespace

TZPasekPostepu::TZPasekPostepu(QWidget* parent)
    : QWidget(parent), back_color_(palette().color(QPalette::Button)) {
  setFocusPolicy(Qt::NoFocus);
  resize(150, 16);
  QFont percent_font = font();
  // The 8 point font is the one the percentage is printed in.
  percent_font.setPointSize(8);
  setFont(percent_font);
}

void TZPasekPostepu::SetPosition(int position) {
  if (position < 0 || position == position_) return;
  // With MaxValue 100, SetPosition(150) stores 100.
  position_ = std::min(position, max_value_);
  // Painted at once: the callers run long work on this thread and pump messages only between steps.
  repaint();
}

void TZPasekPostepu::SetMaxValue(int max_value) {
  // Zero and negative maxima are refused, so FilledLength never divides by zero.
  if (max_value == max_value_ || max_value <= 0) return;
  max_value_ = max_value;
  if (position_ > max_value_) position_ = max_value_;
  Changed();
}

void TZPasekPostepu::SetStyl(Styl styl) {
  if (styl == styl_) return;
  styl_ = styl;
  Changed();
}

void TZPasekPostepu::SetBevelStyle(Bevel bevel) {
  if (bevel == bevel_) return;
  bevel_ = bevel;
  Changed();
}

void TZPasekPostepu::SetBevelWidth(int width) {
  // Two bevels must fit across both sides: on a 150 × 16 bar a width of 8 is accepted and 9
  // refused.
  if (width == bevel_width_ || height() < 2 * width || this->width() - 4 < 2 * width) return;
  bevel_width_ = width;
  Changed();
}

void TZPasekPostepu::SetKolorPoczatkowy(const QColor& color) {
  if (color == kolor_poczatkowy_) return;
  kolor_poczatkowy_ = color;
  Changed();
}

void TZPasekPostepu::SetKolorKoncowy(const QColor& color) {
  if (color == kolor_koncowy_) return;
  kolor_koncowy_ = color;
  Changed();
}

void TZPasekPostepu::SetBackColor(const QColor& color) {
  if (color == back_color_) return;
  back_color_ = color;
  Changed();
}

void TZPasekPostepu::SetPokazujProcenty(bool show) {
  if (show == pokazuj_procenty_) return;
  pokazuj_procenty_ = show;
  Changed();
}

void TZPasekPostepu::Changed() { update(); }

int TZPasekPostepu::FilledLength() const {
  // Position 30 of 100 on a bar 150 pixels wide fills 45 pixels.
  return Rounded(static_cast<double>(position_) * Extent() / max_value_);
}

QString TZPasekPostepu::TekstProcentow() const {
  const int extent = Extent();
  // Counted from the filled pixels, not the position: 1 of 3 on 150 pixels fills 50 pixels,
  // printed as 33%.
  const int percent = extent == 0 ? 0 : Rounded(FilledLength() * 100.0 / extent);
  return QString::number(percent) + QLatin1Char('%');
}

void TZPasekPostepu::paintEvent(QPaintEvent*) {
  const int frame = bevel_ == bsNone ? 1 : bevel_width_;
  const QRect inner = rect().adjusted(frame, frame, -frame, -frame);
  const int length = FilledLength();

  QPixmap bitmap(size());
  QPainter canvas(&bitmap);
  // Runs to length inclusive, so length + 1 lines; a vertical bar starts at y = height and grows
  // upward.
  for (int i = 0; i <= length; ++i) {
    canvas.setPen(GradientColor(kolor_poczatkowy_, kolor_koncowy_, i, length));
    if (styl_ == gsPoziomy) {
      canvas.drawLine(i, inner.top(), i, inner.bottom());
    } else {
      const int y = std::abs(i - height());
      canvas.drawLine(inner.left(), y, inner.right(), y);
    }
  }
  // The rest of the bar: right of the fill horizontally, above it vertically; a vertical bar 16
  // tall with 6 filled is background from y 0 to 10.
  if (styl_ == gsPoziomy)
    canvas.fillRect(QRect(QPoint(length, 0), QPoint(width() - 1, height() - 1)), back_color_);
  else
    canvas.fillRect(QRect(QPoint(0, 0), QPoint(width() - 1, std::abs(length - height()))),
                    back_color_);

  if (pokazuj_procenty_) {
    canvas.setFont(font());
    canvas.setPen(Qt::white);
    const QString text = TekstProcentow();
    const QFontMetrics metrics(font());
    // Only a vertical bar too narrow for the text prints it turned.
    const bool rotate = styl_ == gsPionowy &&
                        metrics.horizontalAdvance(text) > width() - 2 * frame - 6;
    if (rotate) {
      canvas.save();
      canvas.translate(Rounded((width() + metrics.height() - 3) / 2.0),
                       Rounded((height() - metrics.horizontalAdvance(text) + 3) / 2.0));
      // 270 degrees counter-clockwise: the text runs down the bar.
      canvas.rotate(90);
      canvas.drawText(0, 0, text);
      canvas.restore();
    } else {
      canvas.drawText(inner, Qt::AlignCenter, text);
    }
  }
  canvas.end();

  QPainter painter(this);
  if (bevel_ != bsNone) {
    // Rings from the outside in; a lowered bevel is dark above and left, light below and right, a
    // raised one the other way round.
    for (int i = 0; i < bevel_width_; ++i) {
      const QRect edge = rect().adjusted(i, i, -i - 1, -i - 1);
      const QColor dark = palette().color(QPalette::Dark);
      const QColor light = palette().color(QPalette::Light);
      const bool sunken = bevel_ == bsLowered;
      painter.setPen(sunken ? dark : light);
      painter.drawLine(edge.topLeft(), edge.topRight());
      painter.drawLine(edge.topLeft(), edge.bottomLeft());
      painter.setPen(sunken ? light : dark);
      painter.drawLine(edge.bottomLeft(), edge.bottomRight());
      painter.drawLine(edge.topRight(), edge.bottomRight());
    }
  }
  // Only the inner part of the pixmap is copied, so the bevel just drawn stays visible.
  painter.drawPixmap(inner, bitmap, inner);
}

}  // namespace kvx
