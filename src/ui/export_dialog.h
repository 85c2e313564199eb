#pragma once
#include "common/date_time.h"
#include "ui/base_form.h"

class QCheckBox;
class QDateTimeEdit;
class QGroupBox;
class QWidget;

namespace kvx {

/// Asks for the parameters of a manual export: a date range, or the full-price switch.
class TfrmDialogEksport : public TfrmWzorFormyBazowy {
  Q_OBJECT

 public:
  enum Tryb { Daty = 0, Ceny = 1 };

  /// today: the day both pickers start on.
  TfrmDialogEksport(LocalTime today, QWidget* owner);

  /// Shows the dialog modally; true when closed with "&Ok".
  bool Uruchom(Tryb tryb);
  LocalTime Od() const { return od_; }
  LocalTime Do() const { return do_; }
  bool Calosciowy() const { return calosciowy_; }

 protected:

 private:
  LocalTime today_;
  QWidget* pnl_gora_;
  QGroupBox* grp_daty_;
  QWidget* pnl_ceny_;
  QWidget* pnl_dol_;
  QDateTimeEdit* dtp_data_od_;
  QDateTimeEdit* dtp_data_do_;
  QCheckBox* chb_czy_calosciowy_;
  LocalTime od_{};
  LocalTime do_{};
  bool calosciowy_ = false;
};

}  // namespace kvx
