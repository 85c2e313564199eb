/*
 * Checks TfrmOknoDlg through its entry points OknoDlgPokaz, OknoDlgKomunikat, OknoDlgPytanie and
 * PokazBlad. It covers which button Enter and Esc press, what the close box returns, each button's
 * caption, object name, result and left-to-right place, and the caption, icon and flashing chosen
 * by type. It also checks how captions and long or short texts size the box, the off-screen
 * catcher line edit, and the seam's queued answers. Each call blocks in the dialog's modal loop
 * while the interaction set on OknoDlgTestSeam acts on the live dialog; that interaction must end
 * it so the call can return the result under test.
 */
#include "ui/message_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/app_title.h"

namespace kvx::test {
namespace {

using B = PrzyciskDlg;

// The seam is reset on both sides so that an interaction or queue left over from a failed test
// cannot answer the next test's boxes.
class MessageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { OknoDlgTestSeam::Reset(); }
  void TearDown() override { OknoDlgTestSeam::Reset(); }
};

/// Where the keyboard sends a key: the dialog's focused control.
void PressKey(TfrmOknoDlg& dialog, Qt::Key key) {
  // Waiting for activation first makes QApplication::focusWidget belong to this dialog. When
  // nothing has focus, the key goes to the dialog itself.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &dialog;
  QTest::keyClick(target, key);
}

// One key row holds the dialog's buttons, its explicit default and cancel sets (left empty to let
// the dialog choose), the key pressed, and the result the call must return.
struct KeyCase {
  const char* name;
  PrzyciskiDlg buttons;
  PrzyciskiDlg defaults;
  PrzyciskiDlg cancels;
  Qt::Key key;
  int expected;
};

// The rows trace the choice rules. With no default set, Enter falls back to OK before Tak, and to
// Ponow when neither is present. With no cancel set, Esc prefers Anuluj over Nie, and a box with
// only OK answers OK. A default set picks the member that comes first in button order, so {Anuluj,
// Nie} gives Nie. kWynikBrak is expected only where the key leaves the box open: Esc with no
// cancel candidate, and Enter on Pomoc.
TEST_F(MessageDialogTest, EnterPressesTheDefaultButtonAndEscTheCancelButton) {
  const KeyCase cases[] = {
      {"question, default Nie, Enter", {B::Tak, B::Nie}, {B::Nie}, {}, Qt::Key_Return, kWynikNie},
      {"question, default Nie, Esc", {B::Tak, B::Nie}, {B::Nie}, {}, Qt::Key_Escape, kWynikNie},
      {"OK only, Enter", {B::OK}, {}, {}, Qt::Key_Return, kWynikOK},
      {"OK only, Esc", {B::OK}, {}, {}, Qt::Key_Escape, kWynikOK},
      {"question, no default set, Enter", {B::Tak, B::Nie}, {}, {}, Qt::Key_Return, kWynikTak},
      {"question, no default set, Esc", {B::Tak, B::Nie}, {}, {}, Qt::Key_Escape, kWynikNie},
      {"Anuluj wins over Nie for Esc", {B::Tak, B::Nie, B::Anuluj}, {}, {}, Qt::Key_Escape,
       kWynikAnuluj},
      {"OK before Tak for Enter", {B::Tak, B::OK}, {}, {}, Qt::Key_Return, kWynikOK},
      {"explicit cancel set", {B::Tak, B::Nie}, {}, {B::Tak}, Qt::Key_Escape, kWynikTak},
      {"lowest of the default set", {B::Tak, B::Nie, B::Anuluj}, {B::Anuluj, B::Nie}, {},
       Qt::Key_Return, kWynikNie},
      {"Ponow is the fallback default", {B::Przerwij, B::Ponow, B::Ignoruj}, {}, {},
       Qt::Key_Return, kWynikPonow},
      {"no cancel button: Esc does nothing", {B::Przerwij, B::Ponow, B::Ignoruj}, {}, {},
       Qt::Key_Escape, kWynikBrak},
      {"Pomoc does not close", {B::OK, B::Pomoc}, {B::Pomoc}, {}, Qt::Key_Return, kWynikBrak},
      {"keypad Enter", {B::Tak, B::Nie}, {B::Nie}, {}, Qt::Key_Enter, kWynikNie},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambda captures the row by reference. This holds because the call below returns before
    // the loop moves on.
    OknoDlgTestSeam::SetInteraction([&c](TfrmOknoDlg& dialog) { PressKey(dialog, c.key); });
    EXPECT_EQ(OknoDlgPokaz("", "Tekst", TypOknaDlg::Potwierdzenie, c.buttons, c.defaults,
                           c.cancels, 0, 0),
              c.expected);
  }
}

// Closing by the window's close box gives kWynikAnuluj even when no Anuluj button is present.
TEST_F(MessageDialogTest, CloseBoxGivesCancelWhateverTheButtons) {
  OknoDlgTestSeam::SetInteraction([](TfrmOknoDlg& dialog) { dialog.close(); });
  EXPECT_EQ(OknoDlgKomunikat("Tekst", TypOknaDlg::Informacja, {B::OK}, 0, 0), kWynikAnuluj);
  EXPECT_EQ(OknoDlgKomunikat("Tekst", TypOknaDlg::Potwierdzenie, {B::Tak, B::Nie}, 0, 0),
            kWynikAnuluj);
}

// Only Tak counts as true. A Nie default makes Enter answer false, the fallback default Tak makes
// it true, and a box with only OK answers OK, which is still false.
TEST_F(MessageDialogTest, QuestionIsTrueOnlyForTak) {
  OknoDlgTestSeam::SetInteraction(
      [](TfrmOknoDlg& dialog) { PressKey(dialog, Qt::Key_Return); });
  EXPECT_FALSE(OknoDlgPytanie("Pytanie?", TypOknaDlg::Ostrzezenie, {B::Tak, B::Nie}, {B::Nie}, 0));
  EXPECT_TRUE(OknoDlgPytanie("Pytanie?", TypOknaDlg::Ostrzezenie, {B::Tak, B::Nie}, {}, 0));
  EXPECT_FALSE(OknoDlgPytanie("Pytanie?", TypOknaDlg::Informacja, {B::OK}, {}, 0));
}

// Shows eleven buttons in one box and clicks each of the ten result buttons in turn. Captions
// carry & mnemonics, and the results run from 1 to 10 in the order listed here.
TEST_F(MessageDialogTest, ButtonsCarryTheirCaptionsNamesAndResultsLeftToRight) {
  struct ButtonCase {
    B button;
    const char* name;
    const char* caption;
    int result;
  };
  const ButtonCase cases[] = {
      {B::Tak, "Tak", "&Tak", 6},
      {B::Nie, "Nie", "&Nie", 7},
      {B::OK, "OK", "OK", 1},
      {B::Anuluj, "Anuluj", "&Anuluj", 2},
      {B::Przerwij, "Przerwij", "&Przerwij", 3},
      {B::Ponow, "Ponow", "P&onów", 4},
      {B::Ignoruj, "Ignoruj", "&Ignoruj", 5},
      {B::Wszystkie, "Wszystkie", "&Wszystkie", 8},
      {B::NieDlaWszystkich, "NieDlaWszystkich", "Nie dla wszystkich", 9},
      {B::TakDlaWszystkich, "TakDlaWszystkich", "Tak dla wszystkich", 10},
  };
  PrzyciskiDlg all;
  for (const ButtonCase& c : cases) all.insert(c.button);
  // Pomoc is added outside the table because it returns no result and is checked on its own below.
  all.insert(B::Pomoc);

  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(c.name);
    // This resets once per shown box. The interaction then checks that each listed button lies
    // strictly to the right of the one before it.
    int previous_x = -1000;
    OknoDlgTestSeam::SetInteraction([&](TfrmOknoDlg& dialog) {
      for (const ButtonCase& other : cases) {
        const QPushButton* button = dialog.Przycisk(other.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->objectName(), QString::fromLatin1(other.name));
        EXPECT_EQ(button->text(), QString::fromUtf8(other.caption));
        EXPECT_GT(button->x(), previous_x);
        previous_x = button->x();
      }
      // The click finds the button by object name, so this also shows that the names asserted
      // above are the ones findChild matches.
      QTest::mouseClick(dialog.findChild<QPushButton*>(QString::fromLatin1(c.name)),
                        Qt::LeftButton);
    });
    EXPECT_EQ(OknoDlgPokaz("", "Tekst", TypOknaDlg::Wlasny, all, {}, {}, 0, 0), c.result);
  }

  // Pomoc sits right of every other button, and clicking it leaves the box visible. The result of
  // this last call is therefore not checked.
  OknoDlgTestSeam::SetInteraction([](TfrmOknoDlg& dialog) {
    QPushButton* help = dialog.findChild<QPushButton*>(QStringLiteral("Pomoc"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), QStringLiteral("Pomoc"));
    EXPECT_GT(help->x(), dialog.Przycisk(B::TakDlaWszystkich)->x());
    QTest::mouseClick(help, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
  });
  OknoDlgPokaz("", "Tekst", TypOknaDlg::Wlasny, all, {}, {}, 0, 0);
}

// Only Ostrzezenie and Blad flash. Every type but Wlasny has an icon and its own caption; Wlasny
// shows the application title and no icon.
TEST_F(MessageDialogTest, TypeGivesCaptionIconAndFlashing) {
  struct TypeCase {
    TypOknaDlg type;
    const char* caption;
    bool icon;
    bool flashes;
  };
  const TypeCase cases[] = {
      {TypOknaDlg::Ostrzezenie, "Ostrzeżenie", true, true},
      {TypOknaDlg::Blad, "Błąd", true, true},
      {TypOknaDlg::Informacja, "Informacja", true, false},
      {TypOknaDlg::Potwierdzenie, "Potwierdzenie", true, false},
      {TypOknaDlg::Wlasny, kApplicationTitle, false, false},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.caption);
    OknoDlgTestSeam::SetInteraction([&c](TfrmOknoDlg& dialog) {
      EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.caption));
      EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("Image")) != nullptr, c.icon);
      EXPECT_EQ(dialog.CzyMiga(), c.flashes);
      // Every type keeps the box above other windows.
      EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
      PressKey(dialog, Qt::Key_Return);
    });
    EXPECT_EQ(OknoDlgKomunikat("Tekst", c.type, {B::OK}, 0, 0), kWynikOK);
  }
}

TEST_F(MessageDialogTest, ExplicitCaptionReplacesTheTypeCaptionAndFits) {
  const QString caption = QStringLiteral("Bardzo długi tytuł okna komunikatu o błędzie eksportu");
  OknoDlgTestSeam::SetInteraction([&caption](TfrmOknoDlg& dialog) {
    EXPECT_EQ(dialog.windowTitle(), caption);
    // The width must reach 1.5 times the caption's text advance, with 1 pixel allowed for
    // rounding. For example, a caption 300 pixels wide needs a box at least 449 wide.
    EXPECT_GE(dialog.width(), 1.5 * QFontMetrics(dialog.font()).horizontalAdvance(caption) - 1);
    dialog.close();
  });
  OknoDlgPokaz(caption.toStdString(), "Krótko", TypOknaDlg::Blad, {B::OK}, {}, {}, 0, 0);
}

TEST_F(MessageDialogTest, LongTextWrapsAtHalfTheScreenWidth) {
  std::string text;
  // About 120 words give far more than one screen-wide line, so the label has to wrap.
  for (int i = 0; i < 120; ++i) text += "słowo" + std::to_string(i) + " ";
  const int half_screen = QGuiApplication::primaryScreen()->geometry().width() / 2;
  OknoDlgTestSeam::SetInteraction([half_screen](TfrmOknoDlg& dialog) {
    const QLabel* message = dialog.findChild<QLabel*>(QStringLiteral("Message"));
    const QLabel* image = dialog.findChild<QLabel*>(QStringLiteral("Image"));
    ASSERT_NE(message, nullptr);
    ASSERT_NE(image, nullptr);
    const QFontMetrics metrics(dialog.font());
    // Wrapping keeps the label between three quarters of and half the screen. On a 1920-wide
    // screen that means a width above 720 and at most 960.
    EXPECT_LE(message->width(), half_screen);
    EXPECT_GT(message->width(), half_screen * 3 / 4);
    // Many wrapped lines are expected, at least five line heights, and the next check shows the
    // label is exactly as tall as its wrapped text.
    EXPECT_GE(message->height(), 5 * metrics.height());
    // The label holds every line it draws.
    EXPECT_EQ(metrics.boundingRect(QRect(0, 0, message->width(), 0), Qt::TextWordWrap,
                                   message->text()).height(), message->height());
    // Icon, text and margins make the width; the buttons are narrower.
    const int margin = image->x();
    // The icon's x serves as the margin. The box must end exactly one margin to the right of the
    // label, so the text and not the button row sets the width.
    EXPECT_EQ(dialog.width(), message->x() + message->width() + margin);
    EXPECT_LT(message->y() + message->height(), dialog.Przycisk(B::OK)->y());
    EXPECT_LE(dialog.Przycisk(B::OK)->geometry().bottom(), dialog.height());
    dialog.close();
  });
  OknoDlgKomunikat(text, TypOknaDlg::Informacja, {B::OK}, 0, 0);
}

// A one-character Wlasny text leaves no icon. The box then takes its width from the button row,
// which sits centred within a pixel, with buttons of equal width.
TEST_F(MessageDialogTest, ShortTextDialogIsAsWideAsItsButtonRow) {
  OknoDlgTestSeam::SetInteraction([](TfrmOknoDlg& dialog) {
    const QPushButton* first = dialog.Przycisk(B::Tak);
    const QPushButton* last = dialog.Przycisk(B::Anuluj);
    const int row_left = first->x();
    const int row_right = last->x() + last->width();
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("Image")), nullptr);
    EXPECT_GT(row_left, 0);
    EXPECT_LE(std::abs(row_left - (dialog.width() - row_right)), 1);  // centred
    EXPECT_EQ(first->width(), last->width());
    dialog.close();
  });
  OknoDlgKomunikat("?", TypOknaDlg::Wlasny, {B::Tak, B::Nie, B::Anuluj}, 0, 0);
}

// An @ typed in any control moves focus to the catcher off the box, clears it, and takes the
// default mark off the buttons. A following Enter then leaves the box open, while Esc still
// answers Nie.
TEST_F(MessageDialogTest, AtSignMovesFocusToTheCatcherAndDisarmsEnter) {
  OknoDlgTestSeam::SetInteraction([](TfrmOknoDlg& dialog) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* catcher = dialog.findChild<QLineEdit*>(QStringLiteral("KwaszenieKoduKreskowego"));
    ASSERT_NE(catcher, nullptr);
    // Its right edge lies left of 0, so it is never drawn inside the box, and Tab cannot reach it.
    EXPECT_LT(catcher->geometry().right(), 0);
    EXPECT_EQ(catcher->focusPolicy() & Qt::TabFocus, 0);
    // Old text is put in first so the check after @ shows that @ clears it.
    catcher->setText(QStringLiteral("stary kod"));

    QTest::keyClick(QApplication::focusWidget(), '@');
    EXPECT_EQ(QApplication::focusWidget(), catcher);
    EXPECT_TRUE(catcher->text().isEmpty());
    for (B id : {B::Tak, B::Nie}) EXPECT_FALSE(dialog.Przycisk(id)->isDefault());

    QTest::keyClicks(catcher, QStringLiteral("590123"));
    QTest::keyClick(catcher, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(catcher->text(), QStringLiteral("590123"));
    // A second @ clears the catcher again even while it already has focus.
    QTest::keyClick(catcher, '@');
    EXPECT_TRUE(catcher->text().isEmpty());
    QTest::keyClick(catcher, Qt::Key_Escape);
  });
  EXPECT_EQ(OknoDlgKomunikat("Zeskanuj", TypOknaDlg::Potwierdzenie, {B::Tak, B::Nie}, 0, 0),
            kWynikNie);
}

// Queued answers are used first in, first out, and each is recorded with its box's text, caption,
// buttons and result.
TEST_F(MessageDialogTest, QueuedAnswersComeFirstAndAreRecorded) {
  OknoDlgTestSeam::QueueAnswer(kWynikNie);
  OknoDlgTestSeam::QueueAnswer(kWynikTak);
  OknoDlgTestSeam::QueueAnswer(kWynikOK);
  EXPECT_FALSE(OknoDlgPytanie("Pierwsze?", TypOknaDlg::Potwierdzenie, {B::Tak, B::Nie}, {}, 0));
  EXPECT_TRUE(OknoDlgPytanie("Drugie?", TypOknaDlg::Potwierdzenie, {B::Tak, B::Nie}, {}, 0));
  // The text's CR LF pair comes out as a single line feed in the recorded text, as the last check
  // shows.
  PokazBlad("Linia 1\r\nLinia 2");

  const auto& shown = OknoDlgTestSeam::History();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, QStringLiteral("Pierwsze?"));
  EXPECT_EQ(shown[0].result, kWynikNie);
  EXPECT_EQ(shown[1].caption, QStringLiteral("Potwierdzenie"));
  EXPECT_EQ(shown[1].buttons, (PrzyciskiDlg{B::Tak, B::Nie}));
  // The general error display: application title, error type, OK, the text's own line breaks.
  EXPECT_EQ(shown[2].caption, QString::fromUtf8(kApplicationTitle));
  EXPECT_EQ(shown[2].type, TypOknaDlg::Blad);
  EXPECT_EQ(shown[2].buttons, PrzyciskiDlg{B::OK});
  EXPECT_EQ(shown[2].text, QStringLiteral("Linia 1\nLinia 2"));
}

}  // namespace
}  // namespace kvx::test
