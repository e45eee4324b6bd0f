/*
 * Checks the fullscreen code view from its arithmetic up to its drawing. The first two tests call
 * the countdown and digit layout directly with tables of inputs. The others open a dialog through
 * the fixture on a fake clock, so seconds pass only when a test advances them, and then read
 * labels, style sheets and drawn images. Qt's own animation does not follow that clock, so its
 * test pauses it and sets its time by hand.
 */
#include "add_account_test_support.h"

#include "core/localization/app_localizations.h"
#include "core/services/app/totp_clock_ticker.h"
#include "core/services/security/app_lifecycle.h"
#include "core/utils/totp_generator.h"
#include "features/totp/fullscreen/fullscreen_code_model.h"
#include "features/totp/fullscreen/totp_fullscreen_dialog.h"
#include "features/totp/scanner/qr_image_decoder.h"
#include "widgets/theme/app_theme.h"

#include "support/fake_timers.h"

#include <QLabel>
#include <QPushButton>
#include <QVariantAnimation>

using namespace Qt::Literals::StringLiterals;

namespace {

// Source of the expected texts; its locale is the one the base fixture installs on the window.
const AppLocalizations kEnCode(QLocale(QLocale::English, QLocale::UnitedStates));

// Equal arguments give equal records, so a test can open a dialog on one and compute the expected
// code from another.
TotpRecord record(int digits, int period = 30)
{
    return TotpRecord().copyWith({.id = 7,
                                  .name = u"alice@example.com"_s,
                                  .issuer = u"GitHub"_s,
                                  .secret = u"JBFHX9CSUMMI2IFV"_s,
                                  .digits = digits,
                                  .period = period});
}

// 10:00:00 UTC sits on a 30 s boundary; `secondsLeft` before the next one.
QDateTime secondsBeforeStep(int secondsLeft)
{
    // For example, 6 gives 10:00:24. The argument must not exceed 30, as negative seconds make an
    // invalid QTime.
    return QDateTime(QDate(2026, 5, 1), QTime(10, 0, 30 - secondsLeft), Qt::UTC);
}

// Opens dialogs wired to fake timers and collects what they copy. A dialog has the window as its
// parent but is owned by the returned pointer, so it goes at the end of the test's scope, before
// TearDown deletes the window. The timers passed in must outlive it, so tests declare them first.
class FullscreenCodeTest : public AddAccountWindowTest
{
protected:
    std::unique_ptr<TotpFullscreenDialog> open(const TotpRecord &r, bool qr, bool landscape, FakeTimers &timers)
    {
        TotpFullscreenDialog::Dependencies dependencies;
        dependencies.clock = timers.clock();
        dependencies.timers = timers.factory();
        dependencies.lifecycle = &lifecycle;
        // Takes the place of a clipboard write: the code is kept in copies and the task finishes
        // without waiting.
        dependencies.copySensitive = [this](QString code) -> QCoro::Task<> {
            copies.append(code);
            co_return;
        };
        auto dialog = std::make_unique<TotpFullscreenDialog>(r, qr, landscape, dependencies, window.get());
        // 660 by 560 is wider than high and 400 by 560 is the reverse, so the shape agrees with
        // the flag.
        dialog->resize(landscape ? 660 : 400, 560);
        // The qualified name picks QWidget's show whatever the dialog class declares under that
        // name. It returns at once, so the test goes on with the dialog open.
        dialog->QWidget::show();
        return dialog;
    }

    // Dialogs get this object's address, so it lives in the fixture and outlasts them.
    AppLifecycle lifecycle;
    QStringList copies;
};

} // namespace

// The rows at 6 and 5 seconds pin both sides of the red limit. At 10:00:29.999, one millisecond
// before the step, the count still reads 1, not 0. With a period of 60, 10:00:01 leaves 59.
TEST(CodeCountdown, CountsDownWholeSecondsAndTurnsRedAtFive)
{
    const struct
    {
        int period;
        QDateTime now;
        int secondsLeft;
        bool expiring;
    } cases[] = {
        {30, secondsBeforeStep(30), 30, false},
        {30, secondsBeforeStep(6), 6, false},
        {30, secondsBeforeStep(5), 5, true},
        {30, secondsBeforeStep(1).addMSecs(999), 1, true},
        {0, secondsBeforeStep(12), 12, false}, // a period of 0 counts over 30 s
        {60, QDateTime(QDate(2026, 5, 1), QTime(10, 0, 1), Qt::UTC), 59, false},
    };
    for (const auto &c : cases) {
        const CodeCountdown countdown = CodeCountdown::at(c.period, c.now);
        EXPECT_EQ(countdown.secondsLeft, c.secondsLeft) << c.now.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(countdown.expiring, c.expiring);
        EXPECT_GE(countdown.progress, 0.0);
        EXPECT_LE(countdown.progress, 1.0);
    }
    // The result carries the period that was really counted over, not the 0 passed in.
    EXPECT_EQ(CodeCountdown::at(0, secondsBeforeStep(12)).period, 30);
}

// Seven digits split as 1234 and 567, nine as 12345 and 6789. The boxes shrink from six digits to
// seven, keep that size for eight, and shrink again at nine. An empty code gives three dashes on
// each side in the six-digit size.
TEST(CodeDigitLayout, SplitsAfterHalfRoundedUpWithBoxesByLength)
{
    const struct
    {
        QString code;
        QString first;
        QString second;
        QSize box;
        int font;
    } cases[] = {
        {u"123456"_s, u"123"_s, u"456"_s, {42, 62}, 32},   {u"12345678"_s, u"1234"_s, u"5678"_s, {34, 52}, 26},
        {u"1234567"_s, u"1234"_s, u"567"_s, {34, 52}, 26}, {u"123456789"_s, u"12345"_s, u"6789"_s, {28, 44}, 20},
        {QString(), u"---"_s, u"---"_s, {42, 62}, 32},
    };
    for (const auto &c : cases) {
        const CodeDigitLayout layout = CodeDigitLayout::of(c.code);
        EXPECT_EQ(layout.first, c.first);
        EXPECT_EQ(layout.second, c.second);
        EXPECT_EQ(layout.box, c.box);
        EXPECT_EQ(layout.fontSize, c.font);
    }
}

TEST_F(FullscreenCodeTest, ShowsThreePlusThreeOrFourPlusFourBoxesAndTurnsRedAtFiveSeconds)
{
    for (const int digits : {6, 8}) {
        // A new clock for each length, so both rounds start at 10:00:24 with six seconds left.
        FakeTimers timers(secondsBeforeStep(6));
        auto dialog = open(record(digits), false, false, timers);
        auto *boxes = dialog->findChild<CodeDigitsView *>();
        ASSERT_NE(boxes, nullptr);
        const int half = digits / 2;
        EXPECT_EQ(boxes->digitLayout().first.size(), half);
        EXPECT_EQ(boxes->digitLayout().second.size(), half);
        EXPECT_EQ(boxes->digitLayout().box, digits == 6 ? QSize(42, 62) : QSize(34, 52));
        // The two halves joined must be the whole code, with no separator stored in either.
        EXPECT_EQ(boxes->digitLayout().first + boxes->digitLayout().second,
                  generateTotpCode(record(digits), timers.now()));

        auto *label = dialog->findChild<QLabel *>(u"fullscreen_countdown_label"_s);
        auto *seconds = dialog->findChild<QLabel *>(u"fullscreen_countdown_seconds"_s);
        EXPECT_EQ(label->text(), kEnCode.codeValid());
        EXPECT_EQ(seconds->text(), u"6s / 30s"_s);
        EXPECT_EQ(dialog->alertColour(), AppTheme::colors(AppTheme::isDark()).accent);

        // Now 10:00:25: five seconds left is the first value that counts as expiring.
        timers.advance(std::chrono::milliseconds(1000));
        EXPECT_EQ(label->text(), kEnCode.codeExpiringSoon());
        EXPECT_EQ(seconds->text(), u"5s / 30s"_s);
        EXPECT_EQ(dialog->alertColour(), QColor::fromRgba(TotpFullscreenDialog::kAlertRed));
        // name() yields the form #rrggbb in lower case, so the style sheet has to spell the red
        // that way.
        EXPECT_TRUE(label->styleSheet().contains(QColor::fromRgba(TotpFullscreenDialog::kAlertRed).name()));

        // Across the step the code changes and the countdown starts again.
        timers.advance(std::chrono::milliseconds(5000));
        EXPECT_EQ(seconds->text(), u"30s / 30s"_s);
        EXPECT_EQ(boxes->digitLayout().first + boxes->digitLayout().second,
                  generateTotpCode(record(digits), timers.now()));
    }
}

TEST_F(FullscreenCodeTest, CodeModeNeverShowsTheSecretsQrEvenInALandscapeWindow)
{
    FakeTimers timers(secondsBeforeStep(20));
    for (const bool landscape : {false, true}) {
        auto dialog = open(record(6), false, landscape, timers);
        // The QR test below finds its view under this same name, which is what gives the null
        // result here its meaning. Keep the two in step when renaming.
        EXPECT_EQ(dialog->findChild<QWidget *>(u"fullscreen_qr_code"_s), nullptr) << landscape;
        EXPECT_NE(dialog->findChild<CodeDigitsView *>(), nullptr);
        EXPECT_TRUE(dialog->ticker().isRunning());
    }
}

TEST_F(FullscreenCodeTest, QrModeShowsTheRecordsLinkAndNeverTicks)
{
    FakeTimers timers(secondsBeforeStep(20));
    const TotpRecord r = record(8, 60);
    auto dialog = open(r, true, false, timers);
    QWidget *qr = dialog->findChild<QWidget *>(u"fullscreen_qr_code"_s);
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(dialog->findChild<CodeDigitsView *>(), nullptr);
    EXPECT_EQ(dialog->findChild<QPushButton *>(u"btn_fullscreen_copy"_s), nullptr);
    EXPECT_NE(dialog->findChild<QPushButton *>(u"btn_fullscreen_qr_close"_s), nullptr);
    EXPECT_FALSE(dialog->ticker().isRunning());
    // Decodes the widget's drawn pixels, so this covers the drawing as well as the text that was
    // encoded.
    EXPECT_EQ(QrImageDecoder::decodeImage(qr->grab().toImage()), r.otpauthUrl());
}

// The second click comes at 1500 ms. At 3000 ms the first click's two seconds are over but only
// 1500 ms have passed since the second, so the button must still be green; at 3600 ms it is 2100
// ms and the state has ended. A timer not restarted by the second click would fail the middle
// check.
TEST_F(FullscreenCodeTest, CopyTurnsGreenForTwoSecondsAfterTheLastCopy)
{
    FakeTimers timers(secondsBeforeStep(20));
    auto dialog = open(record(6), false, false, timers);
    auto *copy = dialog->findChild<QPushButton *>(u"btn_fullscreen_copy"_s);
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_TRUE(dialog->justCopied());
    EXPECT_EQ(copy->text(), kEnCode.copied());
    timers.advance(std::chrono::milliseconds(1500));
    QTest::mouseClick(copy, Qt::LeftButton);
    timers.advance(std::chrono::milliseconds(1500));
    EXPECT_TRUE(dialog->justCopied());
    timers.advance(std::chrono::milliseconds(600));
    EXPECT_FALSE(dialog->justCopied());
    EXPECT_EQ(copy->text(), kEnCode.copyCode());
    QCoreApplication::processEvents();
    ASSERT_EQ(copies.size(), 2);
    // The first click came before the clock moved, so the code expected is that of the opening
    // moment.
    EXPECT_EQ(copies[0], generateTotpCode(record(6), secondsBeforeStep(20)));
}

// The copy button's label changes at once; its colour runs from the primary
// colour to green over 250 ms and its icon cross-fades in the first 200 ms,
// both ways.
TEST_F(FullscreenCodeTest, CopyButtonColourAndIconFollowTheirAnimation)
{
    FakeTimers timers(secondsBeforeStep(20));
    auto dialog = open(record(6), false, false, timers);
    auto *copy = dialog->findChild<QPushButton *>(u"btn_fullscreen_copy"_s);
    ASSERT_NE(copy, nullptr);
    // Found by type alone: another QVariantAnimation under the button could be picked up instead.
    auto *animation = copy->findChild<QVariantAnimation *>();
    ASSERT_NE(animation, nullptr);
    // The times set further down are written out for this length, so a new value for the constant
    // means changing them too.
    EXPECT_EQ(animation->duration(), TotpFullscreenDialog::kCopyColourMs);
    const QColor primary = AppTheme::colors(AppTheme::isDark()).accent;
    const QColor green = QColor::fromRgba(TotpFullscreenDialog::kCopiedGreen);
    // The background the button's style sheet asks for; none: the theme's.
    const auto background = [copy]() -> QColor {
        const QString sheet = copy->styleSheet();
        const qsizetype at = sheet.indexOf(u"background: "_s);
        // The searched text is 12 characters long and the 7 after it are the #rrggbb colour.
        return at < 0 ? QColor() : QColor(sheet.mid(at + 12, 7));
    };
    const auto iconImage = [copy] { return copy->icon().pixmap(QSize(18, 18)).toImage(); };
    // Taken before the click, as the reference for the plain look.
    const QImage plainIcon = iconImage();

    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(copy->text(), kEnCode.copied());
    // Paused so that real time cannot move it between setting a time and reading the button.
    animation->pause();
    const struct
    {
        int ms;
        double colour; // share of green
    } steps[] = {{0, 0.0}, {125, 0.5}, {250, 1.0}};
    for (const auto &step : steps) {
        animation->setCurrentTime(step.ms);
        // Each channel is mixed in a straight line, so an easing curve that is not at one half
        // after 125 ms would fail. At time 0 no background is expected at all, rather than the
        // primary colour written out.
        const QColor expected =
            step.colour == 0.0
                ? QColor()
                : QColor::fromRgbF(float(primary.redF() + (green.redF() - primary.redF()) * step.colour),
                                   float(primary.greenF() + (green.greenF() - primary.greenF()) * step.colour),
                                   float(primary.blueF() + (green.blueF() - primary.blueF()) * step.colour));
        const QColor shown = background();
        if (!expected.isValid()) {
            EXPECT_FALSE(shown.isValid()) << step.ms;
            continue;
        }
        ASSERT_TRUE(shown.isValid()) << step.ms;
        // The margin of 2 allows for rounding to whole channel values.
        EXPECT_NEAR(shown.red(), expected.red(), 2) << step.ms;
        EXPECT_NEAR(shown.green(), expected.green(), 2) << step.ms;
        EXPECT_NEAR(shown.blue(), expected.blue(), 2) << step.ms;
    }
    // At 200 ms the icon is the check mark alone: the same as at the end.
    animation->setCurrentTime(200);
    const QImage at200 = iconImage();
    // Goes back from 200 to 100, so the icon has to follow the animation's time in either
    // direction.
    animation->setCurrentTime(100);
    const QImage at100 = iconImage();
    animation->setCurrentTime(250);
    EXPECT_EQ(iconImage(), at200);
    EXPECT_NE(iconImage(), plainIcon);
    EXPECT_NE(at100, plainIcon);
    EXPECT_NE(at100, at200) << "half way the two icons are blended";

    // After 2 s the way back: the label at once, the colour over 250 ms.
    animation->stop();
    // The fake clock has stood still since the click, so this one step covers the whole copied
    // period.
    timers.advance(std::chrono::milliseconds(TotpFullscreenDialog::kCopiedMs));
    EXPECT_EQ(copy->text(), kEnCode.copyCode());
    // The return must have been started by the timer, since the animation was stopped just before.
    ASSERT_EQ(animation->state(), QAbstractAnimation::Running);
    animation->pause();
    // The way back also counts up from 0: 250 is its plain end. Running the first animation
    // backwards would put green there and fail the checks below.
    animation->setCurrentTime(125);
    EXPECT_TRUE(background().isValid()) << "still on its way back";
    animation->setCurrentTime(250);
    EXPECT_FALSE(background().isValid()) << "the theme's own look again";
    EXPECT_EQ(iconImage(), plainIcon);
}
