/*
 * Tests the rescue prompt through real clicks on a shown window, with storage in a temporary
 * directory and a demo session whose rescue source the test controls. A test fills `copy`, opens
 * the prompt as a pending task, clicks a button and then runs the task to its end. The checks that
 * follow look at the toast, the session's records and the stored dismissal flag. The fixture's
 * `copy` and `duringRestore` are read when the source is asked, so they must be set before the
 * restore click.
 */
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "features/backup/rescue_backup_prompt_dialog.h"
#include "features/session/session_controller.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"

#include "gui/toast_text.h"
#include "support/async.h"
#include "support/demo_session.h"
#include "support/session_idle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

class RescuePromptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The expected button and toast texts are English, so the machine's own locale must not
        // leak in.
        AppLocaleState::setSystemLocaleProvider([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(AppStorageEnvironment::at(dir.path())));
        DemoSession::Options options;
        options.offline = false;
        // Nothing at the start (so the vault is empty), the copy's records afterwards.
        options.rescueRecords = [this]() -> QCoro::Task<std::optional<QList<TotpRecord>>> {
            // Runs before the copy is handed over, so a test can change the widgets in the middle
            // of a restore. It is empty at session start, when this source may already be asked.
            if (duringRestore) duringRestore();
            const std::optional<QList<TotpRecord>> records = copy;
            co_return records;
        };
        session = std::make_unique<DemoSession>(options);
        window.resize(960, 680);
        AppLocalizationsDelegate::install(&window, QLocale(QLocale::English));
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override
    {
        AppToast::hide();
        // The session is null if SetUp stopped at its first assertion. Otherwise its work must
        // finish before it is destroyed, and it must be gone before storage is reset.
        if (session) waitUntilIdle(session->controller());
        session.reset();
        AppStorage::resetForTesting();
        AppLocaleState::setSystemLocaleProvider({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Polls because the prompt may appear only after further event handling. It yields null when
    // no such button turns up, so callers assert before clicking.
    QPushButton *button(const QString &name)
    {
        QPushButton *found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = window.findChild<QPushButton *>(name)) && found->isVisible(); });
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    bool dismissedStored() const
    {
        return AppStorage::instance().getBoolSync(QString(StorageKeys::hasDismissedRescuePromptV2)).value_or(false);
    }

    QTemporaryDir dir;
    QWidget window;
    std::unique_ptr<DemoSession> session;
    // No value means there is no copy at all, while an empty list is a copy without records.
    std::optional<QList<TotpRecord>> copy;
    std::function<void()> duringRestore;
};

TEST_F(RescuePromptTest, OnlyItsButtonsCloseIt)
{
    auto task = RescueBackupPromptDialog::show(&window, session->controller());
    QPushButton *notNow = button(u"btn_rescue_prompt_not_now"_s);
    ASSERT_NE(notNow, nullptr);
    EXPECT_EQ(notNow->text(), u"Not Now"_s);
    // A click beside it and Escape leave it open.
    OverlayEntry *entry = OverlayEntry::topOf(OverlayLayer::hostFor(&window));
    ASSERT_NE(entry, nullptr);
    // The entry's top left corner, away from the prompt's buttons.
    QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(entry, Qt::Key_Escape);
    // Whatever they set off is queued by now; a close would start at once.
    QCoreApplication::processEvents();
    EXPECT_FALSE(entry->isClosing());
    EXPECT_NE(window.findChild<QWidget *>(u"rescue_backup_prompt_dialog"_s), nullptr);
    EXPECT_FALSE(task.isReady());

    QTest::mouseClick(notNow, Qt::LeftButton);
    runSync(std::move(task));
    // Declining is remembered in storage and restores nothing.
    EXPECT_TRUE(dismissedStored());
    EXPECT_TRUE(session->controller().records().isEmpty());
}

TEST_F(RescuePromptTest, RestoreReportsWhatItFound)
{
    struct Case
    {
        const char *what;
        std::optional<QList<TotpRecord>> copy;
        QString toast;
        int records;
    };
    const Case cases[] = {
        {"no copy and no picked file", std::nullopt, u"No backup file selected or valid data found"_s, 0},
        {"an empty copy", QList<TotpRecord>{}, u"No backup file selected or valid data found"_s, 0},
        {"a copy with a record", QList<TotpRecord>{DemoSession::sampleRecords().first().copyWith({.id = 41})},
         u"🎉 Successfully restored offline vault!"_s, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases expect the same text, so a toast left from one could satisfy the
        // next.
        AppToast::hide();
        copy = c.copy;
        auto task = RescueBackupPromptDialog::show(&window, session->controller());
        QPushButton *restore = button(u"btn_rescue_prompt_restore"_s);
        ASSERT_NE(restore, nullptr);
        QTest::mouseClick(restore, Qt::LeftButton);
        runSync(std::move(task));
        EXPECT_EQ(currentToastText(), c.toast);
        // The session carries over between cases, so the one that adds a record has to follow
        // those expecting 0.
        EXPECT_EQ(session->controller().records().size(), c.records);
        EXPECT_FALSE(dismissedStored());
        // Flushes widgets awaiting deletion, so the next lookup by name can't find the closed
        // prompt's button.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(session->controller().hasEnteredOfflineMode());
}

TEST_F(RescuePromptTest, NoToastOnceTheOpeningViewIsGone)
{
    auto *page = new QWidget(&window);
    page->resize(window.size());
    page->show();
    copy = QList<TotpRecord>{DemoSession::sampleRecords().first().copyWith({.id = 42})};
    auto task = RescueBackupPromptDialog::show(page, session->controller());
    QPushButton *restore = button(u"btn_rescue_prompt_restore"_s);
    ASSERT_NE(restore, nullptr);
    // The page goes away while the restore runs.
    QPointer<QWidget> doomed(page);
    // The guarded pointer turns null once the page is deleted, so a second call would delete
    // nothing.
    duringRestore = [doomed] { delete doomed.data(); };
    QTest::mouseClick(restore, Qt::LeftButton);
    runSync(std::move(task));
    // Proves the hook ran; without it, a missing toast would say nothing about the lost page.
    EXPECT_TRUE(doomed.isNull());
    // Losing the page silences the toast but doesn't undo the restore.
    EXPECT_EQ(session->controller().records().size(), 1);
    EXPECT_EQ(AppToast::current(), nullptr);
}

} // namespace
