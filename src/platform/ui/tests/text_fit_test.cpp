// The one rule for a text wider than its design place, with the design font's substitute: the
// control widens up to its limit, the letters move closer beyond it, and come apart again when a
// shorter text fits.
#include "design_font.h"
#include "text_fit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

const QString kDate = QStringLiteral("2026/03/10");

// The width the label's text takes in its own font.
int textWidth(const QLabel *l) { return QFontMetrics(l->font()).horizontalAdvance(l->text()); }

class TextFitTest : public ::testing::Test {
 protected:
  QWidget form;
  QLabel *label(const QString &text, int width, qreal points = 18) {
    auto *l = new QLabel(text, &form);
    l->setFont(DesignFont(points));
    l->setGeometry(10, 10, width, 25);
    return l;
  }
};

TEST_F(TextFitTest, InItsPlaceTheLettersMoveCloserUntilTheTextFits) {
  QLabel *l = label(kDate, 129);
  ASSERT_GT(textWidth(l), 129) << "the date must not fit at 18 points for this case";
  FitText(l);
  EXPECT_EQ(l->geometry(), QRect(10, 10, 129, 25));
  EXPECT_EQ(l->font().family(), DesignFont(18).family());
  EXPECT_DOUBLE_EQ(l->font().pointSizeF(), 18);
  EXPECT_LT(l->font().letterSpacing(), 0);
  EXPECT_LE(textWidth(l), l->contentsRect().width());
  // Fitted again (the labels are, at every move of the hour), the text keeps its spacing.
  const qreal squeezed = l->font().letterSpacing();
  FitText(l);
  EXPECT_DOUBLE_EQ(l->font().letterSpacing(), squeezed);

  // A shorter text fits again with the letters' own spacing, and the font's own text drawing.
  l->setText(QStringLiteral("(火)"));
  FitText(l);
  EXPECT_EQ(l->font().letterSpacing(), 0);
  EXPECT_EQ(textWidth(l), QFontMetrics(DesignFont(18)).horizontalAdvance(l->text()));
}

TEST_F(TextFitTest, TheLettersMoveAThirdOfThePointSizeCloserAtMostAndOneLetterNever) {
  QLabel *l = label(kDate, 40);
  FitText(l);
  EXPECT_DOUBLE_EQ(l->font().letterSpacing(), -18.0 / 3);
  EXPECT_GT(textWidth(l), l->contentsRect().width());

  QLabel *one = label(QStringLiteral("曜"), 5);
  FitText(one);
  EXPECT_EQ(one->font().letterSpacing(), 0);
  EXPECT_EQ(one->width(), 5);
}

TEST_F(TextFitTest, TheControlWidensUpToItsLimitAndTheLettersCloseUpBeyondIt) {
  const int needed = QFontMetrics(DesignFont(18)).horizontalAdvance(kDate);
  // Room enough: the label widens to its text's width exactly and the font stays untouched.
  QLabel *roomy = label(kDate, 60);
  FitText(roomy, 10 + needed + 50);
  EXPECT_EQ(roomy->geometry(), QRect(10, 10, needed, 25));
  EXPECT_FALSE(roomy->font().resolveMask() & QFont::LetterSpacingResolved);
  // Too little: it widens to the limit, and the letters make up the rest.
  QLabel *tight = label(kDate, 60);
  FitText(tight, 10 + needed - 20);
  EXPECT_EQ(tight->geometry(), QRect(10, 10, needed - 20, 25));
  EXPECT_LT(tight->font().letterSpacing(), 0);
  EXPECT_LE(textWidth(tight), tight->contentsRect().width());
  // A text that fits never narrows its control.
  QLabel *wide = label(QStringLiteral("東京"), 200);
  FitText(wide, 400);
  EXPECT_EQ(wide->width(), 200);
}

// An option needs room for its mark beside the text: it is measured by its size hint.
TEST_F(TextFitTest, AnOptionWidensByWhatItsMarkAndTextNeed) {
  auto *option = new QRadioButton(QStringLiteral("一昨日(おととい)以前を削除する"), &form);
  option->setFont(DesignFont(9));
  option->setGeometry(8, 8, 100, 17);
  const int needed = option->sizeHint().width();
  ASSERT_GT(needed, 100 + 10);
  FitText(option, 400);
  EXPECT_EQ(option->geometry(), QRect(8, 8, needed, 17));
  EXPECT_FALSE(option->font().resolveMask() & QFont::LetterSpacingResolved);

  // A push button's size hint has a minimum width of its own: push buttons are left alone.
  auto *button = new QPushButton(QStringLiteral("一昨日(おととい)以前を削除する"), &form);
  button->setGeometry(8, 40, 30, 17);
  FitText(button, 400);
  EXPECT_EQ(button->geometry(), QRect(8, 40, 30, 17));
  EXPECT_EQ(button->font().letterSpacing(), 0);
}

}  // namespace
