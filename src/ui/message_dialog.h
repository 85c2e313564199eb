#pragma once
#include <QDialog>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;

namespace kvx {

/// Message types; the number is the type's position.
enum class TypOknaDlg { Ostrzezenie, Blad, Informacja, Potwierdzenie, Wlasny };

/// Buttons, in the order they appear from left to right.
enum class PrzyciskDlg {
  Tak, Nie, OK, Anuluj, Przerwij, Ponow, Ignoruj, Wszystkie, NieDlaWszystkich, TakDlaWszystkich, Pomoc
};

using PrzyciskiDlg = std::set<PrzyciskDlg>;

/// Results of the buttons (the modal results of the original toolkit). Pomoc gives none and does not
/// close; the close box gives kWynikAnuluj.
inline constexpr int kWynikBrak = 0;
inline constexpr int kWynikOK = 1;
inline constexpr int kWynikAnuluj = 2;
inline constexpr int kWynikPrzerwij = 3;
inline constexpr int kWynikPonow = 4;
inline constexpr int kWynikIgnoruj = 5;
inline constexpr int kWynikTak = 6;
inline constexpr int kWynikNie = 7;
inline constexpr int kWynikWszystkie = 8;
inline constexpr int kWynikNieDlaWszystkich = 9;
inline constexpr int kWynikTakDlaWszystkich = 10;

/// The program's message box, built in code for one message. Buttons carry their component names
/// ("Tak", "Nie", "OK", ...), the icon is "Image", the text "Message", and the off-screen bar-code
/// catcher "KwaszenieKoduKreskowego".
class TfrmOknoDlg : public QDialog {
  Q_OBJECT

 public:
  /// An empty caption means the caption of the type; font_size <= 0 keeps the message font's size.
  TfrmOknoDlg(const QString& caption, const QString& text, TypOknaDlg type,
              const PrzyciskiDlg& buttons, const PrzyciskiDlg& defaults,
              const PrzyciskiDlg& cancels, int font_size);

  TypOknaDlg Typ() const { return type_; }
  /// The message as shown (line breaks as LF).
  const QString& Tekst() const { return text_; }
  PrzyciskiDlg Przyciski() const;
  QPushButton* Przycisk(PrzyciskDlg button) const;
  /// The button Enter answers and the one Esc presses, null when there is none.
  QPushButton* PrzyciskDomyslny() const { return default_button_; }
  QPushButton* PrzyciskAnuluj() const { return cancel_button_; }
  void UstawKontekstPomocy(int help_context) { help_context_ = help_context; }
  int KontekstPomocy() const { return help_context_; }
  /// Whether showing this dialog flashes the application in the task bar.
  bool CzyMiga() const;

  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildButtons(const PrzyciskiDlg& buttons, const PrzyciskiDlg& defaults,
                    const PrzyciskiDlg& cancels, int left, int top, int width, int height,
                    int spacing);
  void StartBarcodeCapture();
  void DropDefaultButtons();

  TypOknaDlg type_;
  QString text_;
  int help_context_ = 0;
  QLineEdit* catcher_ = nullptr;
  std::map<PrzyciskDlg, QPushButton*> buttons_;
  QPushButton* default_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
};

/// Shows a message and returns the result number of the pressed button.
int OknoDlgPokaz(const std::string& caption, const std::string& text, TypOknaDlg type,
                 const PrzyciskiDlg& buttons, const PrzyciskiDlg& defaults,
                 const PrzyciskiDlg& cancels, int help_context, int font_size);
/// A message with the type's caption and the default and cancel buttons chosen by the rules.
int OknoDlgKomunikat(const std::string& text, TypOknaDlg type, const PrzyciskiDlg& buttons,
                     int help_context, int font_size);
/// A question: true when answered Tak.
bool OknoDlgPytanie(const std::string& text, TypOknaDlg type, const PrzyciskiDlg& buttons,
                    const PrzyciskiDlg& defaults, int help_context);
/// The general error display: the application title, the error icon, OK and the message.
void PokazBlad(const std::string& message);

/// Lets tests answer message boxes in advance, so that no modal dialog ever blocks a test. Queued
/// answers come first; then the interaction, which runs inside the dialog's modal loop and answers it
/// with real key or mouse events. A dialog the interaction leaves open is closed with kWynikBrak.
class OknoDlgTestSeam {
 public:
  struct Shown {
    QString caption;
    QString text;
    TypOknaDlg type;
    PrzyciskiDlg buttons;
    int result;
  };
  using Interaction = std::function<void(TfrmOknoDlg&)>;

  static void QueueAnswer(int result);
  static void SetInteraction(Interaction interact);
  /// Every dialog answered through the seam since the last Reset.
  static const std::vector<Shown>& History();
  static void Reset();

  /// For OknoDlgPokaz: a queued answer (the dialog is not shown), or none.
  static std::optional<int> QueuedAnswer(const TfrmOknoDlg& dialog);
  /// For OknoDlgPokaz: the result of running the dialog with the interaction, or none without one.
  static std::optional<int> Interact(TfrmOknoDlg& dialog);
};

}  // namespace kvx
