// The head row the dialogs and sheets share: its close button closes the
// overlay without a result, in each overlay that uses it.

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations_delegate.h"
#include "features/import/batch_import_preview_sheet.h"
#include "features/import/migration_guide_dialog.h"
#include "widgets/overlay/overlay_header.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/privacy/legal_document_dialog.h"

#include "support/async.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The window is a direct member, so it outlives TearDown(). Overlays that a test closed are
// therefore deleted by the posted-event flush there while their window still exists.
class OverlayHeaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Pins the system locale, so that the English texts expected below do not depend on the
        // machine. TearDown() hands back an empty provider.
        AppLocaleState::setSystemLocaleProvider([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
        window.resize(960, 680);
        AppLocalizationsDelegate::install(&window, QLocale(QLocale::English));
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override
    {
        AppLocaleState::setSystemLocaleProvider({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QWidget window;
};

// Wraps the sheet's result in a plain task, so that it fits Case::open. The check for "no result"
// has to sit here, because the caller sees just a finished task.
QCoro::Task<> openPreview(QWidget *context)
{
    QList<TotpRecord> candidates{TotpRecord().copyWith({.name = u"alice"_s, .secret = u"JBFHX9CSUMMI2IFV"_s})};
    QList<TotpRecord> existing;
    QString source = u"Aegis"_s;
    QCoro::Task<std::optional<BatchImportConfig>> showing =
        BatchImportPreviewSheet::show(context, std::move(existing), std::move(candidates), std::move(source));
    const std::optional<BatchImportConfig> config = co_await showing;
    EXPECT_FALSE(config.has_value());
}

TEST_F(OverlayHeaderTest, TheCloseButtonClosesEachOverlayWithoutAResult)
{
    struct Case
    {
        const char *closeName;
        // Null means that the title is not compared.
        const char *title;
        std::function<QCoro::Task<>(QWidget *)> open;
    };
    const Case cases[] = {
        {"btn_batch_import_close", "Batch Import 2FA Accounts", openPreview},
        {"btn_migration_guide_close", nullptr, [](QWidget *context) { return MigrationGuideDialog::show(context); }},
        {"legal_dialog_close", nullptr,
         [](QWidget *context) { return LegalDocumentDialog::show(context, LegalDocumentDialog::Kind::privacyPolicy); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.closeName);
        // The coroutine runs at once up to its first suspension, so the overlay can appear while
        // the test goes on. The task is kept to be finished after the click.
        QCoro::Task<> task = c.open(&window);
        QPushButton *close = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            close = window.findChild<QPushButton *>(QString::fromLatin1(c.closeName));
            return close && close->isVisible();
        }));
        EXPECT_EQ(close->accessibleName(), u"Close"_s);
        auto *header = qobject_cast<OverlayHeader *>(close->parentWidget());
        ASSERT_NE(header, nullptr);
        if (c.title) {
            EXPECT_EQ(header->titleLabel()->text(), QString::fromUtf8(c.title));
        }
        QTest::mouseClick(close, Qt::LeftButton);
        // Waits until show() has completed. For the import preview this is also the point by which
        // the expectation in openPreview() has run.
        runSync(std::move(task));
        // Deletes the closed overlay now, so that topOf() and the next case's search by name do
        // not meet it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(OverlayEntry::topOf(&window), nullptr);
    }
}

} // namespace
