#pragma once
#include <QValidator>

class QLineEdit;

namespace kvx {

/// The first character of text that Windows-1250, the code page of the configuration file, cannot
/// hold (a surrogate pair counts as one character); empty when every character fits.
QString ZnakSpozaCp1250(const QString& text);

/// Refuses input that Windows-1250 cannot hold, so that what a field shows is what is stored; the
/// field keeps its text and a short hint near it names the character.
class TCp1250Validator : public QValidator {
  Q_OBJECT

 public:
  explicit TCp1250Validator(QLineEdit* edit);

  State validate(QString& input, int& pos) const override;

 private:
  QLineEdit* edit_;
};

/// A whole number from lowest to highest: anything but digits, and more digits than highest has,
/// is refused as it is typed; an empty field or a number outside the range is not yet acceptable
/// (QLineEdit::hasAcceptableInput), which the window checks before it saves.
class TZakresLiczbValidator : public QValidator {
  Q_OBJECT

 public:
  TZakresLiczbValidator(int lowest, int highest, QObject* parent);

  State validate(QString& input, int& pos) const override;
  int Najmniejsza() const { return lowest_; }
  int Najwieksza() const { return highest_; }

 private:
  int lowest_;
  int highest_;
};

/// The hint shown for a refused character.
QString PodpowiedzZnakuSpozaCp1250(const QString& character);

/// Whether a key typed into the widget is text for it: an edit that takes input. Elsewhere the
/// at sign starts a bar-code capture.
bool PrzyjmujeTekst(const QObject* widget);

}  // namespace kvx
