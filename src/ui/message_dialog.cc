/*
 * Builds one message box in code. Every size comes from the message font's average letter width
 * and line height. The text wraps at half the screen width, with an optional standard icon to its
 * left and a centred row of buttons below. The default and cancel buttons come from the caller's
 * sets or from fixed rules. Typing "@" moves focus to an off-screen edit that swallows a bar-code
 * read. OknoDlgPokaz and the helpers built on it ask the test seam first and only then show the
 * dialog modally.
 */
#include "ui/message_dialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

#include "ui/app_title.h"
#include "ui/window_helpers.h"

namespace kvx {
namespace {

struct ButtonInfo {
  const char* caption;
  const char* name;
  int result;
};

// Indexed by the PrzyciskDlg value, so the rows must stay in the enum's order; Info uses at(),
// which throws std::out_of_range for a value past the end.
constexpr std::array<ButtonInfo, 11> kButtons = {{
    {"&Tak", "Tak", kWynikTak},
    {"&Nie", "Nie", kWynikNie},
    {"OK", "OK", kWynikOK},
    {"&Anuluj", "Anuluj", kWynikAnuluj},
    {"&Przerwij", "Przerwij", kWynikPrzerwij},
    {"P&onów", "Ponow", kWynikPonow},
    {"&Ignoruj", "Ignoruj", kWynikIgnoruj},
    {"&Wszystkie", "Wszystkie", kWynikWszystkie},
    {"Nie dla wszystkich", "NieDlaWszystkich", kWynikNieDlaWszystkich},
    {"Tak dla wszystkich", "TakDlaWszystkich", kWynikTakDlaWszystkich},
    {"Pomoc", "Pomoc", kWynikBrak},
}};

struct TypeInfo {
  const char* caption;  // null: the application title
  QStyle::StandardPixmap icon;
  bool has_icon;
};

// Indexed by TypOknaDlg in the same way; Wlasny has no icon and, with its null caption, takes the
// application title.
constexpr std::array<TypeInfo, 5> kTypes = {{
    {"Ostrzeżenie", QStyle::SP_MessageBoxWarning, true},
    {"Błąd", QStyle::SP_MessageBoxCritical, true},
    {"Informacja", QStyle::SP_MessageBoxInformation, true},
    {"Potwierdzenie", QStyle::SP_MessageBoxQuestion, true},
    {nullptr, QStyle::SP_CustomBase, false},
}};

constexpr int kIconSize = 32;
constexpr int kCatcherWidth = 30;

const ButtonInfo& Info(PrzyciskDlg button) { return kButtons.at(static_cast<std::size_t>(button)); }
const TypeInfo& Info(TypOknaDlg type) { return kTypes.at(static_cast<std::size_t>(type)); }

QString TypeCaption(TypOknaDlg type) {
  const char* caption = Info(type).caption;
  return QString::fromUtf8(caption ? caption : kApplicationTitle);
}

/// a * b / c rounded to the nearest integer, multiplying first.
int MulDiv(int a, int b, int c) {
  // Rounds rather than truncates: MulDiv(8, 6, 4) gives 12, and MulDiv(10, 7, 4) gives 18 (17.5
  // rounded away from zero).
  return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

/// Average letter width and the line height of the font, measured over "A".."Z" and "a".."z".
QSize AverageCharSize(const QFontMetrics& metrics) {
  QString letters;
  for (char c = 'A'; c <= 'Z'; ++c) letters += QLatin1Char(c);
  for (char c = 'a'; c <= 'z'; ++c) letters += QLatin1Char(c);
  // Integer division: letters spanning 310 pixels give an average width of 5.
  return {metrics.horizontalAdvance(letters) / 52, metrics.height()};
}

/// A caption as drawn: a single "&" marks the mnemonic and is not shown, "&&" shows one "&".
QString WithoutMnemonic(const QString& caption) {
  QString shown;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // The character after an ampersand is taken as is, so "&Tak" shows "Tak", "a&&b" shows "a&b",
    // and a trailing ampersand stays.
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  return shown;
}

/// Texts come with CR LF line breaks from the rest of the program.
QString DisplayText(const QString& text) {
  QString shown = text;
  // CR LF goes first, then lone CR; the other order would turn each CR LF into two line breaks.
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

bool Has(const PrzyciskiDlg& set, PrzyciskDlg button) { return set.count(button) != 0; }

PrzyciskDlg ChooseDefault(const PrzyciskiDlg& buttons, const PrzyciskiDlg& defaults) {
  // The set is ordered by enum value, so of several defaults the leftmost wins. A default that is
  // not among the buttons leaves the dialog with none.
  if (!defaults.empty()) return *defaults.begin();
  if (Has(buttons, PrzyciskDlg::OK)) return PrzyciskDlg::OK;
  if (Has(buttons, PrzyciskDlg::Tak)) return PrzyciskDlg::Tak;
  // With neither OK nor Tak the fallback is Ponow; when that is absent too, no button becomes the
  // default.
  return PrzyciskDlg::Ponow;
}

PrzyciskDlg ChooseCancel(const PrzyciskiDlg& buttons, const PrzyciskiDlg& cancels) {
  if (!cancels.empty()) return *cancels.begin();
  if (Has(buttons, PrzyciskDlg::Anuluj)) return PrzyciskDlg::Anuluj;
  if (Has(buttons, PrzyciskDlg::Nie)) return PrzyciskDlg::Nie;
  return PrzyciskDlg::OK;
}

QRect ScreenGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen, an 800 by 600 area at the origin is used.
  return screen ? screen->geometry() : QRect(0, 0, 800, 600);
}

}  // namespace

TfrmOknoDlg::TfrmOknoDlg(const QString& caption, const QString& text, TypOknaDlg type,
                         const PrzyciskiDlg& buttons, const PrzyciskiDlg& defaults,
                         const PrzyciskiDlg& cancels, int font_size)
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::WindowStaysOnTopHint),
      type_(type),
      text_(DisplayText(text)) {
  setObjectName(QStringLiteral("OknoDlg"));
  QFont font = QApplication::font("QMessageBox");
  if (font_size > 0) font.setPointSize(font_size);
  setFont(font);
  setLayoutDirection(QGuiApplication::layoutDirection());

  const QFontMetrics metrics(font);
  const QSize average = AverageCharSize(metrics);
  // Across, the unit is a quarter of the average letter width; down, an eighth of the line height.
  // With a 6 by 13 average, h_margin is 12, v_margin 13, h_spacing 15 and v_spacing 16.
  const int h_margin = MulDiv(8, average.width(), 4);
  const int v_margin = MulDiv(8, average.height(), 8);
  const int h_spacing = MulDiv(10, average.width(), 4);
  const int v_spacing = MulDiv(10, average.height(), 8);
  // All buttons share one width: at least 50 quarters (75 pixels for that average), widened to the
  // widest shown caption plus 8.
  int button_width = MulDiv(50, average.width(), 4);
  for (PrzyciskDlg button : buttons) {
    const int caption_width =
        metrics.horizontalAdvance(WithoutMnemonic(QString::fromUtf8(Info(button).caption)));
    button_width = std::max(button_width, caption_width + 8);
  }
  const int button_height = MulDiv(14, average.height(), 8);
  const int button_spacing = MulDiv(4, average.width(), 4);

  // Long texts wrap at half the screen width, as the system's own message boxes do.
  const QRect text_rect =
      metrics.boundingRect(QRect(0, 0, ScreenGeometry().width() / 2, 0),
                           Qt::AlignLeft | Qt::TextWordWrap | Qt::TextExpandTabs, text_);
  const bool has_icon = Info(type).has_icon;
  int block_width = text_rect.width();
  int block_height = text_rect.height();
  if (has_icon) {
    block_width += kIconSize + h_spacing;
    block_height = std::max(block_height, kIconSize);
  }
  const int count = static_cast<int>(buttons.size());
  const int row_width = count > 0 ? count * button_width + (count - 1) * button_spacing : 0;
  int client_width = std::max(block_width, row_width) + 2 * h_margin;
  client_width = std::max(
      client_width, static_cast<int>(std::lround(1.5 * metrics.horizontalAdvance(caption))));
  const int client_height = block_height + button_height + v_spacing + 2 * v_margin;
  setFixedSize(client_width, client_height);
  setWindowTitle(caption.isEmpty() ? TypeCaption(type) : caption);

  // The catcher lies left of the client area, out of sight. ClickFocus keeps it out of the Tab
  // order, so in practice StartBarcodeCapture is what focuses it.
  catcher_ = new QLineEdit(this);
  catcher_->setObjectName(QStringLiteral("KwaszenieKoduKreskowego"));
  catcher_->setGeometry(-kCatcherWidth - 20, 4, kCatcherWidth, catcher_->sizeHint().height());
  catcher_->setFocusPolicy(Qt::ClickFocus);
  catcher_->installEventFilter(this);

  if (has_icon) {
    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image"));
    image->setGeometry(h_margin, v_margin, kIconSize, kIconSize);
    image->setPixmap(style()->standardIcon(Info(type).icon).pixmap(kIconSize, kIconSize));
  }

  auto* message = new QLabel(text_, this);
  message->setObjectName(QStringLiteral("Message"));
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Left to right, the text starts after the icon and its spacing, or at the margin without an
  // icon; right to left, the same offset is taken from the right edge.
  int message_left = block_width - text_rect.width() + h_margin;
  if (layoutDirection() == Qt::RightToLeft)
    message_left = client_width - message_left - text_rect.width();
  message->setGeometry(message_left, v_margin, text_rect.width(), text_rect.height());

  // Subtracting the row width and halving centres the row, which starts v_spacing below the taller
  // of icon and text.
  BuildButtons(buttons, defaults, cancels, (client_width - row_width) / 2,
               block_height + v_margin + v_spacing, button_width, button_height, button_spacing);

  const QRect screen = ScreenGeometry();
  move(screen.center() - rect().center());
  // The dialog filters its own keys as well as those of each button and the catcher, so "@" is
  // caught wherever the focus is.
  installEventFilter(this);
}

void TfrmOknoDlg::BuildButtons(const PrzyciskiDlg& buttons, const PrzyciskiDlg& defaults,
                               const PrzyciskiDlg& cancels, int left, int top, int width,
                               int height, int spacing) {
  const PrzyciskDlg default_choice = ChooseDefault(buttons, defaults);
  const PrzyciskDlg cancel_choice = ChooseCancel(buttons, cancels);
  int x = left;
  for (PrzyciskDlg id : buttons) {
    const ButtonInfo& info = Info(id);
    auto* button = new QPushButton(QString::fromUtf8(info.caption), this);
    button->setObjectName(QString::fromLatin1(info.name));
    button->setAutoDefault(true);
    button->setGeometry(x, top, width, height);
    button->installEventFilter(this);
    if (id == default_choice) {
      button->setDefault(true);
      button->setFocus();
      default_button_ = button;
    }
    if (id == cancel_choice) cancel_button_ = button;
    // Pomoc would open the help topic; the program ships no help, so it only keeps the dialog open.
    if (id != PrzyciskDlg::Pomoc) {
      const int result = info.result;
      // The result is captured by value, so each button closes the dialog with its own number.
      connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    }
    buttons_[id] = button;
    x += width + spacing;
  }
}

QPushButton* TfrmOknoDlg::Przycisk(PrzyciskDlg button) const {
  const auto found = buttons_.find(button);
  return found == buttons_.end() ? nullptr : found->second;
}

PrzyciskiDlg TfrmOknoDlg::Przyciski() const {
  PrzyciskiDlg set;
  for (const auto& entry : buttons_) set.insert(entry.first);
  return set;
}

bool TfrmOknoDlg::CzyMiga() const {
  return type_ == TypOknaDlg::Ostrzezenie || type_ == TypOknaDlg::Blad;
}

// Both the close box and reject() end the dialog with kWynikAnuluj, even when no Anuluj button is
// shown.
void TfrmOknoDlg::reject() { done(kWynikAnuluj); }

void TfrmOknoDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Esc presses the cancel button; without one it does nothing (the close box still gives 2).
    if (cancel_button_ && cancel_button_->isEnabled()) cancel_button_->click();
    // Accepting the key and returning keeps QDialog's own Esc handling, which would reject, from
    // running.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfrmOknoDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  raise();
  activateWindow();
}

bool TfrmOknoDlg::eventFilter(QObject* watched, QEvent* event) {
  // Only the key's text counts, so "@" typed with any modifier starts a capture. The key is
  // swallowed, even by the catcher, and a second "@" starts over with an empty catcher.
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->text() == QLatin1String("@")) {
    StartBarcodeCapture();
    return true;
  }
  // Once the catcher has focus no button is the default, so the Enter that ends a read answers
  // nothing.
  if (watched == catcher_ && event->type() == QEvent::FocusIn) DropDefaultButtons();
  return QDialog::eventFilter(watched, event);
}

void TfrmOknoDlg::StartBarcodeCapture() {
  catcher_->clear();
  catcher_->setFocus(Qt::OtherFocusReason);
}

// A bar-code reader ends its code with Enter, which must not answer the dialog.
void TfrmOknoDlg::DropDefaultButtons() {
  for (const auto& entry : buttons_) entry.second->setDefault(false);
}

int OknoDlgPokaz(const std::string& caption, const std::string& text, TypOknaDlg type,
                 const PrzyciskiDlg& buttons, const PrzyciskiDlg& defaults,
                 const PrzyciskiDlg& cancels, int help_context, int font_size) {
  TfrmOknoDlg dialog(QString::fromStdString(caption), QString::fromStdString(text), type, buttons,
                     defaults, cancels, font_size);
  dialog.UstawKontekstPomocy(help_context);
  // A queued answer returns before the dialog is shown: no beep, no flash and no change of
  // pointer.
  if (const auto answer = OknoDlgTestSeam::QueuedAnswer(dialog)) return *answer;
  // A question asked while work runs under the busy pointer is answered with the ordinary one.
  struct OrdinaryPointer {
    // busy is read once, when the object is made. Only then is the arrow pushed, and the
    // destructor pops exactly that one on every return path.
    const bool busy = QApplication::overrideCursor() != nullptr;
    OrdinaryPointer() {
      if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~OrdinaryPointer() {
      if (busy) QApplication::restoreOverrideCursor();
    }
  } pointer;
  QApplication::beep();
  if (dialog.CzyMiga()) FlashAppWindow(nullptr, 5);
  // A test interaction runs the dialog itself; otherwise exec gives the pressed button's result.
  if (const auto result = OknoDlgTestSeam::Interact(dialog)) return *result;
  return dialog.exec();
}

int OknoDlgKomunikat(const std::string& text, TypOknaDlg type, const PrzyciskiDlg& buttons,
                     int help_context, int font_size) {
  return OknoDlgPokaz(std::string(), text, type, buttons, {}, {}, help_context, font_size);
}

bool OknoDlgPytanie(const std::string& text, TypOknaDlg type, const PrzyciskiDlg& buttons,
                    const PrzyciskiDlg& defaults, int help_context) {
  // Only kWynikTak counts as yes; Nie, the close box and a seam result of kWynikBrak are all
  // false.
  return OknoDlgPokaz(std::string(), text, type, buttons, defaults, {}, help_context, 0) ==
         kWynikTak;
}

void PokazBlad(const std::string& message) {
  // With OK alone, the rules make OK both the default and the cancel button.
  OknoDlgPokaz(kApplicationTitle, message, TypOknaDlg::Blad, {PrzyciskDlg::OK}, {}, {}, 0, 0);
}

namespace {

struct SeamState {
  std::deque<int> answers;
  OknoDlgTestSeam::Interaction interact;
  std::vector<OknoDlgTestSeam::Shown> history;
};

SeamState& Seam() {
  static SeamState state;
  return state;
}

int Record(const TfrmOknoDlg& dialog, int result) {
  // Only answers given through the seam are recorded; a dialog run by plain exec leaves no entry.
  Seam().history.push_back(
      {dialog.windowTitle(), dialog.Tekst(), dialog.Typ(), dialog.Przyciski(), result});
  return result;
}

}  // namespace

void OknoDlgTestSeam::QueueAnswer(int result) { Seam().answers.push_back(result); }

void OknoDlgTestSeam::SetInteraction(Interaction interact) { Seam().interact = std::move(interact); }

const std::vector<OknoDlgTestSeam::Shown>& OknoDlgTestSeam::History() { return Seam().history; }

// Assigning a fresh state clears the queued answers, the interaction and the history together.
void OknoDlgTestSeam::Reset() { Seam() = SeamState(); }

std::optional<int> OknoDlgTestSeam::QueuedAnswer(const TfrmOknoDlg& dialog) {
  auto& answers = Seam().answers;
  if (answers.empty()) return std::nullopt;
  // Answers are used first in, first out, one per dialog.
  const int answer = answers.front();
  answers.pop_front();
  return Record(dialog, answer);
}

std::optional<int> OknoDlgTestSeam::Interact(TfrmOknoDlg& dialog) {
  if (!Seam().interact) return std::nullopt;
  // A copy is taken, so the callback keeps the function even if the interaction is replaced while
  // the dialog runs.
  const Interaction interact = Seam().interact;
  // A zero-time timer fires only after exec has started its event loop, so the interaction works
  // on the shown dialog; the timer is tied to the dialog, which outlives exec.
  QTimer::singleShot(0, &dialog, [&dialog, interact] {
    interact(dialog);
    // Whatever the interaction leaves open is closed with kWynikBrak, so the test never blocks.
    if (dialog.isVisible()) dialog.done(kWynikBrak);
  });
  return Record(dialog, dialog.exec());
}

}  // namespace kvx
