#pragma once
#include <QWidget>

class QLabel;
class QPushButton;
class QStatusBar;

namespace kvx {

class TdmGlowny;

/// The main window of the windowed mode: one button that opens the location list and a status line
/// telling whether the configuration file is open. Closing it ends the windowed run.
class TfrmGlowny : public QWidget {
  Q_OBJECT

 public:
  /// config_open: whether the configuration file was open when the window was created; the status
  /// line is not refreshed afterwards. dm: the data module the location list works on.
  explicit TfrmGlowny(bool config_open, TdmGlowny* dm = nullptr, QWidget* parent = nullptr);

 signals:
  void Zamkniete();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void btnKonfiguracjaClick();

 private:
  QRect screenRect() const;

  TdmGlowny* dm_;
  QStatusBar* sb_status_;
  QLabel* status_panel_;
  QPushButton* btn_konfiguracja_;
};

}  // namespace kvx
