/*
 * Supplies the shared behaviour of the configuration dialogs, driven by the children a derived
 * window has created. UtworzBazowo runs after the controls exist. It reads the saved placement
 * when layout memory is on, gives buttons pictures by object-name prefix, hides add and edit
 * buttons without the modification right, then styles every data grid and restores its columns.
 * showEvent prefixes the caption, installs this window as event filter of its children and adds
 * the text validator to plain line edits. hideEvent writes placement and columns under
 * Okna/<window name>. eventFilter routes at signs to the hidden bar-code catcher and turns Enter
 * into a button press or a Tab.
 */
#include "ui/base_form.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <memory>

#include "ui/app_title.h"
#include "ui/background_work.h"
#include "ui/controls/data_grid.h"
#include "ui/registry.h"
#include "ui/text_input_rules.h"
#include "ui/window_helpers.h"

namespace kvx {
namespace {

struct ButtonPicture {
  const char* prefix;
  QStyle::StandardPixmap picture;
};

// The first matching prefix wins, so btnWybierzKontrahenta must come before btnWybierz.
constexpr ButtonPicture kButtonPictures[] = {
    {"btnPrzeglad", QStyle::SP_FileDialogContentsView},
    {"btnEdytuj", QStyle::SP_FileDialogDetailedView},
    {"btnDodaj", QStyle::SP_FileDialogNewFolder},
    {"btnUsun", QStyle::SP_TrashIcon},
    {"btnWybierzKontrahenta", QStyle::SP_DirHomeIcon},
    {"btnWybierz", QStyle::SP_DialogApplyButton},
    {"btnZmienStatus", QStyle::SP_BrowserReload},
    {"btnDokZwiazane", QStyle::SP_FileLinkIcon},
    {"btnPomoc", QStyle::SP_DialogHelpButton},
    {"btnOk", QStyle::SP_DialogOkButton},
    {"btnAnuluj", QStyle::SP_DialogCancelButton},
    {"btnLegenda", QStyle::SP_MessageBoxInformation},
    {"btnZamknij", QStyle::SP_DialogCloseButton},
    {"btnDrukuj", QStyle::SP_FileIcon},
    {"btnOdloz", QStyle::SP_DialogSaveButton},
    {"btnOtworzPlik", QStyle::SP_DialogOpenButton},
    {"btnZapiszPlik", QStyle::SP_DialogSaveButton},
};

// Case-insensitive, so a button named BTNOK matches the btnOk prefix.
bool StartsWith(const QString& name, const char* prefix) {
  return name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// Reads the value as trimmed text, so " 12 " gives 12; a missing key, or text such as "abc", gives
// fallback.
int ReadInt(QSettings& settings, const QString& key, int fallback) {
  bool ok = false;
  const int value = settings.value(key).toString().trimmed().toInt(&ok);
  return ok ? value : fallback;
}

struct ColorScheme {
  QColor background;
  QColor even_rows;
};

// Scheme 1 takes its background from the palette's tooltip colour. Scheme 0, and any number other
// than 1 or 2, gives the white default.
ColorScheme Scheme(int number) {
  switch (number) {
    case 1: return {QApplication::palette().color(QPalette::ToolTipBase), QColor(249, 250, 229)};
    case 2: return {QColor(255, 252, 240), QColor(255, 249, 225)};
    default: return {Qt::white, QColor(236, 241, 242)};
  }
}

// Empty when the column carries no kFieldNameRole header data.
QString FieldName(const QTableView& grid, int column) {
  const QVariant field = grid.model()->headerData(column, Qt::Horizontal, kFieldNameRole);
  return field.isValid() ? field.toString() : QString();
}

// Only these controls pass focus on with Enter; Enter in any other focused widget is left to the
// normal handling.
bool IsEnterTarget(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QCheckBox*>(widget) ||
         qobject_cast<const QComboBox*>(widget);
}

}  // namespace

// The catcher sits at -200,-200, outside the visible area, yet it can take focus from setFocus or
// a click; ClickFocus keeps Tab from reaching it.
TfrmWzorFormyBazowy::TfrmWzorFormyBazowy(const QString& name, QWidget* owner)
    : QDialog(owner), catcher_(new QLineEdit(QStringLiteral("Czytnik"), this)) {
  setObjectName(name);
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  catcher_->setObjectName(QStringLiteral("edKwaszenieKoduKreskowego"));
  catcher_->setGeometry(-200, -200, 121, catcher_->sizeHint().height());
  catcher_->setFocusPolicy(Qt::ClickFocus);
}

// Placement is read first and applied on show. Columns are restored last, inside UstawWyglad,
// after each grid has been styled.
void TfrmWzorFormyBazowy::UtworzBazowo() {
  if (pamietaj_uklad_) CzytajPolozenie();
  UstawPrzyciski();
  UstawWyglad();
}

void TfrmWzorFormyBazowy::CzytajPolozenie() {
  auto registry = OtworzRejestr();
  registry->beginGroup(QStringLiteral("Okna/") + objectName());
  // With nothing saved for this window, polozenie_odczytane_ stays false and showEvent keeps the
  // window's current geometry.
  if (registry->childKeys().isEmpty()) return;
  // Each value that is missing or not a number falls back to the matching part of the current
  // geometry.
  QRect placement = geometry();
  const int top = ReadInt(*registry, QStringLiteral("Top"), placement.top());
  const int left = ReadInt(*registry, QStringLiteral("Left"), placement.left());
  placement.moveTo(left, top);
  placement.setWidth(ReadInt(*registry, QStringLiteral("Width"), placement.width()));
  placement.setHeight(ReadInt(*registry, QStringLiteral("Height"), placement.height()));
  // Only 2, the value ZapiszUklad writes for a maximized window, restores it maximized; a saved
  // minimized state (1) opens normally.
  maksymalizowane_ = ReadInt(*registry, QStringLiteral("WindowState"), 0) == 2;
  registry->endGroup();
  polozenie_ = placement;
  polozenie_odczytane_ = true;
}

void TfrmWzorFormyBazowy::UstawPrzyciski() {
  for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
    const QString name = button->objectName();
    const auto* picture = std::find_if(std::begin(kButtonPictures), std::end(kButtonPictures),
                                       [&name](const ButtonPicture& p) {
                                         return StartsWith(name, p.prefix);
                                       });
    // Buttons whose names match no prefix are left alone, also by the right rule below.
    if (picture == std::end(kButtonPictures)) continue;
    if (!qobject_cast<QCheckBox*>(button)) button->setIcon(style()->standardIcon(picture->picture));
    // Without the right, add and edit buttons are hidden, disabled and flagged; eventFilter hides
    // a flagged button again whenever it is shown.
    if (!prawo_modyfikacji_ && (StartsWith(name, "btnEdytuj") || StartsWith(name, "btnDodaj"))) {
      button->hide();
      button->setEnabled(false);
      // Stays hidden whatever the window later enables.
      button->setProperty("kvxUkrytyBezPrawa", true);
    }
  }
}

void TfrmWzorFormyBazowy::UstawWyglad() {
  auto registry = OtworzRejestr();
  int font_size = ReadInt(*registry, QStringLiteral("RejestrGridWielkoscCzcionki"), 8);
  // Sizes outside 6 to 16 fall back to 8, so a stored 20 gives 8.
  if (font_size < 6 || font_size > 16) font_size = 8;
  const int scheme_number = ReadInt(*registry, QStringLiteral("RejestrGridSchematKolorow"), 0);
  const bool alternate =
      registry->value(QStringLiteral("RejestrGridNaprzemienneKolorowanieWierszy"), false).toBool();
  const ColorScheme scheme = Scheme(scheme_number);
  for (TDataGrid* grid : findChildren<TDataGrid*>()) {
    grid->WlaczKonfiguracjeKolumn();
    QFont font = grid->font();
    font.setPointSize(font_size);
    grid->setFont(font);
    grid->horizontalHeader()->setFont(font);
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Base, scheme.background);
    palette.setColor(QPalette::AlternateBase, scheme.even_rows);
    palette.setColor(QPalette::ToolTipBase, scheme.background);
    grid->setPalette(palette);
    grid->setAlternatingRowColors(alternate);
    // Tab leaves the grid instead of walking its cells.
    grid->setTabKeyNavigation(false);
  }
  if (pamietaj_uklad_) PrzywrocKolumny();
}

void TfrmWzorFormyBazowy::PrzywrocKolumny() {
  auto registry = OtworzRejestr();
  for (TDataGrid* grid : findChildren<TDataGrid*>()) {
    if (!grid->model()) continue;
    registry->beginGroup(QStringLiteral("Okna/%1/%2").arg(objectName(), grid->objectName()));
    struct Entry {
      QString field;
      int position;
      int width;
      bool hidden;
    };
    std::vector<Entry> entries;
    for (const QString& field : registry->childGroups()) {
      registry->beginGroup(field);
      entries.push_back({field, ReadInt(*registry, QStringLiteral("I"), 0),
                         ReadInt(*registry, QStringLiteral("W"), -1),
                         registry->value(QStringLiteral("U")).toString() == QStringLiteral("1")});
      registry->endGroup();
    }
    registry->endGroup();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.position < b.position; });
    QHeaderView* header = grid->horizontalHeader();
    int next = 0;
    for (const Entry& entry : entries) {
      const int column = FindGridColumn(*grid->model(), entry.field);
      // A field the model no longer has is skipped without using up a position.
      if (column < 0) continue;
      // Width -1, which ZapiszUklad writes for hidden columns, is restored as 100.
      grid->setColumnWidth(column, entry.width == -1 ? 100 : entry.width);
      header->moveSection(header->visualIndex(column), next++);
      grid->setColumnHidden(column, entry.hidden);
    }
  }
}

void TfrmWzorFormyBazowy::ZapiszUklad() {
  if (!pamietaj_uklad_) return;
  auto registry = OtworzRejestr();
  const QString window_key = QStringLiteral("Okna/") + objectName();
  // normalGeometry keeps the unmaximized rectangle of a maximized window, so the saved size is the
  // normal one.
  const QRect placement = normalGeometry().isValid() ? normalGeometry() : geometry();
  registry->setValue(window_key + QStringLiteral("/Top"), placement.top());
  registry->setValue(window_key + QStringLiteral("/Left"), placement.left());
  registry->setValue(window_key + QStringLiteral("/Width"), placement.width());
  registry->setValue(window_key + QStringLiteral("/Height"), placement.height());
  registry->setValue(window_key + QStringLiteral("/WindowState"),
                     isMaximized() ? 2 : isMinimized() ? 1 : 0);
  for (TDataGrid* grid : findChildren<TDataGrid*>()) {
    if (!grid->model()) continue;
    const QHeaderView* header = grid->horizontalHeader();
    // Every column of each grid with a model is written, with numbers stored as text that ReadInt
    // parses back.
    for (int column = grid->model()->columnCount() - 1; column >= 0; --column) {
      const QString key =
          QStringLiteral("%1/%2/%3/").arg(window_key, grid->objectName(), FieldName(*grid, column));
      const bool hidden = grid->isColumnHidden(column);
      registry->setValue(key + QStringLiteral("I"), QString::number(header->visualIndex(column)));
      registry->setValue(key + QStringLiteral("W"),
                         QString::number(hidden ? -1 : grid->columnWidth(column)));
      registry->setValue(key + QStringLiteral("U"), hidden ? QStringLiteral("1") : QStringLiteral("0"));
    }
  }
}

void TfrmWzorFormyBazowy::KlawiszBazowy(QKeyEvent* event) {
  // Only the platform's copy shortcut counts. The focused widget must be a data grid with a
  // current cell, and that cell's edit-role text is copied.
  if (!event->matches(QKeySequence::Copy)) return;
  const auto* grid = qobject_cast<const TDataGrid*>(focusWidget());
  if (!grid || !grid->currentIndex().isValid()) return;
  QGuiApplication::clipboard()->setText(grid->currentIndex().data(Qt::EditRole).toString());
}

void TfrmWzorFormyBazowy::done(int result) {
  // While background work runs, closing is put off. The deferred call re-enters done once the work
  // has ended, and the QPointer skips it if the window has been deleted meanwhile.
  if (PracaWToku()) {
    PoZakonczeniuPracy([window = QPointer<TfrmWzorFormyBazowy>(this), result] {
      if (window) window->done(result);
    });
    return;
  }
  QDialog::done(result);
}

void TfrmWzorFormyBazowy::keyPressEvent(QKeyEvent* event) {
  KlawiszBazowy(event);
  QDialog::keyPressEvent(event);
}

void TfrmWzorFormyBazowy::showEvent(QShowEvent* event) {
  const QString title = QString::fromUtf8(kApplicationTitle);
  // The application title is removed from the caption and then put in front. "Konfiguracja
  // aplikacji" becomes the title, a dash and that text; an empty caption becomes the title alone.
  QString rest = windowTitle();
  rest.remove(title, Qt::CaseInsensitive);
  setWindowTitle(rest.trimmed().isEmpty() ? title + rest : title + QStringLiteral(" - ") + rest);
  // Enter as Tab is switched off on every show, so SetEnterJakoTab(true) has to be called after
  // showing to use it.
  enter_jako_tab_ = false;
  // The window previews the keys of all its controls (bar-code catcher, Enter as Tab).
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
  // Text the configuration file cannot hold is refused as it is typed, not changed when saved.
  for (QLineEdit* edit : findChildren<QLineEdit*>()) {
    // Line edits inside spin boxes and combo boxes, the catcher, and edits that already have a
    // validator keep theirs. Only children present at show time get the filter and the validator.
    const bool part_of_another = qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) ||
                                 qobject_cast<QComboBox*>(edit->parentWidget());
    if (edit != catcher_ && !part_of_another && !edit->validator())
      edit->setValidator(new TCp1250Validator(edit));
  }
  // A saved placement applies only when CzytajPolozenie found one.
  if (pamietaj_uklad_ && polozenie_odczytane_) {
    setGeometry(polozenie_);
    if (maksymalizowane_) setWindowState(windowState() | Qt::WindowMaximized);
  }
  QDialog::showEvent(event);
}

void TfrmWzorFormyBazowy::hideEvent(QHideEvent* event) {
  // Layout is saved on every hide, so each close records it.
  ZapiszUklad();
  QDialog::hideEvent(event);
}

bool TfrmWzorFormyBazowy::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->property("kvxUkrytyBezPrawa").toBool()) {
    static_cast<QWidget*>(watched)->hide();
    // The Show event still goes on; only the widget is hidden again.
    return false;
  }
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Logins and addresses carry at signs: only where no text is typed does one start a capture.
  if (key->text() == QStringLiteral("@") && (watched == catcher_ || !PrzyjmujeTekst(watched))) {
    // The catcher is cleared and focused and the at sign is swallowed, so each capture starts
    // empty; an at sign typed in the catcher itself restarts it.
    catcher_->clear();
    catcher_->setFocus();
    return true;
  }
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  // Enter in the catcher is swallowed and does nothing.
  if (enter && watched == catcher_) return true;
  // Enter presses the focused button, as Space does. The buttons are no dialog defaults, which
  // would make Enter anywhere in the window press the first of them.
  if (auto* button = qobject_cast<QPushButton*>(watched);
      enter && button && button->isEnabled() && !key->isAutoRepeat()) {
    button->click();
    return true;
  }
  // Ctrl+Enter is left alone; Shift+Enter moves focus backwards.
  if (enter && enter_jako_tab_ && !(key->modifiers() & Qt::ControlModifier) &&
      IsEnterTarget(focusWidget())) {
    focusNextPrevChild(!(key->modifiers() & Qt::ShiftModifier));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kvx
