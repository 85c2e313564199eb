/*
 * Keeps at most one borderless waiting window, reached through a QPointer that the free functions
 * read and clear. When no window is up, Show builds one, ties it above the owner's window and
 * paints it at once; when one is up, Show only decides whether to swap its text. Text changes go
 * through UstawNapis, whose Fit widens or wraps the window and lays out both frames. Progress
 * calls add the bar on demand and move it.
 */
#include "ui/waiting_window.h"

#include <QApplication>
#include <QFrame>
#include <QWindow>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "ui/controls/progress_bar.h"

namespace kvx {
namespace {

constexpr int kWidth = 294;
constexpr int kBaseHeight = 94;
constexpr int kWrapFrom = 400;
constexpr int kWrappedWidth = 432;
constexpr int kBarHeight = 16;
constexpr int kBarMax = 10000;

const QString& PleaseWait() {
  static const QString text = QStringLiteral("Proszę czekać...");
  return text;
}

// A QPointer turns null by itself if the window is destroyed elsewhere, for instance with its
// owner, so no caller is left holding a dangling window.
QPointer<TfrmOknoOczekiwania>& Shown() {
  static QPointer<TfrmOknoOczekiwania> window;
  return window;
}

enum class TextRule { A, B };

int ScreenWidth(const QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  return screen ? screen->geometry().width() : window.width();
}

void Show(QWidget* owner, bool with_bar, const QString& text, TextRule rule) {
  if (TfrmOknoOczekiwania* shown = Shown()) {
    // Rule A lets a later caller's text replace only the generic please-wait text; rule B replaces
    // any text that differs.
    const bool replace = rule == TextRule::B
                             ? shown->Napis() != text
                             : shown->Napis() == PleaseWait() && text != PleaseWait();
    if (replace) UstawTekstOknaOczekiwania(text);
    return;
  }
  auto* window = new TfrmOknoOczekiwania(owner);
  Shown() = window;
  // Stays above the window it reports on, also one the caller did not name.
  QWidget* above = owner ? owner->window() : QApplication::activeModalWidget();
  if (!above) above = QApplication::activeWindow();
  if (above && above != window) {
    // winId creates the native window; without it windowHandle would still be null at this point.
    window->winId();
    window->windowHandle()->setTransientParent(above->windowHandle());
  }
  if (with_bar) window->DodajPasek();
  window->UstawNapis(text);
  window->show();
  // Paints at once instead of waiting for the event loop to do it.
  window->repaint();
}

}  // namespace

TfrmOknoOczekiwania::TfrmOknoOczekiwania(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint),
      pnl_podklad_(new QFrame(this)),
      pnl_napis_(new QFrame(pnl_podklad_)),
      lb_napis_(new QLabel(pnl_napis_)) {
  setObjectName(QStringLiteral("frmOknoOczekiwania"));
  // So close only hides the window; ZamknijOknoOczekiwania deletes it itself.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The work it stands for runs on a worker: nothing else may start meanwhile.
  setWindowModality(Qt::ApplicationModal);
  resize(kWidth, kBaseHeight);
  pnl_podklad_->setObjectName(QStringLiteral("pnlPodklad"));
  pnl_podklad_->setAutoFillBackground(true);
  pnl_napis_->setObjectName(QStringLiteral("pnlNapis"));
  pnl_napis_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  pnl_napis_->setGeometry(39, 13, 220, 68);
  lb_napis_->setObjectName(QStringLiteral("lbNapis"));
  lb_napis_->setAlignment(Qt::AlignCenter);
  QFont font(QStringLiteral("MS Sans Serif"), 10);
  font.setBold(true);
  lb_napis_->setFont(font);
  auto* layout = new QVBoxLayout(pnl_napis_);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(lb_napis_, 1);

  const QScreen* screen = QGuiApplication::primaryScreen();
  // Centred on the primary screen at its base size; UstawTekstOknaOczekiwania recentres it
  // horizontally after Fit has widened it.
  if (screen) move(screen->geometry().center() - rect().center());
}

QString TfrmOknoOczekiwania::Napis() const { return lb_napis_->text(); }

void TfrmOknoOczekiwania::UstawNapis(const QString& text) {
  lb_napis_->setText(text);
  Fit();
}

void TfrmOknoOczekiwania::DodajPasek() {
  if (bar_) return;
  bar_ = new TZPasekPostepu(pnl_napis_);
  bar_->setObjectName(QStringLiteral("pasek"));
  bar_->setFixedHeight(kBarHeight);
  bar_->SetMaxValue(kBarMax);
  // Grows by the bar's height before Fit, because Fit keeps the height when it only widens; the
  // bar is then added below the label.
  resize(width(), height() + kBarHeight);
  Fit();
  static_cast<QVBoxLayout*>(pnl_napis_->layout())->addWidget(bar_);
}

void TfrmOknoOczekiwania::Fit() {
  const QFontMetrics metrics(lb_napis_->font());
  const int text_width = metrics.horizontalAdvance(lb_napis_->text());
  const int label_width = pnl_napis_->width() - 2;
  // Fit only ever grows the window and never turns wrapping off. Starting from the constructor's
  // panel width 220 (label 218), a text 300 px wide gives a 332 px window. A text 450 px wide
  // wraps, giving a window 432 wide and one line plus 94 high, or 16 more with a bar.
  if (label_width < text_width) {
    if (text_width >= kWrapFrom) {
      lb_napis_->setWordWrap(true);
      resize(kWrappedWidth, metrics.height() + kBaseHeight + (bar_ ? kBarHeight : 0));
    } else {
      resize(text_width + 32, height());
    }
  }
  pnl_podklad_->setGeometry(rect());
  pnl_napis_->setGeometry(4, 4, width() - 8, height() - 8);
}

TfrmOknoOczekiwania* OknoOczekiwania() { return Shown(); }

void PokazOknoOczekiwania(QWidget* owner, const QString& text) {
  Show(owner, false, text, TextRule::A);
}

void PokazOknoOczekiwaniaZPaskiem(QWidget* owner, const QString& text) {
  Show(owner, true, text, TextRule::A);
}

void ZmienTekstOknaOczekiwania(QWidget* owner, const QString& text) {
  Show(owner, false, text, TextRule::B);
}

void UstawTekstOknaOczekiwania(const QString& text) {
  TfrmOknoOczekiwania* window = Shown();
  if (!window) return;
  window->UstawNapis(text);
  window->repaint();
  // Recentres only on a drift over 10 px. On a 1920 px screen, a window widened from 294 to 332
  // sits at 813 but belongs at 794, so it moves.
  const int left = (ScreenWidth(*window) - window->width()) / 2;
  if (std::abs(window->x() - left) > 10) {
    window->move(left, window->y());
    window->repaint();
  }
}

void UstawProcentOknaOczekiwania(double percent) {
  TfrmOknoOczekiwania* window = Shown();
  if (!window) return;
  window->DodajPasek();
  TZPasekPostepu* bar = window->Pasek();
  // Halves to even, as the default rounding mode does.
  const int position = static_cast<int>(std::nearbyint(bar->MaxValue() * percent / 100.0));
  if (position != bar->Position()) bar->SetPosition(position);
  window->repaint();
}

void UstawPostepOknaOczekiwania(int position, int count) {
  UstawProcentOknaOczekiwania(count == 0 ? 0.0 : position * 100.0 / count);
}

void ZamknijOknoOczekiwania() {
  TfrmOknoOczekiwania* window = Shown();
  if (!window) return;
  // Cleared before close, so anything that close triggers sees no window.
  Shown() = nullptr;
  window->close();
  delete window;
}

}  // namespace kvx
