#pragma once
#include <QWidget>

class QFrame;
class QLabel;

namespace kvx {

class TZPasekPostepu;

/// The small borderless "please wait" window of long commands; at most one exists, driven through
/// the free functions below. While shown it is modal to the application, kept above its owner (the
/// active window when none is named), since its work runs on a worker (background_work.h).
class TfrmOknoOczekiwania : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmOknoOczekiwania(QWidget* owner);

  QString Napis() const;
  void UstawNapis(const QString& text);
  /// Null until a bar is added; once added it stays.
  TZPasekPostepu* Pasek() const { return bar_; }
  void DodajPasek();

 private:
  void Fit();

  QFrame* pnl_podklad_;
  QFrame* pnl_napis_;
  QLabel* lb_napis_;
  TZPasekPostepu* bar_ = nullptr;
};

/// The one shown waiting window, null when none.
TfrmOknoOczekiwania* OknoOczekiwania();

/// Show without bar, or keep the shown window; its text changes only from "Proszę czekać...".
void PokazOknoOczekiwania(QWidget* owner, const QString& text);
/// The same with the progress bar.
void PokazOknoOczekiwaniaZPaskiem(QWidget* owner, const QString& text);
/// Show without bar, or change the shown window's text whenever it differs.
void ZmienTekstOknaOczekiwania(QWidget* owner, const QString& text);
/// Changes the shown window's text; nothing when none is shown.
void UstawTekstOknaOczekiwania(const QString& text);
/// Moves the bar (adding it when missing); nothing when no window is shown.
void UstawProcentOknaOczekiwania(double percent);
/// position × 100 / count percent, 0 when count is 0.
void UstawPostepOknaOczekiwania(int position, int count);
/// Closes and destroys the shown window; nothing when none is shown.
void ZamknijOknoOczekiwania();

}  // namespace kvx
