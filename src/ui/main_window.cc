/*
 * Builds the fixed-size main window by hand, with absolute geometry and no layout: a status line
 * whose text is set once from config_open, and one large button that opens the location list on
 * the data module as a modal dialog. Esc sent to the window itself asks whether to quit, and the
 * Zamkniete signal goes out only when a close goes ahead.
 */
#include "ui/main_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>

#include "ui/location_list_window.h"
#include "ui/message_dialog.h"
#include "ui/window_command.h"

namespace kvx {
namespace {

// Client size in pixels; the status bar and the button are placed by these numbers, so changing
// one means moving the others.
constexpr int kClientWidth = 138;
constexpr int kClientHeight = 128;
constexpr int kStatusHeight = 19;
constexpr int kStatusPanelWidth = 500;

}  // namespace

TfrmGlowny::TfrmGlowny(bool config_open, TdmGlowny* dm, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      dm_(dm),
      sb_status_(new QStatusBar(this)),
      status_panel_(new QLabel(sb_status_)),
      btn_konfiguracja_(new QPushButton(QStringLiteral("Konfiguracja"), this)) {
  setObjectName(QStringLiteral("frmGlowny"));
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  setFixedSize(kClientWidth, kClientHeight);
  setWindowTitle(QStringLiteral("Eksport danych Tervo -> KVX") + QStringLiteral(" ") +
                 QStringLiteral("v.") + QStringLiteral(KVX_VERSION_TEXT));

  sb_status_->setObjectName(QStringLiteral("sbStatus"));
  sb_status_->setSizeGripEnabled(false);
  // Pinned to the bottom edge: with a height of 128 and a bar of 19 the bar starts at y 109.
  sb_status_->setGeometry(0, kClientHeight - kStatusHeight, kClientWidth, kStatusHeight);
  // The panel is wider than the window on purpose: the text is simply cut at the window's edge.
  status_panel_->setObjectName(QStringLiteral("sbStatusPanel"));
  status_panel_->setGeometry(0, 0, kStatusPanelWidth, kStatusHeight);
  status_panel_->setText(config_open
                             ? QStringLiteral("Podłączono do: \\\\dane\\dane.sqlite")
                             : QStringLiteral("Niepołączono z plikiem danych"));

  btn_konfiguracja_->setObjectName(QStringLiteral("btnKonfiguracja"));
  btn_konfiguracja_->setGeometry(8, 8, 121, 89);
  // Enter presses it when it has the focus, as Space does.
  btn_konfiguracja_->setAutoDefault(true);
  connect(btn_konfiguracja_, &QPushButton::clicked, this, &TfrmGlowny::btnKonfiguracjaClick);

  // Without a screen, screenRect gives a rectangle of the window's own size, so the two centres
  // coincide and the window moves to (0, 0).
  const QRect screen = screenRect();
  move(screen.center() - rect().center());
}

QRect TfrmGlowny::screenRect() const {
  const QScreen* current = screen();
  return current ? current->geometry() : QRect(0, 0, kClientWidth, kClientHeight);
}

void TfrmGlowny::keyPressEvent(QKeyEvent* event) {
  // Only keys sent to the window itself count: Esc on the focused button does nothing.
  const QWidget* focused = focusWidget();
  if (event->key() != Qt::Key_Escape || (focused && focused != this)) {
    QWidget::keyPressEvent(event);
    return;
  }
  // Tak is the default, so Enter confirms; only a Tak answer calls close, which goes through
  // closeEvent.
  if (OknoDlgPytanie("Czy zamknąć aplikację?", TypOknaDlg::Potwierdzenie,
                     {PrzyciskDlg::Tak, PrzyciskDlg::Nie}, {PrzyciskDlg::Tak}, 0))
    close();
}

void TfrmGlowny::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted()) emit Zamkniete();
}

void TfrmGlowny::btnKonfiguracjaClick() {
  // Without a data module the button does nothing. The list is made anew for each click and
  // destroyed when its modal loop returns.
  if (!dm_) return;
  WykonajPolecenie([this] {
    TfrmKonfiguracja window(*dm_, this);
    window.exec();
  });
}

}  // namespace kvx
