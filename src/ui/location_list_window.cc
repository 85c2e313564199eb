/*
 * Shows the location list in a data grid next to a column of command buttons, and runs each
 * command on the selected location. The commands view, add and edit a location through the editor
 * dialog, delete it, export it for a date range, export its prices, export only its payback data,
 * and send a report to an address read from an application parameter. Each click runs through
 * WykonajPolecenie, and long work runs through WykonajWTle behind a waiting window that a guard
 * closes. The grid reads a LocationGridModel over dm_'s location table, which the constructor
 * opens and the destructor closes. CurrentLocation also moves that table's cursor to the selected
 * row, and DeleteCurrent depends on that.
 */
#include "ui/location_list_window.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dm_glowny.h"
#include "dravo/dravo_report.h"
#include "export/export_run.h"
#include "export/location_exports.h"
#include "export/payback_price_rules.h"
#include "ui/app_params_window.h"
#include "ui/background_work.h"
#include "ui/controls/data_grid.h"
#include "ui/export_dialog.h"
#include "ui/location_editor.h"
#include "ui/location_grid_model.h"
#include "ui/message_dialog.h"
#include "ui/update_dialogs.h"
#include "ui/waiting_window.h"
#include "ui/window_command.h"

namespace kvx {
namespace {

const char kPleaseWait[] = "Proszę czekać...";
const char kExportErrors[] =
    "Podczas eksportu wystąpiły błędy, szczegóły znajdują się w pliku z logiem błędów.";

void ShowExportErrors() {
  OknoDlgKomunikat(kExportErrors, TypOknaDlg::Informacja, {PrzyciskDlg::OK}, 0, 0);
}

/// The bar of the waiting window, moved from the worker.
void ShowProgress(int done, int total) {
  // Called from the worker thread, so the bar update is handed to the window thread instead of
  // touching the window directly.
  NaWatkuOkien([done, total] { UstawPostepOknaOczekiwania(done, total); });
}

/// Closes the waiting window when a command ends, also by an error.
struct WaitingWindowGuard {
  // Closes the window when the enclosing scope ends. Where it sits in an inner block, the window
  // is already closed before any error message appears after the block.
  ~WaitingWindowGuard() { ZamknijOknoOczekiwania(); }
};

}  // namespace

TfrmKonfiguracja::TfrmKonfiguracja(TdmGlowny& dm, QWidget* owner)
    : TfrmWzorFormyBazowy(QStringLiteral("frmKonfiguracja"), owner),
      dm_(dm),
      model_(nullptr),
      dbg_konfiguracja_(nullptr) {
  setWindowTitle(QStringLiteral("Konfiguracja"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  resize(897, 507);
  setMinimumSize(720, 400);

  auto* grp_glowny = new QGroupBox(QStringLiteral("Konfiguracja"), this);
  grp_glowny->setObjectName(QStringLiteral("grpGlowny"));
  dbg_konfiguracja_ = new TDataGrid(grp_glowny);
  dbg_konfiguracja_->setObjectName(QStringLiteral("dbgKonfiguracja"));
  auto* grid_layout = new QVBoxLayout(grp_glowny);
  grid_layout->setContentsMargins(4, 4, 4, 4);
  grid_layout->addWidget(dbg_konfiguracja_);

  auto* pnl_przyciski = new QWidget(this);
  pnl_przyciski->setObjectName(QStringLiteral("pnlPrzyciski"));
  pnl_przyciski->setFixedWidth(102);
  auto* buttons = new QVBoxLayout(pnl_przyciski);
  buttons->setContentsMargins(3, 8, 3, 8);
  auto add = [&](const char* name, const char* caption) {
    QPushButton* button = AddButton(QString::fromUtf8(name), QString::fromUtf8(caption));
    button->setParent(pnl_przyciski);
    buttons->addWidget(button);
    return button;
  };
  btn_podglad_ = add("btnPodglad", "Podgląd");
  btn_nowy_ = add("btnNowy", "Dodaj");
  btn_zmien_ = add("btnZmien", "Edytuj");
  btn_kasuj_ = add("btnKasuj", "Usuń");
  btn_eksportuj_ = add("btnEksportuj", "Eksportuj");
  QPushButton* ceny = add("btnEksportujCeny", "Eksportuj ceny");
  QPushButton* payback = add("btnEksportujPayback", "Eksportuj tylko\ndane payback");
  QPushButton* dravo = add("btnEksportDravo", "Eksport z DRAVO");
  btn_aktualizuj_ = add("btnAktualizuj", "Aktualizuj");
  // The update check is kept out of the users' hands: the button exists but is never shown.
  btn_aktualizuj_->hide();
  buttons->addStretch(1);
  QPushButton* aplikacja = add("btnKonfiguracjaAplikacji", "Konfiguracja\naplikacji");
  QPushButton* zamknij = add("btnZamknij", "Zamknij");

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(grp_glowny, 1);
  layout->addWidget(pnl_przyciski);

  // Wraps a member slot so that every button click runs inside WykonajPolecenie.
  auto command = [this](void (TfrmKonfiguracja::*slot)()) {
    return [this, slot] { WykonajPolecenie([this, slot] { (this->*slot)(); }); };
  };
  connect(btn_podglad_, &QPushButton::clicked, this, command(&TfrmKonfiguracja::btnPodgladClick));
  connect(btn_nowy_, &QPushButton::clicked, this, command(&TfrmKonfiguracja::btnNowyClick));
  connect(btn_zmien_, &QPushButton::clicked, this, command(&TfrmKonfiguracja::btnZmienClick));
  connect(btn_kasuj_, &QPushButton::clicked, this, command(&TfrmKonfiguracja::btnKasujClick));
  connect(btn_eksportuj_, &QPushButton::clicked, this,
          command(&TfrmKonfiguracja::btnEksportujClick));
  connect(ceny, &QPushButton::clicked, this, command(&TfrmKonfiguracja::btnEksportujCenyClick));
  connect(payback, &QPushButton::clicked, this,
          command(&TfrmKonfiguracja::btnEksportujPaybackClick));
  connect(dravo, &QPushButton::clicked, this, command(&TfrmKonfiguracja::btnEksportDravoClick));
  connect(btn_aktualizuj_, &QPushButton::clicked, this,
          command(&TfrmKonfiguracja::btnAktualizujClick));
  connect(aplikacja, &QPushButton::clicked, this,
          command(&TfrmKonfiguracja::btnKonfiguracjaAplikacjiClick));
  // Closing skips WykonajPolecenie and rejects the dialog directly.
  connect(zamknij, &QPushButton::clicked, this, &QDialog::reject);

  UstawZapamietywanieUkladu(true);
  if (dm_.IsConfigOpen() && !dm_.Locations().IsOpen()) dm_.Locations().Open();
  // Without an open configuration there is no model, and UpdateButtons then disables every
  // command.
  model_ = dm_.IsConfigOpen() ? new LocationGridModel(dm_.Locations(), this) : nullptr;
  if (model_) {
    dbg_konfiguracja_->setModel(model_);
    // Button states follow both a reload and a change of the current row.
    connect(model_, &QAbstractItemModel::modelReset, this, &TfrmKonfiguracja::UpdateButtons);
    connect(dbg_konfiguracja_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TfrmKonfiguracja::UpdateButtons);
    if (model_->rowCount() > 0) dbg_konfiguracja_->setCurrentIndex(model_->index(0, 0));
  }
  UtworzBazowo();
  UpdateButtons();
}

TfrmKonfiguracja::~TfrmKonfiguracja() {
  // Closes the table only when the configuration and the table are both still open.
  if (dm_.IsConfigOpen() && dm_.Locations().IsOpen()) dm_.Locations().Close();
}

QPushButton* TfrmKonfiguracja::AddButton(const QString& name, const QString& caption) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(name);
  button->setAutoDefault(false);
  // Two-line captions get the taller minimum height.
  button->setMinimumHeight(caption.contains(QLatin1Char('\n')) ? 38 : 25);
  return button;
}

void TfrmKonfiguracja::UpdateButtons() {
  // Checking model_ first keeps a null model from being dereferenced below.
  const bool open = model_ && dm_.Locations().IsOpen();
  const int row = dbg_konfiguracja_->currentIndex().row();
  // Adding needs only an open table, while the row commands also need a current row.
  const bool has_row = open && model_->rowCount() > 0 && row >= 0;
  btn_podglad_->setEnabled(has_row);
  btn_nowy_->setEnabled(open);
  // A row whose CZY_PS_Z_TERVO flag is set can be viewed and deleted but not edited.
  btn_zmien_->setEnabled(has_row && !model_->Row(row).CZY_PS_Z_TERVO);
  btn_kasuj_->setEnabled(has_row);
  btn_eksportuj_->setEnabled(has_row);
  btn_aktualizuj_->setEnabled(has_row);
}

std::optional<ExportLocation> TfrmKonfiguracja::CurrentLocation() {
  const int row = dbg_konfiguracja_->currentIndex().row();
  if (!model_ || row < 0 || row >= model_->rowCount()) return std::nullopt;
  const ExportLocation& location = model_->Row(row);
  // Moves the table's cursor to the selected row so that cursor operations such as DeleteCurrent
  // act on it. The returned value is a copy that survives a later Reload.
  dm_.Locations().Locate(location.ID);
  return location;
}

// With no ID given, the current row's ID is kept, so the selection survives the reload.
void TfrmKonfiguracja::Refresh(std::optional<std::int64_t> id) {
  if (!id) {
    if (auto current = CurrentLocation()) id = current->ID;
  }
  // Closing and reopening the table makes it re-read its rows before the model takes a new
  // snapshot.
  dm_.Locations().Close();
  dm_.Locations().Open();
  model_->Reload();
  if (model_->rowCount() == 0) return;
  // If the ID is no longer present, RowOf gives -1 and max turns it into 0, so the first row is
  // selected. For example, after reloading a table where ID 7 was removed, row 0 becomes current.
  const int row = id ? std::max(model_->RowOf(*id), 0) : 0;
  dbg_konfiguracja_->setCurrentIndex(model_->index(row, 0));
}

void TfrmKonfiguracja::ShowTable() {
  // The editor's import re-reads the table without going through this window.
  LocationTable& table = dm_.Locations();
  // Uses the table's own cursor, not the grid's current row, because the editor may have moved it.
  // When the cursor is at Eof, the first row is selected.
  const std::optional<std::int64_t> id =
      table.IsOpen() && !table.Eof() ? std::optional(table.Current().ID) : std::nullopt;
  model_->Reload();
  if (model_->rowCount() > 0)
    dbg_konfiguracja_->setCurrentIndex(model_->index(id ? std::max(model_->RowOf(*id), 0) : 0, 0));
}

void TfrmKonfiguracja::btnPodgladClick() {
  const auto location = CurrentLocation();
  if (!location) return;
  TfrmKonfigED editor(dm_, this);
  editor.Podglad(location->ID);
}

void TfrmKonfiguracja::btnNowyClick() {
  std::int64_t id = 0;
  bool confirmed = false;
  {
    // The block destroys the editor before the grid is reloaded.
    TfrmKonfigED editor(dm_, this);
    confirmed = editor.Dodaj(id);
  }
  // A confirmed add reopens the table and selects the new ID. A cancelled add still reloads
  // through ShowTable, because the editor's import may have changed the table.
  if (confirmed) Refresh(id); else ShowTable();
}

void TfrmKonfiguracja::btnZmienClick() {
  const auto location = CurrentLocation();
  if (!location) return;
  bool confirmed = false;
  {
    TfrmKonfigED editor(dm_, this);
    confirmed = editor.Edytuj(location->ID);
  }
  if (confirmed) Refresh(location->ID); else ShowTable();
}

void TfrmKonfiguracja::btnKasujClick() {
  const auto location = CurrentLocation();
  if (!location) return;
  // The row index is taken before deletion so the selection stays at the same position. For
  // example, deleting row 4 of 5 leaves 4 rows, and min(4, 3) selects row 3.
  const int row = dbg_konfiguracja_->currentIndex().row();
  dm_.Locations().DeleteCurrent();
  model_->Reload();
  if (model_->rowCount() > 0)
    dbg_konfiguracja_->setCurrentIndex(model_->index(std::min(row, model_->rowCount() - 1), 0));
}

std::optional<std::pair<LocalTime, LocalTime>> TfrmKonfiguracja::AskForRange() {
  TfrmDialogEksport dialog(dm_.clock().Now(), this);
  if (!dialog.Uruchom(TfrmDialogEksport::Daty)) return std::nullopt;
  // Only the dates are compared, so times of day never reject a range. A cancelled dialog and a
  // start day later than the end day both end the command silently.
  if (DateOf(dialog.Od()) > DateOf(dialog.Do())) return std::nullopt;
  return std::make_pair(dialog.Od(), dialog.Do());
}

void TfrmKonfiguracja::btnEksportujClick() {
  const auto location = CurrentLocation();
  if (!location) return;
  const auto range = AskForRange();
  if (!range) return;
  bool delivered = true;
  {
    // The guard sits in the inner block, so the waiting window is closed before the error message.
    WaitingWindowGuard waiting;
    PokazOknoOczekiwaniaZPaskiem(this, QString::fromUtf8(kPleaseWait));
    delivered = WykonajWTle<bool>(this, [this, &location, &range] {
      ExportContext context = dm_.MakeExportContext();
      // The payback backlog from the range's start is exported before the day-by-day export.
      ExportLocationPaybackBacklog(context, *location, range->first);
      ExportKinds kinds;
      // The full export covers these five kinds for each day of the range.
      kinds.ZAKUP = kinds.SPRZEDAZ = kinds.STAN_MAG = kinds.DOK_SPRZED = kinds.PAYBACK = true;
      return ExportDateRange(
          range->first, range->second, true,
          [&](LocalTime day) { return ExportForLocation(context, *location, day, kinds); },
          &ShowProgress, {});
    });
  }
  if (!delivered) ShowExportErrors();
}

void TfrmKonfiguracja::btnEksportujPaybackClick() {
  const ExportLocation location = CurrentLocation().value_or(ExportLocation{});
  // The payback check runs in the background, before any dialog is shown.
  const bool payback = WykonajWTle<bool>(this, [this, &location] {
    return IsPaybackEnabled(dm_.Erp(), location.SERWER, location.BAZA);
  });
  if (!payback) {
    OknoDlgKomunikat(
        "Baza Tervo z której mają być eksportowane dane\n"
        "nie ma ustawionego trybu współpracy z Payback.",
        TypOknaDlg::Informacja, {PrzyciskDlg::OK}, 0, 0);
    return;
  }
  const auto range = AskForRange();
  if (!range) return;
  // Here the guard lives until the end of the function, because no message follows the export.
  WaitingWindowGuard waiting;
  PokazOknoOczekiwaniaZPaskiem(this, QString::fromUtf8(kPleaseWait));
  WykonajWTle(this, [this, &location, &range] {
    ExportContext context = dm_.MakeExportContext();
    ExportLocationPaybackBacklog(context, location, range->first);
    ExportKinds kinds;
    kinds.PAYBACK = true;
    ExportDateRange(
        range->first, range->second, false,
        [&](LocalTime day) { return ExportForLocation(context, location, day, kinds); },
        &ShowProgress, {});
  });
}

void TfrmKonfiguracja::btnEksportujCenyClick() {
  bool calosciowy = false;
  {
    // The dialog is closed at the end of this block, before the location is read and the waiting
    // window opens.
    TfrmDialogEksport dialog(dm_.clock().Now(), this);
    if (!dialog.Uruchom(TfrmDialogEksport::Ceny)) return;
    calosciowy = dialog.Calosciowy();
  }
  const ExportLocation location = CurrentLocation().value_or(ExportLocation{});
  bool delivered = true;
  {
    WaitingWindowGuard waiting;
    PokazOknoOczekiwania(this, QString::fromUtf8(kPleaseWait));
    delivered = WykonajWTle<bool>(this, [this, &location, calosciowy] {
      ExportContext context = dm_.MakeExportContext();
      ExportKinds kinds;
      // calosciowy selects CENY_C, otherwise CENY_P, and only entries not yet exported are
      // included.
      kinds.only_not_exported = true;
      kinds.CENY_C = calosciowy;
      kinds.CENY_P = !calosciowy;
      // Day zero of the date type: 30 December 1899, the day the price file's name carries.
      return ExportForLocation(context, location, MakeLocalTime(1899, 12, 30), kinds);
    });
  }
  if (!delivered) ShowExportErrors();
}

void TfrmKonfiguracja::btnEksportDravoClick() {
  // The report needs a target address built from an application parameter. Without one, the
  // command ends without exporting anything.
  const auto address =
      WindowCommandAddress(dm_.Config().GetAppParameter(kDravoAddressParameter));
  if (!address) {
    ZamknijOknoOczekiwania();
    return;
  }
  const ExportLocation location = CurrentLocation().value_or(ExportLocation{});
  WaitingWindowGuard waiting;
  PokazOknoOczekiwania(this, QStringLiteral("Trwa eksport danych..."));
  WykonajWTle(this, [this, &location, &address] { dm_.RaportDravo(location, *address); });
}

// Runs from the hidden update button. It needs both an address and a selected location.
void TfrmKonfiguracja::btnAktualizujClick() {
  const auto address =
      WindowCommandAddress(dm_.Config().GetAppParameter(kDravoAddressParameter));
  if (!address) return;
  const auto location = CurrentLocation();
  if (!location) return;
  // The dialogs object stays on this stack frame and is passed by reference to the worker for the
  // duration of the check.
  WindowUpdateDialogs dialogs;
  WykonajWTle(this, [this, &location, &address, &dialogs] {
    dm_.SprawdzAktualizacje(*location, *address, dialogs);
  });
}

void TfrmKonfiguracja::btnKonfiguracjaAplikacjiClick() {
  TfrmKonfiguracjaApp window(dm_, this);
  window.Uruchom();
}

}  // namespace kvx
