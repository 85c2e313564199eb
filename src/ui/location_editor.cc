/*
 * A dialog for one export location record (ExportLocation). The Field tables give each text field
 * its column name, label, length limit and member pointer. edits_ maps column names to the line
 * edits built from them. WpiszDoPol copies rekord_ into the widgets; Rekord copies the widgets
 * back over a copy of rekord_, so the ID and any value without a widget carry over. Dodaj, Edytuj
 * and Podglad prepare rekord_ and the window, then Pokaz runs it and saves through dm_.Config().
 * The test and download buttons run their work through WykonajWTle.
 */
#include "ui/location_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "app/dm_glowny.h"
#include "export/ftp_address.h"
#include "export/ftp_connection_check.h"
#include "locations/location_import.h"
#include "ui/app_title.h"
#include "ui/background_work.h"
#include "ui/message_dialog.h"
#include "ui/window_command.h"

namespace kvx {
namespace {

// The member pointer lets one table drive both filling the edits and writing them back.
struct Field {
  const char* column;
  const char* label;
  int length;
  std::string ExportLocation::*member;
};

const Field kErpFields[] = {
    {"SERWER", "Serwer:", 200, &ExportLocation::SERWER},
    {"BAZA", "Baza:", 200, &ExportLocation::BAZA},
};
const Field kReportFields[] = {
    {"ID_PS", "Identyfikator punktu sprzedaży:", 20, &ExportLocation::ID_PS},
    {"ID_PS_PAYBACK", "Identyfikator ps dla payback:", 8, &ExportLocation::ID_PS_PAYBACK},
    {"NAZWA_PS", "Nazwa:", 50, &ExportLocation::NAZWA_PS},
    {"LOKALIZACJA_PS", "Lokalizacja:", 255, &ExportLocation::LOKALIZACJA_PS},
    {"LISTA_REJESTROW", "Lista rejestrów:", 200, &ExportLocation::LISTA_REJESTROW},
    {"LISTA_MAGAZYNOW", "Lista magazynów:", 200, &ExportLocation::LISTA_MAGAZYNOW},
};
const Field kOutputFields[] = {
    {"KATALOG_DOCELOWY", "Katalog docelowy:", 255, &ExportLocation::KATALOG_DOCELOWY},
};
const Field kFtpFields[] = {
    {"FTP_HOST", "Host:", 255, &ExportLocation::FTP_HOST},
    {"FTP_UZYTKOWNIK", "Użytkownik:", 255, &ExportLocation::FTP_UZYTKOWNIK},
    {"FTP_HASLO", "Hasło:", 255, &ExportLocation::FTP_HASLO},
    {"FTP_KATALOG", "Katalog:", 255, &ExportLocation::FTP_KATALOG},
};

// Linear search over one table; nullptr when the column is not in it.
template <std::size_t N>
const Field* FindField(const Field (&fields)[N], const std::string& column) {
  for (const Field& field : fields)
    if (column == field.column) return &field;
  return nullptr;
}

const Field& FieldOf(const std::string& column) {
  for (const Field* found : {FindField(kErpFields, column), FindField(kReportFields, column),
                             FindField(kOutputFields, column), FindField(kFtpFields, column)})
    if (found) return *found;
  // Every key of edits_ comes from these tables, so WpiszDoPol and Rekord always find their field.
  throw std::logic_error("unknown column " + column);
}

QPushButton* Button(const QString& name, const QString& caption, QSize size, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setFixedSize(size);
  // Without auto-default, a button does not become the default for Enter when it takes the focus.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TfrmKonfigED::TfrmKonfigED(TdmGlowny& dm, QWidget* owner)
    : TfrmWzorFormyBazowy(QStringLiteral("frmKonfigED"), owner), dm_(dm) {
  setWindowTitle(QStringLiteral("Dane nadawcy"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  // Builds one edit per field in the form's own widget, limited to the field's length, with a
  // fixed width only when width is positive. Each edit is registered in edits_ under its column.
  auto add_edits = [this](QFormLayout* form, const auto& fields, int width) {
    for (const Field& field : fields) {
      auto* edit = new QLineEdit(form->parentWidget());
      edit->setObjectName(QStringLiteral("dbed") + QString::fromUtf8(field.column));
      edit->setMaxLength(field.length);
      if (width > 0) edit->setFixedWidth(width);
      edit->setMinimumWidth(120);
      form->addRow(QString::fromUtf8(field.label), edit);
      edits_[field.column] = edit;
    }
  };

  auto* grp_erp = new QGroupBox(QStringLiteral("Parametry połączenia do bazy Tervo"), this);
  auto* erp_form = new QFormLayout(grp_erp);
  add_edits(erp_form, kErpFields, 235);
  auto* btn_test = Button(QStringLiteral("btnTestPolaczenia"), QStringLiteral("Test połączenia"),
                          {130, 25}, grp_erp);
  btn_pobierz_ = Button(QStringLiteral("btnPobierzParametry"),
                        QStringLiteral("Pobierz parametry z Tervo"), {160, 25}, grp_erp);
  auto* erp_buttons = new QHBoxLayout;
  erp_buttons->addWidget(btn_test);
  erp_buttons->addWidget(btn_pobierz_);
  erp_buttons->addStretch(1);
  erp_form->addRow(QString(), erp_buttons);

  auto* grp_raport = new QGroupBox(QStringLiteral("Parametry raportu"), this);
  auto* report_form = new QFormLayout(grp_raport);
  // The edits take what the labels leave: a fixed width would cut the longer labels.
  add_edits(report_form, kReportFields, 0);

  auto* grp_wyjscie = new QGroupBox(QStringLiteral("Parametry wyjściowe"), this);
  auto* output_form = new QFormLayout(grp_wyjscie);
  add_edits(output_form, kOutputFields, 0);
  auto* grp_ftp = new QGroupBox(QStringLiteral("FTP"), grp_wyjscie);
  auto* ftp_layout = new QHBoxLayout(grp_ftp);
  auto* ftp_form = new QFormLayout;
  ftp_layout->addLayout(ftp_form, 1);
  chb_wysylac_ = new QCheckBox(QStringLiteral("Przenosić na FTP"), grp_ftp);
  chb_wysylac_->setObjectName(QStringLiteral("chbFTP_CZY_WYSYLAC"));
  ftp_form->addRow(QString(), chb_wysylac_);
  cmb_protokol_ = new QComboBox(grp_ftp);
  cmb_protokol_->setObjectName(QStringLiteral("cmbFTP_PROTOKOL"));
  // Each item shows one text and keeps the stored value as data; WpiszDoPol and Rekord work by
  // that data.
  for (const FtpTransportChoice& choice : kFtpTransportChoices)
    cmb_protokol_->addItem(QString::fromUtf8(choice.shown), QString::fromUtf8(choice.stored));
  ftp_form->addRow(QStringLiteral("Protokół:"), cmb_protokol_);
  // Built here instead of by add_edits so they take no fixed width and a larger minimum.
  for (const Field& field : kFtpFields) {
    auto* edit = new QLineEdit(grp_ftp);
    edit->setObjectName(QStringLiteral("dbed") + QString::fromUtf8(field.column));
    edit->setMaxLength(field.length);
    edit->setMinimumWidth(150);
    ftp_form->addRow(QString::fromUtf8(field.label), edit);
    edits_[field.column] = edit;
  }
  edits_["FTP_HASLO"]->setEchoMode(QLineEdit::Password);
  chb_pasywny_ = new QCheckBox(QStringLiteral("Tryb pasywny"), grp_ftp);
  chb_pasywny_->setObjectName(QStringLiteral("chbFTP_CZY_TRYB_PASYWNY"));
  ftp_form->addRow(QString(), chb_pasywny_);
  auto* btn_test_ftp = Button(QStringLiteral("btnTestFtp"), QStringLiteral("Test \npołączenia"),
                              {115, 45}, grp_ftp);
  ftp_layout->addWidget(btn_test_ftp, 0, Qt::AlignBottom);
  output_form->addRow(grp_ftp);

  auto* pnl_dol = new QWidget(this);
  btn_anuluj_ = Button(QStringLiteral("btnAnuluj"), QStringLiteral("&Anuluj"), {75, 25}, pnl_dol);
  btn_ok_ = Button(QStringLiteral("btnOk"), QStringLiteral("&Ok"), {75, 25}, pnl_dol);
  auto* bottom = new QHBoxLayout(pnl_dol);
  bottom->addStretch(1);
  bottom->addWidget(btn_anuluj_);
  bottom->addWidget(btn_ok_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grp_erp);
  layout->addWidget(grp_raport);
  layout->addWidget(grp_wyjscie);
  layout->addStretch(1);
  layout->addWidget(pnl_dol);
  for (auto* form : {erp_form, report_form, output_form, ftp_form}) form->setVerticalSpacing(3);
  layout->setSpacing(4);
  // 491 × 502 as designed, taller only where the system's font needs more room than the design's.
  setFixedSize(491, std::max(502, layout->sizeHint().height()));

  // Tab order: the rows of each group, the groups from the top, then Anuluj before Ok.
  QWidget* previous = nullptr;
  auto chain = [&previous](QWidget* next) {
    // Each widget follows the one chained before it; the first only starts the chain.
    if (previous) setTabOrder(previous, next);
    previous = next;
  };
  chain(edits_["SERWER"]);
  chain(edits_["BAZA"]);
  chain(btn_test);
  chain(btn_pobierz_);
  for (const Field& field : kReportFields) chain(edits_[field.column]);
  chain(edits_["KATALOG_DOCELOWY"]);
  chain(chb_wysylac_);
  chain(cmb_protokol_);
  for (const Field& field : kFtpFields) chain(edits_[field.column]);
  chain(chb_pasywny_);
  chain(btn_test_ftp);
  chain(btn_anuluj_);
  chain(btn_ok_);

  connect(btn_ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(btn_anuluj_, &QPushButton::clicked, this, &QDialog::reject);
  connect(btn_test, &QPushButton::clicked, this,
          [this] { WykonajPolecenie([this] { btnTestClick(); }); });
  connect(btn_test_ftp, &QPushButton::clicked, this,
          [this] { WykonajPolecenie([this] { btnTestFtpClick(); }); });
  connect(btn_pobierz_, &QPushButton::clicked, this,
          [this] { WykonajPolecenie([this] { btnPobierzParametryClick(); }); });
  // The base creation step does not run for this window: its pictures and look stay as built.
}

void TfrmKonfigED::WpiszDoPol() {
  for (auto& [column, edit] : edits_) {
    // The field is found by column, and its member pointer reads the record's string.
    edit->setText(QString::fromStdString(rekord_.*(FieldOf(column).member)));
    // A long value shows its beginning, as it reads.
    edit->setCursorPosition(0);
  }
  chb_wysylac_->setChecked(rekord_.FTP_CZY_WYSYLAC);
  chb_pasywny_->setChecked(rekord_.FTP_CZY_TRYB_PASYWNY);
  // Rows older than the column hold nothing, which means FTP. A value the list does not know shows
  // no choice and is saved back unchanged.
  const std::string protokol = rekord_.FTP_PROTOKOL.empty() ? "FTP" : rekord_.FTP_PROTOKOL;
  cmb_protokol_->setCurrentIndex(cmb_protokol_->findData(QString::fromStdString(protokol)));
}

ExportLocation TfrmKonfigED::Rekord() const {
  ExportLocation record = rekord_;
  // Starts from rekord_, so the ID and every value without a widget stay as loaded.
  for (const auto& [column, edit] : edits_) record.*(FieldOf(column).member) = edit->text().toStdString();
  record.FTP_CZY_WYSYLAC = chb_wysylac_->isChecked();
  record.FTP_CZY_TRYB_PASYWNY = chb_pasywny_->isChecked();
  // With no choice selected the copied value stays: a protocol the list does not know is saved
  // back as loaded.
  if (cmb_protokol_->currentIndex() >= 0)
    record.FTP_PROTOKOL = cmb_protokol_->currentData().toString().toStdString();
  return record;
}

void TfrmKonfigED::Wczytaj(std::int64_t id) {
  const auto record = dm_.Config().ReadLocation(id);
  // A missing record throws before rekord_ or the widgets change.
  if (!record) throw std::runtime_error("Brak rekordu o podanym identyfikatorze");
  rekord_ = *record;
  WpiszDoPol();
}

bool TfrmKonfigED::Dodaj(std::int64_t& id) {
  // A new record starts in passive mode with sending off.
  rekord_ = ExportLocation{};
  rekord_.FTP_CZY_TRYB_PASYWNY = true;
  rekord_.FTP_CZY_WYSYLAC = false;
  WpiszDoPol();
  const bool confirmed = Pokaz(Tryb::Dodawanie);
  // Pokaz stores the inserted ID in rekord_ when confirmed; otherwise id gets the empty record's
  // ID.
  id = rekord_.ID;
  return confirmed;
}

bool TfrmKonfigED::Edytuj(std::int64_t id) {
  Wczytaj(id);
  return Pokaz(Tryb::Edycja);
}

void TfrmKonfigED::Podglad(std::int64_t id) {
  Wczytaj(id);
  // Only pobierz is disabled besides the fields; both test buttons stay usable.
  for (auto& [column, edit] : edits_) edit->setReadOnly(true);
  chb_wysylac_->setEnabled(false);
  chb_pasywny_->setEnabled(false);
  cmb_protokol_->setEnabled(false);
  btn_pobierz_->setEnabled(false);
  btn_ok_->hide();
  btn_anuluj_->setText(QStringLiteral("&Zamknij"));
  // In the place of Ok: the layout's last slot.
  auto* bottom = static_cast<QHBoxLayout*>(btn_anuluj_->parentWidget()->layout());
  bottom->removeWidget(btn_ok_);
  Pokaz(Tryb::Podglad);
}

bool TfrmKonfigED::Pokaz(Tryb tryb) {
  // A preview never saves and always returns false, even when closed by accepting.
  const bool confirmed = exec() == QDialog::Accepted && tryb != Tryb::Podglad;
  if (!confirmed) return false;
  const ExportLocation record = Rekord();
  if (tryb == Tryb::Dodawanie) {
    // A new record is inserted and its ID kept; an edited one is updated with the ID loaded by
    // Wczytaj.
    rekord_.ID = dm_.Config().InsertLocation(record);
  } else {
    dm_.Config().UpdateLocation(record);
  }
  return true;
}

void TfrmKonfigED::btnTestClick() {
  // Tests the values on screen, unsaved ones included.
  const ExportLocation record = Rekord();
  ErpConnection& erp = dm_.Erp();
  WykonajWTle(this, [&erp, &record] {
    struct Close {
      ErpConnection& erp;
      // The destructor closes the ERP database whether OpenErpDatabase returns or throws.
      ~Close() { erp.CloseErpDatabase(); }
    } close{erp};
    erp.OpenErpDatabase(record.SERWER, record.BAZA, true);
  });
  // Reached only after WykonajWTle has returned.
  OknoDlgPokaz(kApplicationTitle, "Połączenie testowe powiodło się", TypOknaDlg::Wlasny,
               {PrzyciskDlg::OK}, {PrzyciskDlg::OK}, {}, 0, 0);
}

void TfrmKonfigED::btnTestFtpClick() {
  const ExportLocation record = Rekord();
  // Asked on the window thread while the test waits on its worker.
  const auto ask = [](const SshHostKeyOffer& offer) {
    return NaWatkuOkien<bool>([&offer] {
      // An offer with a stored key asks as a warning, a new one as a confirmation; Nie is the
      // default either way.
      return OknoDlgPytanie(HostKeyQuestion(offer),
                            offer.stored ? TypOknaDlg::Ostrzezenie : TypOknaDlg::Potwierdzenie,
                            {PrzyciskDlg::Tak, PrzyciskDlg::Nie}, {PrzyciskDlg::Nie}, 0);
    });
  };
  FtpClient& ftp = dm_.Ftp();
  // ask is passed by reference into the work, so the question can come back to the window thread
  // while the test runs.
  const FtpConnectResult result = WykonajWTle<FtpConnectResult>(
      this, [&ftp, &record, &ask] { return CheckFtpConnection(ftp, record, ask); });
  if (result.connected)
    OknoDlgKomunikat("Połączenie udane", TypOknaDlg::Informacja, {PrzyciskDlg::OK}, 0, 0);
  else
    OknoDlgKomunikat("Nieudana próba połączenia: " + result.error,
                     TypOknaDlg::Blad, {PrzyciskDlg::OK}, 0, 0);
}

void TfrmKonfigED::btnPobierzParametryClick() {
  const ExportLocation record = Rekord();
  // Both ERP connection fields are needed for the download; nothing is asked or run without them.
  if (record.SERWER.empty() || record.BAZA.empty()) {
    OknoDlgKomunikat("Uzupełnij parametry połączenia do bazy Tervo.", TypOknaDlg::Ostrzezenie,
                     {PrzyciskDlg::OK}, 0, 0);
    return;
  }
  // The download can add or change locations, so it runs only after Tak; Nie is the default.
  if (!OknoDlgPytanie("Czy chcesz pobrać konfigurację z bazy Tervo ?\n"
                      "Pobranie konfiguracji może dodać nowe punkty lub zmodyfikować już "
                      "istniejące.\nCzy chcesz kontynuować ?",
                      TypOknaDlg::Ostrzezenie, {PrzyciskDlg::Tak, PrzyciskDlg::Nie},
                      {PrzyciskDlg::Nie}, 0))
    return;
  WykonajWTle(this, [this, &record] {
    ImportLocations(dm_.Erp(), dm_.Locations(), dm_.Config(), record.SERWER, record.BAZA);
    // The location list is refreshed after the import.
    dm_.Locations().Refresh();
  });
  OknoDlgKomunikat("Zakończono pobieranie konfiguracji z aplikacji Tervo.",
                   TypOknaDlg::Informacja, {PrzyciskDlg::OK}, 0, 0);
  // Closes the dialog as cancelled, so Pokaz saves nothing from the form.
  reject();
}

}  // namespace kvx
