/*
 * Input rules for edits: a character-by-character test against Windows-1250, a validator that
 * refuses such characters and shows a tool tip below the field, a validator for whole numbers in a
 * range, and a test of whether a widget takes typed text.
 */
#include "ui/text_input_rules.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolTip>

#include "common/code_page.h"

namespace kvx {

QString ZnakSpozaCp1250(const QString& text) {
  Cp1250Encoder encoder;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // A high surrogate followed by a low one counts as one character and is encoded as two units
    // together; a lone surrogate is tested on its own.
    const bool pair =
        c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
    const qsizetype length = pair ? 2 : 1;
    char byte[Cp1250Encoder::MaxBytes(2)];
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.constData() + i),
                                    static_cast<std::size_t>(length));
    std::size_t written = encoder.Encode(units, byte);
    // Finish adds whatever the encoder still holds, so written counts every byte for this
    // character; anything but one byte is refused.
    written += encoder.Finish(byte + written);
    // The table writes "?" for whatever it cannot hold; a question mark itself is fine.
    if (written != 1 || (byte[0] == '?' && c != QLatin1Char('?'))) return text.mid(i, length);
    // Skips the low half of a pair.
    i += length - 1;
  }
  return QString();
}

QString PodpowiedzZnakuSpozaCp1250(const QString& character) {
  return QStringLiteral("Znak „%1” jest niedozwolony (kodowanie Windows-1250).").arg(character);
}

TCp1250Validator::TCp1250Validator(QLineEdit* edit) : QValidator(edit), edit_(edit) {}

QValidator::State TCp1250Validator::validate(QString& input, int&) const {
  const QString refused = ZnakSpozaCp1250(input);
  if (refused.isEmpty()) return Acceptable;
  // The hint appears just below the field's bottom-left corner, and returning Invalid makes the
  // edit keep its previous text.
  QToolTip::showText(edit_->mapToGlobal(QPoint(0, edit_->height())),
                     PodpowiedzZnakuSpozaCp1250(refused), edit_);
  return Invalid;
}

TZakresLiczbValidator::TZakresLiczbValidator(int lowest, int highest, QObject* parent)
    : QValidator(parent), lowest_(lowest), highest_(highest) {}

QValidator::State TZakresLiczbValidator::validate(QString& input, int&) const {
  if (input.isEmpty()) return Intermediate;
  for (const QChar c : input) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Invalid;
  }
  // With highest 365, "1000" has four digits and is refused, "400" is Intermediate, and "007"
  // reads as 7 and is Acceptable.
  if (input.size() > QString::number(highest_).size()) return Invalid;
  const int value = input.toInt();
  return value >= lowest_ && value <= highest_ ? Acceptable : Intermediate;
}

bool PrzyjmujeTekst(const QObject* widget) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return !edit->isReadOnly();
  if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) return !edit->isReadOnly();
  if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) return !edit->isReadOnly();
  if (const auto* box = qobject_cast<const QAbstractSpinBox*>(widget)) return !box->isReadOnly();
  return false;
}

}  // namespace kvx
