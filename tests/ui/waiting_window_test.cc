/*
 * These tests drive one shared waiting window through free functions: PokazOknoOczekiwania and its
 * bar variant show it, UstawTekstOknaOczekiwania and ZmienTekstOknaOczekiwania change its text,
 * UstawPostepOknaOczekiwania moves its bar, and ZamknijOknoOczekiwania closes it. OknoOczekiwania
 * returns the window currently shown, or null when there is none. The fixture closes the window
 * after every test, so no test inherits a window from the one before. The last test paints a
 * TZPasekPostepu on its own and checks its fill and clipping.
 */
#include "ui/waiting_window.h"

#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

#include "ui/controls/progress_bar.h"

namespace kvx::test {
namespace {

class WaitingWindowTest : public ::testing::Test {
 protected:
  // TearDown still runs after a failed assertion, so a window left open mid-test is closed before
  // the next test. Closing when nothing is shown is expected to do nothing.
  void TearDown() override { ZamknijOknoOczekiwania(); }
};

TEST_F(WaitingWindowTest, TextRulesOfTheShowFunctions) {
  using Show = void (*)(QWidget*, const QString&);
  // Each case shows the first text, then calls second_show with the second text, and expects the
  // window to hold the shown text.
  const struct {
    const char* name;
    const char* first;
    Show second_show;
    const char* second;
    const char* shown;
  } cases[] = {
      {"A replaces the plain wait text", "Proszę czekać...", &PokazOknoOczekiwania,
       "Trwa eksport danych...", "Trwa eksport danych..."},
      {"A keeps any other text", "Trwa eksport danych...", &PokazOknoOczekiwaniaZPaskiem,
       "Inny tekst", "Trwa eksport danych..."},
      {"B replaces any different text", "Trwa eksport danych...", &ZmienTekstOknaOczekiwania,
       "Pobieranie", "Pobieranie"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null parent is passed, so the window is not owned by any widget.
    PokazOknoOczekiwania(nullptr, QString::fromUtf8(c.first));
    TfrmOknoOczekiwania* window = OknoOczekiwania();
    ASSERT_NE(window, nullptr);
    c.second_show(nullptr, QString::fromUtf8(c.second));
    // Getting the same pointer back proves that the second call reused the open window.
    EXPECT_EQ(OknoOczekiwania(), window) << "a second show must not make another window";
    EXPECT_EQ(window->Napis(), QString::fromUtf8(c.shown));
    // The bar variant, called on a window that is already open, must not add a bar.
    EXPECT_EQ(window->Pasek(), nullptr) << "a shown window ignores the bar argument";
    ZamknijOknoOczekiwania();
    EXPECT_EQ(OknoOczekiwania(), nullptr);
  }
  ZamknijOknoOczekiwania();  // none shown: nothing happens
}

TEST_F(WaitingWindowTest, LongTextWrapsInAWiderWindow) {
  PokazOknoOczekiwania(nullptr, QStringLiteral("Proszę czekać..."));
  TfrmOknoOczekiwania* window = OknoOczekiwania();
  // A short text keeps the window at its base size of 294 by 94.
  EXPECT_EQ(window->size(), QSize(294, 94));
  const auto* label = window->findChild<QLabel*>(QStringLiteral("lbNapis"));
  QString text;
  // Appending pieces until the width reaches 450 pixels in the label's own font makes the test
  // hold for any font size.
  while (QFontMetrics(label->font()).horizontalAdvance(text) < 450)
    text += QStringLiteral("Trwa eksport ");
  UstawTekstOknaOczekiwania(text);
  // The window widens only to 432 pixels. The text is at least 450 pixels wide, so it has to wrap
  // inside the label.
  EXPECT_EQ(window->width(), 432);
  EXPECT_TRUE(label->wordWrap());
  // The text panel is inset by 4 pixels on each side, so its width is 432 - 8 = 424.
  EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("pnlNapis"))->geometry(),
            QRect(4, 4, 432 - 8, window->height() - 8));
}

TEST_F(WaitingWindowTest, ProgressMovesTheBarAndIsCutAtFull) {
  UstawPostepOknaOczekiwania(1, 2);  // nothing shown: nothing happens
  EXPECT_EQ(OknoOczekiwania(), nullptr);

  PokazOknoOczekiwania(nullptr, QStringLiteral("Proszę czekać..."));
  const int height_without_bar = OknoOczekiwania()->height();
  const struct {
    int position, count, expected;
  } cases[] = {{1, 4, 2500}, {3, 0, 0}, {5, 4, 10000}, {1, 3, 3333}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << " of " << c.count);
    UstawPostepOknaOczekiwania(c.position, c.count);
    ASSERT_NE(OknoOczekiwania()->Pasek(), nullptr);
    EXPECT_EQ(OknoOczekiwania()->Pasek()->Position(), c.expected);
  }
  // The first progress call adds the 16-pixel bar below the text, and later calls do not grow the
  // window again.
  EXPECT_EQ(OknoOczekiwania()->height(), height_without_bar + 16);
}

TEST(ProgressBarTest, HalfFullBarOf150PixelsFills75WithAGradient) {
  TZPasekPostepu bar;
  bar.SetPosition(50);
  EXPECT_EQ(bar.size(), QSize(150, 16));
  // With the default maximum of 100, position 50 fills 150 * 50 / 100 = 75 pixels.
  EXPECT_EQ(bar.FilledLength(), 75);
  EXPECT_EQ(bar.TekstProcentow(), QStringLiteral("50%"));

  // The percentage text is hidden so that the sampled pixels show only the gradient and the
  // background.
  bar.SetPokazujProcenty(false);
  const QImage picture = bar.grab().toImage();
  const int y = 8;
  // White towards RGB 0, 64, 128 over the 75 filled pixels; the frame takes column 0.
  EXPECT_EQ(picture.pixelColor(1, y), QColor(252, 253, 254));
  // Column 74 is the last filled pixel, and its colour is almost at the gradient's end.
  EXPECT_EQ(picture.pixelColor(74, y), QColor(3, 66, 129));
  // From column 75 on, the unfilled part is painted in the palette's Button colour.
  EXPECT_EQ(picture.pixelColor(75, y), bar.palette().color(QPalette::Button));
  EXPECT_EQ(picture.pixelColor(148, y), bar.palette().color(QPalette::Button));

  // Position is clipped to the range from 0 to the maximum. Only the final value is checked: 500
  // becomes 100.
  bar.SetPosition(-5);
  bar.SetPosition(500);
  EXPECT_EQ(bar.Position(), 100);
  // Lowering the maximum below the current position clips the position down to the new maximum.
  bar.SetMaxValue(40);
  EXPECT_EQ(bar.Position(), 40);
}

}  // namespace
}  // namespace kvx::test
