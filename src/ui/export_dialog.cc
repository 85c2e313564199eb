/*
 * A modal dialog for export parameters: a date range in one mode, the full-price checkbox in the
 * other. The constructor builds a top panel holding both choices and a bottom panel of buttons.
 * Uruchom fills the pickers from today_, shows only the panel of the chosen mode, fits the
 * window's height to it and runs the dialog. After any close it copies the pickers and checkbox
 * into od_, do_ and calosciowy_.
 */
#include "ui/export_dialog.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/window_helpers.h"

namespace kvx {
namespace {

QDateTime ToQt(LocalTime t) {
  // Splits the time into its day and the time of day: 13:05:07 past midnight becomes QTime
  // 13:05:07, any part of a second is dropped.
  const auto day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{t - day};
  return QDateTime(QDate(static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                         static_cast<unsigned>(date.day())),
                   QTime(time.hours().count(), time.minutes().count(),
                         static_cast<int>(time.seconds().count())));
}

LocalTime FromQt(const QDateTime& t) {
  const QDate date = t.date();
  const QTime time = t.time();
  return MakeLocalTime(date.year(), date.month(), date.day(), time.hour(), time.minute(),
                       time.second());
}

QDateTimeEdit* DatePicker(const QString& name, QWidget* parent) {
  auto* picker = new QDateTimeEdit(parent);
  picker->setObjectName(name);
  picker->setCalendarPopup(true);
  // Polish dates whatever the machine's locale.
  picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  return picker;
}

}  // namespace

// Each member's parent is declared before it, so the initialiser list can create children inside
// widgets already built.
TfrmDialogEksport::TfrmDialogEksport(LocalTime today, QWidget* owner)
    : TfrmWzorFormyBazowy(QStringLiteral("frmDialogEksport"), owner),
      today_(today),
      pnl_gora_(new QWidget(this)),
      grp_daty_(new QGroupBox(pnl_gora_)),
      pnl_ceny_(new QWidget(pnl_gora_)),
      pnl_dol_(new QWidget(this)),
      dtp_data_od_(DatePicker(QStringLiteral("dtpDataOd"), grp_daty_)),
      dtp_data_do_(DatePicker(QStringLiteral("dtpDataDo"), grp_daty_)),
      chb_czy_calosciowy_(new QCheckBox(QStringLiteral("Calościowy"), pnl_ceny_)) {
  setWindowTitle(QStringLiteral("Parametry eksportu"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  pnl_gora_->setObjectName(QStringLiteral("pnlGora"));
  grp_daty_->setObjectName(QStringLiteral("grpDaty"));
  pnl_ceny_->setObjectName(QStringLiteral("pnlCeny"));
  pnl_dol_->setObjectName(QStringLiteral("pnlDol"));
  chb_czy_calosciowy_->setObjectName(QStringLiteral("chbCzyCalosciowy"));

  auto* dates = new QVBoxLayout(grp_daty_);
  dates->addWidget(new QLabel(QStringLiteral("Data początkowa:"), grp_daty_));
  dates->addWidget(dtp_data_od_);
  dates->addWidget(new QLabel(QStringLiteral("Data końcowa:"), grp_daty_));
  dates->addWidget(dtp_data_do_);
  auto* prices = new QHBoxLayout(pnl_ceny_);
  prices->addWidget(chb_czy_calosciowy_);
  auto* top = new QVBoxLayout(pnl_gora_);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  top->addWidget(grp_daty_);
  top->addWidget(pnl_ceny_);

  auto* anuluj = new QPushButton(QStringLiteral("&Anuluj"), pnl_dol_);
  anuluj->setObjectName(QStringLiteral("btnAnuluj"));
  auto* ok = new QPushButton(QStringLiteral("&Ok"), pnl_dol_);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setDefault(true);
  auto* bottom = new QHBoxLayout(pnl_dol_);
  bottom->addStretch(1);
  bottom->addWidget(anuluj);
  bottom->addWidget(ok);
  // A fixed bottom height, which Uruchom adds to the top panel's for the window's height.
  pnl_dol_->setFixedHeight(37);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(anuluj, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(pnl_gora_);
  layout->addWidget(pnl_dol_);
  // Uruchom resizes the visible children to this width.
  setFixedWidth(225);
  UtworzBazowo();
}

bool TfrmDialogEksport::Uruchom(Tryb tryb) {
  const LocalTime day = DateOf(today_);
  dtp_data_od_->setDateTime(ToQt(day));
  // The end picker gets the last second of the same day, 23:59:59 after the start.
  dtp_data_do_->setDateTime(ToQt(day + std::chrono::hours(23) + std::chrono::minutes(59) +
                                 std::chrono::seconds(59)));
  grp_daty_->setVisible(tryb == Daty);
  pnl_ceny_->setVisible(tryb == Ceny);
  // Not shown yet, so the layout has not sized the children: give them their natural heights.
  for (QWidget* child : {static_cast<QWidget*>(grp_daty_), pnl_ceny_})
    child->resize(width(), child->sizeHint().height());
  pnl_gora_->setFixedHeight(VisibleChildrenHeight(*pnl_gora_));
  // The window's height becomes the visible top part plus the 37 pixel bottom panel.
  setFixedHeight(pnl_gora_->height() + pnl_dol_->height());
  const bool accepted = exec() == QDialog::Accepted;
  // Read on both Ok and Anuluj; callers tell the two apart by the return value only.
  od_ = FromQt(dtp_data_od_->dateTime());
  do_ = FromQt(dtp_data_do_->dateTime());
  calosciowy_ = chb_czy_calosciowy_->isChecked();
  return accepted;
}

}  // namespace kvx
