/*
 * Drives the import preview sheet in a real window with simulated clicks, keys and wheel turns,
 * and checks its filter chips, its selection, the merge choice and its layout at phone width. Each
 * test opens the sheet through the fixture's open(), which returns the unfinished task and stores
 * the sheet pointer, and then works on widgets found by object name. The sheet is closed before
 * the task is run to its result, because the task completes only on closing: confirming yields a
 * config, cancel or Escape an empty optional.
 */
#include "core/localization/app_localizations_delegate.h"
#include "features/import/batch_import_preview_sheet.h"
#include "features/import/choice_card.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include "support/async.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace Qt::Literals::StringLiterals;

namespace {

TotpRecord totp(const QString &issuer, const QString &name, const QString &secret)
{
    return TotpRecord().copyWith({.name = name, .issuer = issuer, .secret = secret});
}

// Has neither issuer nor secret, so the sheet files it under the note chip and not under the TOTP
// one.
TotpRecord note(const QString &name)
{
    return TotpRecord().copyWith({.name = name, .notes = u"text"_s});
}

// The app's theme (it sets the font sizes the sheet measures with) for one
// test; the plain application look comes back afterwards.
class AppThemeScope
{
public:
    AppThemeScope() { AppTheme::apply(qApp, AppThemeMode::light); }
    ~AppThemeScope()
    {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
        QApplication::setFont(m_font);
    }

private:
    // The member initializer runs before the constructor body, so this holds the font from before
    // the theme was applied. Setting it in the body after apply() would save the themed font
    // instead.
    QFont m_font = QApplication::font();
};

class BatchImportPreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(960, 680);
        AppLocalizationsDelegate::install(&window, QLocale(QLocale::English));
        window.show();
        QApplication::setActiveWindow(&window);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test sends input to
        // a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override
    {
        AppToast::hide();
        // Widgets released with deleteLater() go only when their DeferredDelete event is
        // delivered. No event loop runs at this point, so the events are flushed by hand while the
        // window still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens the preview; the task completes when it closes.
    QCoro::Task<std::optional<BatchImportConfig>> open(QList<TotpRecord> candidates, QList<TotpRecord> existing = {},
                                                       QList<ImportSkip> skipped = {})
    {
        // show() takes the existing records before the candidates, the reverse of open(). A QCoro
        // task starts running when it is called, so the sheet can appear although nobody has
        // awaited the task yet.
        auto task = BatchImportPreviewSheet::show(&window, std::move(existing), std::move(candidates),
                                                  u"Aegis Authenticator"_s, std::move(skipped));
        // The callers check that it showed (sheet stays null otherwise).
        if (QTest::qWaitFor([this] { return window.findChild<BatchImportPreviewSheet *>() != nullptr; }, 5000))
            sheet = window.findChild<BatchImportPreviewSheet *>();
        return task;
    }

    // The sheet's opening animation has ended: sizes and places are final.
    bool opened()
    {
        return QTest::qWaitFor(
            [this] {
                // Looked up again on each poll; a missing entry counts as not yet opened, so the
                // wait goes on until the timeout.
                OverlayEntry *entry = OverlayEntry::of(sheet);
                return entry && entry->progress() >= 1.0;
            },
            5000);
    }

    // Gives null when either the name or the type does not match. The tests use that to prove that
    // a chip or label is absent.
    template <typename T = QPushButton> T *find(const QString &name) const { return window.findChild<T *>(name); }

    QWidget window;
    // Not owned, and no longer valid once the sheet has closed and been deleted; the next open()
    // sets it again.
    BatchImportPreviewSheet *sheet = nullptr;
};

TEST_F(BatchImportPreviewTest, ChipsFilterTheListAndSelectAllActsOnTheFilter)
{
    auto task = open({totp(u"GitHub"_s, u"a"_s, u"JBSWY3DPEHPK3PXP"_s), note(u"Safe"_s),
                      totp(u"Google"_s, u"b"_s, u"GEZDGNBVGY3TQOJQ"_s)});
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(find(u"chip_import_filter_all"_s), nullptr);
    EXPECT_NE(find(u"chip_import_filter_totp"_s), nullptr);
    EXPECT_NE(find(u"chip_import_filter_note"_s), nullptr);
    // A chip exists only for a kind among the candidates, and none of these three is a password.
    EXPECT_EQ(find(u"chip_import_filter_password"_s), nullptr);
    EXPECT_EQ(find(u"chip_import_filter_all"_s)->text(), u"All (3)"_s);

    QTest::mouseClick(find(u"chip_import_filter_totp"_s), Qt::LeftButton);
    EXPECT_EQ(sheet->listView()->model()->rowCount(), 2);
    QPushButton *selectAll = find(u"btn_import_select_all"_s);
    EXPECT_EQ(selectAll->text(), u"Deselect All"_s);
    // Everything starts selected. This clears the two TOTP rows in the filter and leaves the
    // hidden note alone, hence 1 of 3 below.
    QTest::mouseClick(selectAll, Qt::LeftButton);
    EXPECT_EQ(selectAll->text(), u"Select All"_s);
    EXPECT_EQ(find<QLabel>(u"batch_import_selected_count"_s)->text(),
              AppLocalizations(QLocale(QLocale::English)).selectedItemsCount(1, 3));
    EXPECT_EQ(find(u"btn_import_confirm"_s)->text(), u"Confirm Import (1 item)"_s);

    // Tapping a tile flips it; the count follows.
    QTest::mouseClick(find(u"chip_import_filter_all"_s), Qt::LeftButton);
    // Measured after switching back to all, where row 1 is candidate 1, the note. It is the only
    // one still selected, so the click brings the count to 0.
    const QRect first = sheet->listView()->visualRect(sheet->listView()->model()->index(1, 0));
    QTest::mouseClick(sheet->listView()->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_FALSE(sheet->selection().isSelected(1));
    EXPECT_FALSE(find(u"btn_import_confirm"_s)->isEnabled());
    EXPECT_EQ(find(u"btn_import_confirm"_s)->text(), u"Confirm Import (0 items)"_s);

    QTest::mouseClick(find(u"btn_import_cancel"_s), Qt::LeftButton);
    EXPECT_FALSE(runSync(std::move(task)).has_value());
}

TEST_F(BatchImportPreviewTest, OneKindShowsNoChipsAndOverwriteGivesMergeFalse)
{
    const QList<TotpRecord> existing{totp(u"GitHub"_s, u"a"_s, u"JBSWY3DPEHPK3PXP"_s)};
    // The first secret is the existing one written with spaces; it must still be flagged as a
    // duplicate.
    auto task =
        open({totp(u"GitHub"_s, u"a"_s, u"JBSW Y3DP EHPK 3PXP"_s), totp(u"Google"_s, u"b"_s, u"GEZDGNBV"_s)}, existing);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(find(u"chip_import_filter_all"_s), nullptr);
    EXPECT_TRUE(sheet->selection().isDuplicate(0));
    EXPECT_FALSE(sheet->selection().isDuplicate(1));
    EXPECT_EQ(find<QLabel>(u"batch_import_skipped"_s), nullptr);

    // Looked up by the base class because the default QPushButton need not match; the layout test
    // finds the same name as a ChoiceCard.
    QTest::mouseClick(find<QAbstractButton>(u"btn_import_strategy_overwrite"_s), Qt::LeftButton);
    QTest::mouseClick(find(u"btn_import_confirm"_s), Qt::LeftButton);
    const std::optional<BatchImportConfig> config = runSync(std::move(task));
    ASSERT_TRUE(config.has_value());
    EXPECT_FALSE(config->merge);
    // The duplicate stays selected: the import decides what to do with it.
    ASSERT_EQ(config->records.size(), 2);
    EXPECT_EQ(config->records[0].issuer(), u"GitHub"_s);
}

TEST_F(BatchImportPreviewTest, SkippedEntriesAreToldAndSpaceTogglesTheCurrentTile)
{
    auto task = open({totp(u"GitHub"_s, u"a"_s, u"JBSWY3DPEHPK3PXP"_s)}, {}, {ImportSkip{ImportSkipReason::hotp, 2}});
    ASSERT_NE(sheet, nullptr);
    auto *skipped = find<QLabel>(u"batch_import_skipped"_s);
    ASSERT_NE(skipped, nullptr);
    EXPECT_TRUE(skipped->text().startsWith(u"2 entries skipped: "_s)) << skipped->text().toStdString();

    QListView *list = sheet->listView();
    // The key press acts on the list's current index, so both focus and index are set first.
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(sheet->selection().selectedCount(), 0);
    // Nothing selected: confirm warns and stays open.
    sheet->submit();
    // submit() was called directly because the confirm button is disabled when nothing is
    // selected.
    ASSERT_NE(AppToast::current(), nullptr);
    EXPECT_NE(window.findChild<BatchImportPreviewSheet *>(), nullptr);
    // Selects the entry again, so the empty result after Escape comes from cancelling and not from
    // an empty selection.
    QTest::keyClick(list, Qt::Key_Space);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(runSync(std::move(task)).has_value());
}

// A phone-sized window: the sheet rises from the bottom and its content needs
// more than the window gives. The strategy cards keep the height their
// wrapped texts need in both languages; the candidate list gives way.
TEST_F(BatchImportPreviewTest, StrategyCardsKeepTheirTextHeightInANarrowWindow)
{
    // Must precede open(), so that the sheet is measured with the app's fonts.
    const AppThemeScope theme;
    window.resize(440, 700);
    for (const QLocale::Language language : {QLocale::English, QLocale::Chinese}) {
        SCOPED_TRACE(language == QLocale::English ? "English" : "Chinese");
        AppLocalizationsDelegate::install(&window, QLocale(language));
        auto task =
            open({totp(u"GitHub"_s, u"a"_s, u"JBSWY3DPEHPK3PXP"_s), note(u"Safe"_s),
                  totp(u"Google"_s, u"b"_s, u"GEZDGNBVGY3TQOJQ"_s)},
                 {}, {ImportSkip{ImportSkipReason::hotp, 2}, ImportSkip{ImportSkipReason::unsupportedAlgorithm, 1}});
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(opened());
        for (const QString &name : {u"btn_import_strategy_merge"_s, u"btn_import_strategy_overwrite"_s}) {
            SCOPED_TRACE(name.toStdString());
            auto *card = find<ChoiceCard>(name);
            ASSERT_NE(card, nullptr);
            // Wrapped text needs more height as the card gets narrower; anything below
            // heightForWidth() would cut it off.
            EXPECT_GE(card->height(), card->heightForWidth(card->width()));
        }
        QListView *list = sheet->listView();
        EXPECT_GE(list->height(), list->minimumHeight());
        // Maps the sheet's bottom edge into window coordinates; it may not pass 700, the window
        // height.
        EXPECT_LE(sheet->mapTo(&window, QPoint(0, sheet->height())).y(), window.height());
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_FALSE(runSync(std::move(task)).has_value());
        // Deletes the closed sheet before the next language, or findChild() in open() could return
        // the old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

TEST_F(BatchImportPreviewTest, EveryFilterChipCanBeScrolledWhollyIntoViewInANarrowWindow)
{
    const AppThemeScope theme;
    window.resize(440, 700);
    AppLocalizationsDelegate::install(&window, QLocale(QLocale::Chinese));
    // Has a password but no TOTP secret, which adds the password chip; with four chips the strip
    // is wider than the window.
    const TotpRecord login = TotpRecord().copyWith({.name = u"shop"_s, .issuer = u"Shop"_s, .password = u"pw"_s});
    auto task = open({totp(u"GitHub"_s, u"a"_s, u"JBSWY3DPEHPK3PXP"_s), login, note(u"Safe"_s)});
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(opened());
    auto *strip = find<QScrollArea>(u"batch_import_filters"_s);
    ASSERT_NE(strip, nullptr);
    QWidget *viewport = strip->viewport();
    // The chips pass the edge: the strip fades out there, into the sheet.
    ASSERT_GT(strip->horizontalScrollBar()->maximum(), 0);
    const QColor surface = AppTheme::colors(AppTheme::isDark()).surface;
    // Samples one pixel at mid-height and adds up the three channel differences. Against a white
    // surface, 250,248,247 gives 5+7+8=20 and counts as faded, while 250,245,245 gives 25 and does
    // not.
    const auto nearSurface = [&](int x) {
        const QColor seen = strip->grab().toImage().pixelColor(x, strip->height() / 2);
        return std::abs(seen.red() - surface.red()) + std::abs(seen.green() - surface.green()) +
                   std::abs(seen.blue() - surface.blue()) <=
               24;
    };
    EXPECT_TRUE(nearSurface(strip->width() - 1)) << "faded at the right edge";
    EXPECT_FALSE(nearSurface(0)) << "the first chip starts unfaded";
    for (const char *filter : {"all", "totp", "password", "note"}) {
        const QString name = u"chip_import_filter_"_s + QString::fromLatin1(filter);
        auto *chip = find(name);
        ASSERT_NE(chip, nullptr) << filter;
        // A lambda, because each scroll moves the chip and its place in the viewport must be
        // computed afresh.
        const auto shown = [&] { return QRect(chip->mapTo(viewport, QPoint()), chip->size()); };
        // The cap of 20 turns lets a strip that does not scroll fail the check below instead of
        // looping forever.
        for (int notch = 0; notch < 20 && !viewport->rect().contains(shown()); ++notch) {
            const QPoint at = viewport->rect().center();
            // 120 is one wheel notch in Qt. A chip starting at -30 lies off the left edge and gets
            // +120 to scroll back; one cut off on the right gets -120.
            const int turn = shown().left() < 0 ? 120 : -120;
            // The turn is vertical, as from an ordinary mouse wheel, so the strip has to turn it
            // into sideways movement.
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, turn), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewport, &wheel);
        }
        EXPECT_TRUE(viewport->rect().contains(shown())) << filter;
        QTest::mouseClick(chip, Qt::LeftButton);
        EXPECT_TRUE(chip->isChecked()) << filter;
    }
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(runSync(std::move(task)).has_value());
    // Flushed here so that the sheet is gone before the theme scope ends and resets the
    // application's look.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
