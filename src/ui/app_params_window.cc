/*
 * Shows the application parameters from the configuration store in a two-column grid and lets one
 * value be edited at a time. Wczytaj fills the model and keeps each parameter's NAZWA in its first
 * cell. A double click reads that NAZWA back into nazwa_, opens the edit with the matching
 * validator and loads the stored value. The change button saves the value, closes the edit and
 * reloads the list. Uruchom loads the list before running the modal loop.
 */
#include "ui/app_params_window.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "app/dm_glowny.h"
#include "config/config_store.h"
#include "ui/app_title.h"
#include "ui/controls/data_grid.h"
#include "ui/message_dialog.h"
#include "ui/text_input_rules.h"
#include "ui/window_command.h"
#include "ui/window_helpers.h"

namespace kvx {

TfrmKonfiguracjaApp::TfrmKonfiguracjaApp(TdmGlowny& dm, QWidget* owner)
    : TfrmWzorFormyBazowy(QStringLiteral("frmKonfiguracjaApp"), owner),
      dm_(dm),
      model_(new QStandardItemModel(0, 2, this)),
      dbg_lista_parametrow_(nullptr),
      dbed_wartosc_parametru_(nullptr),
      btn_zmien_wartosc_(nullptr),
      tekst_(nullptr),
      liczba_(nullptr) {
  setWindowTitle(QStringLiteral("Konfiguracja aplikacji"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  resize(426, 316);
  setMinimumSize(400, 300);

  auto* grp_lista = new QGroupBox(QStringLiteral("&Lista parametrów:"), this);
  dbg_lista_parametrow_ = new TDataGrid(grp_lista);
  dbg_lista_parametrow_->setObjectName(QStringLiteral("dbgListaParametrow"));
  dbg_lista_parametrow_->setModel(model_);
  model_->setHorizontalHeaderLabels({QStringLiteral("Nazwa"), QStringLiteral("Wartość")});
  // The kFieldNameRole header data gives each column a field name, and the base window keys
  // remembered column layouts by it.
  model_->setHeaderData(0, Qt::Horizontal, QStringLiteral("NAZWA_WYSWIETLANA"), kFieldNameRole);
  model_->setHeaderData(1, Qt::Horizontal, QStringLiteral("WARTOSC"), kFieldNameRole);
  dbg_lista_parametrow_->setColumnWidth(0, 113);
  dbg_lista_parametrow_->setColumnWidth(1, 272);
  auto* list_layout = new QVBoxLayout(grp_lista);
  list_layout->addWidget(dbg_lista_parametrow_);

  auto* pnl_wartosc = new QWidget(this);
  auto* label = new QLabel(QStringLiteral("&Wartość parametru:"), pnl_wartosc);
  dbed_wartosc_parametru_ = new QLineEdit(pnl_wartosc);
  dbed_wartosc_parametru_->setObjectName(QStringLiteral("dbedWartoscParametru"));
  // 210 as designed, narrower where the system's font leaves less room beside the label.
  dbed_wartosc_parametru_->setMaximumWidth(210);
  dbed_wartosc_parametru_->setMinimumWidth(100);
  dbed_wartosc_parametru_->setMaxLength(255);
  // The edit stays read-only and the button stays disabled until a double click picks a parameter;
  // nazwa_ is empty meanwhile.
  dbed_wartosc_parametru_->setReadOnly(true);
  // Both validators are children of the edit and live as long as it does; only one is installed at
  // a time, the text one by default. Because the edit already has a validator, the base window's
  // show step adds none of its own.
  tekst_ = new TCp1250Validator(dbed_wartosc_parametru_);
  liczba_ = new TZakresLiczbValidator(1, kMaxParallelLocations, dbed_wartosc_parametru_);
  dbed_wartosc_parametru_->setValidator(tekst_);
  label->setBuddy(dbed_wartosc_parametru_);
  btn_zmien_wartosc_ = new QPushButton(QStringLiteral("Zmi&eń wartość"), pnl_wartosc);
  btn_zmien_wartosc_->setObjectName(QStringLiteral("btnZmienWartosc"));
  btn_zmien_wartosc_->setEnabled(false);
  auto* value_layout = new QHBoxLayout(pnl_wartosc);
  value_layout->addWidget(label);
  value_layout->addWidget(dbed_wartosc_parametru_, 1);
  value_layout->addWidget(btn_zmien_wartosc_);

  auto* pnl_dol = new QWidget(this);
  auto* zamknij = new QPushButton(QStringLiteral("&Zamknij"), pnl_dol);
  zamknij->setObjectName(QStringLiteral("btnZamknij"));
  auto* bottom = new QHBoxLayout(pnl_dol);
  bottom->addStretch(1);
  bottom->addWidget(zamknij);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grp_lista, 1);
  layout->addWidget(pnl_wartosc);
  layout->addWidget(pnl_dol);

  connect(dbg_lista_parametrow_, &QAbstractItemView::doubleClicked, this,
          &TfrmKonfiguracjaApp::dbgListaParametrowDblClick);
  connect(btn_zmien_wartosc_, &QPushButton::clicked, this,
          [this] { WykonajPolecenie([this] { btnZmienWartoscClick(); }); });
  // Goes through the base done(), which waits for running background work before it closes the
  // window.
  connect(zamknij, &QPushButton::clicked, this, &QDialog::accept);

  // Keeps "Zmień wartość" visible: the base hides editing buttons of windows without the right.
  SetCzyPrawoModyfikacji(true);
  // Must come after the controls exist: it sets button pictures by object name (btnZamknij here)
  // and styles the grid found among the children. Layout memory is off for this window, so no
  // placement or columns are read.
  UtworzBazowo();
}

// Rebuilds the list from scratch on each call. The displayed name goes in the first cell and NAZWA
// in its UserRole data, which is what a double click reads back.
void TfrmKonfiguracjaApp::Wczytaj() {
  model_->setRowCount(0);
  for (const AppParameter& parameter : dm_.Config().ReadAppParameters()) {
    auto* name = new QStandardItem(QString::fromStdString(parameter.NAZWA_WYSWIETLANA));
    name->setData(QString::fromStdString(parameter.NAZWA), Qt::UserRole);
    model_->appendRow({name, new QStandardItem(QString::fromStdString(parameter.WARTOSC))});
    // The row indicator carries no number.
    model_->setVerticalHeaderItem(model_->rowCount() - 1, new QStandardItem(QString()));
  }
}

void TfrmKonfiguracjaApp::Uruchom() {
  Wczytaj();
  exec();
  nazwa_.clear();
}

// Invalid indexes are ignored. Whichever column was clicked, NAZWA comes from the first cell of
// that row.
void TfrmKonfiguracjaApp::dbgListaParametrowDblClick(const QModelIndex& index) {
  if (!index.isValid()) return;
  nazwa_ = model_->item(index.row(), 0)->data(Qt::UserRole).toString().toStdString();
  // The count of locations exported at once is a small number; every other value is text.
  const bool liczba = nazwa_ == kParallelLocationsParameter;
  // Choosing kParallelLocationsParameter installs liczba_ and allows two characters; any other
  // name gets the text validator and up to 255 characters.
  dbed_wartosc_parametru_->setValidator(liczba ? static_cast<QValidator*>(liczba_) : tekst_);
  dbed_wartosc_parametru_->setMaxLength(liczba ? 2 : 255);
  // The value is read from the store again, not taken from the grid cell.
  dbed_wartosc_parametru_->setText(QString::fromStdString(dm_.Config().GetAppParameter(nazwa_)));
  dbed_wartosc_parametru_->setCursorPosition(0);
  dbed_wartosc_parametru_->setReadOnly(false);
  btn_zmien_wartosc_->setEnabled(true);
}

void TfrmKonfiguracjaApp::btnZmienWartoscClick() {
  // Nothing is saved while the input is unacceptable. The warning quotes liczba_'s bounds, and
  // focus goes back to the edit.
  if (!dbed_wartosc_parametru_->hasAcceptableInput()) {
    OknoDlgKomunikat("Wartość parametru musi być liczbą od " +
                         std::to_string(liczba_->Najmniejsza()) + " do " +
                         std::to_string(liczba_->Najwieksza()) + ".",
                     TypOknaDlg::Ostrzezenie, {PrzyciskDlg::OK}, 0, 0);
    dbed_wartosc_parametru_->setFocus();
    return;
  }
  // After saving, the edit returns to its closed state before the confirmation, and the list is
  // reloaded so the grid shows the new value.
  dm_.Config().SetAppParameter(nazwa_, dbed_wartosc_parametru_->text().toStdString());
  nazwa_.clear();
  dbed_wartosc_parametru_->clear();
  dbed_wartosc_parametru_->setReadOnly(true);
  btn_zmien_wartosc_->setEnabled(false);
  OknoDlgPokaz(kApplicationTitle, "Wartość parametru zmienionna.", TypOknaDlg::Wlasny,
               {PrzyciskDlg::OK}, {PrzyciskDlg::OK}, {}, 0, 0);
  Wczytaj();
}

void TfrmKonfiguracjaApp::keyPressEvent(QKeyEvent* event) {
  // This window's own key handler: no Ctrl+C copy; Esc closes it as Cancel, as in every dialog.
  QDialog::keyPressEvent(event);
}

}  // namespace kvx
