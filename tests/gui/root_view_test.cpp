#include "app/app_entry.h"
#include "app/controller_app_session.h"
#include "app/orvane_totp_app.h"
#include "core/api/api_client.h"
#include "core/api/api_failure.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/localization/legal_documents.h"
#include "core/localization/startup_texts.h"
#include "core/localization/store_restore_texts.h"
#include "core/services/crypto/device_secret_wrapper.h"
#include "core/services/crypto/local_device_key_service.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/security/app_lifecycle.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/services/storage/unavailable_storage_backend.h"
#include "core/utils/platform_utils.h"
#include "widgets/app_icons.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/privacy/legal_document_dialog.h"
#include "widgets/privacy_blur_wrapper.h"
#include "widgets/theme/app_theme.h"

#include "core/keys/wrapping_host.h"
#include "support/async.h"
#include "support/demo_session.h"
#include "support/wait_until.h"
#include "toast_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <QCoroSignal>

using namespace Qt::Literals::StringLiterals;

TEST(RootView, BuildsUnderTheOffscreenPlatform)
{
    AppStorage::resetForTesting();
    QWidget window;
    QWidget *root = createAppRootView(&window);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->objectName(), QStringLiteral("app_root"));
    AppStorage::resetForTesting();
}

namespace {

// A session whose bootstrap the test finishes (or fails) by hand.
class FakeSession : public AppSession
{
public:
    QCoro::Task<> bootstrap() override
    {
        ++bootstraps;
        if (holdBootstrap) {
            QTimer *release = &m_release;
            co_await TimerFired{release};
        }
        if (checksPreparedStorage) throwIfPreparedStorageFailed();
        if (failureText) throw BootstrapFailure(failureText, restore);
        if (!failure.isEmpty()) throw BootstrapFailure(failure, restore);
    }
    Screen firstScreen() const override { return screen; }
    QWidget *createScreen(Screen s, QWidget *parent) override
    {
        auto *page = new QWidget(parent);
        page->setObjectName(s == Screen::home ? u"fake_home"_s : u"fake_sign_in"_s);
        return page;
    }
    void finishBootstrap()
    {
        m_release.setSingleShot(true);
        m_release.start(0);
    }
    void notify() { emit changed(); }

    int bootstraps = 0;
    bool holdBootstrap = false;
    // Fails as the app's session does when prepareApp could not open the store.
    bool checksPreparedStorage = false;
    QString failure;
    // A cause in the words of the failure page's texts (wins over `failure`).
    BootstrapFailure::CauseText failureText;
    BootstrapFailure::Restore restore;
    Screen screen = Screen::home;

private:
    QTimer m_release;
};

// A root view over a real store in a temporary folder; "restarting" opens the
// same folder again, as the next start of the program would.
class RootViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppLocaleState::setSystemLocaleProvider([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
        openStore();
    }

    void TearDown() override
    {
        window.reset();
        AppStorage::resetForTesting();
        PlatformUtils::resetHooks();
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
        AppLocaleState::setSystemLocaleProvider({});
    }

    void openStore()
    {
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(AppStorageEnvironment::at(dir.path())));
    }

    // Builds the window; returns the fake session it runs. `configure` sets
    // the session up before it boots.
    FakeSession *start(bool holdBootstrap = false, const std::function<void(FakeSession &)> &configure = {})
    {
        window = std::make_unique<QWidget>();
        window->resize(960, 680);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto session = std::make_unique<FakeSession>();
        session->holdBootstrap = holdBootstrap;
        if (configure) configure(*session);
        FakeSession *raw = session.get();
        OrvaneTotpApp::Dependencies deps;
        deps.lifecycle = &lifecycle;
        deps.appliesTheme = false;
        root = new OrvaneTotpApp(std::move(session), window.get(), deps);
        layout->addWidget(root);
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return raw;
    }

    void restart()
    {
        window.reset();
        root = nullptr;
        openStore();
    }

    // Views closed or replaced are deleted later; let that happen so that a
    // search finds only the live ones.
    static void flushDeletes()
    {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template <typename T = QWidget> T *find(const QString &name) const { return window->findChild<T *>(name); }
    bool gateShown() const
    {
        const QWidget *gate = find(u"privacy_gate_page"_s);
        return gate && gate->isVisible();
    }

    QTemporaryDir dir;
    AppLifecycle lifecycle;
    std::unique_ptr<QWidget> window;
    OrvaneTotpApp *root = nullptr;
};

} // namespace

TEST_F(RootViewTest, AFreshProfileShowsOnlyTheGateAndAgreeingProceedsForGood)
{
    FakeSession *session = start();
    EXPECT_TRUE(gateShown());
    EXPECT_EQ(session->bootstraps, 0);
    auto *agree = find<QPushButton>(u"btn_agree_privacy"_s);
    ASSERT_NE(agree, nullptr);
    EXPECT_EQ(agree->accessibleName(), u"Agree & Continue"_s);
    // Shown as written, not with "&" taken as a mnemonic marker.
    EXPECT_EQ(agree->text(), u"Agree && Continue"_s);

    QTest::mouseClick(agree, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(u"fake_home"_s) != nullptr; }, 2000));
    EXPECT_EQ(session->bootstraps, 1);
    EXPECT_EQ(AppStorage::instance().getStringSync(StorageKeys::privacyAgreementAccepted), u"2.0.0"_s);

    restart();
    session = start();
    EXPECT_FALSE(gateShown());
    EXPECT_EQ(find(u"privacy_gate_page"_s), nullptr);
    EXPECT_EQ(session->bootstraps, 1); // started by the root's own initialisation
    EXPECT_NE(find(u"fake_home"_s), nullptr);
}

TEST_F(RootViewTest, OnlyTheExactStoredVersionPassesTheGate)
{
    const struct
    {
        std::optional<QString> stored;
        bool gate;
    } cases[] = {{std::nullopt, true}, {u"1.0.0"_s, true}, {u"2.0"_s, true},
                 {u"2.0.0 "_s, true},  {u"3.0.0"_s, true}, {u"2.0.0"_s, false}};
    for (const auto &c : cases) {
        if (c.stored) {
            AppStorage::instance().setStringSync(StorageKeys::privacyAgreementAccepted, *c.stored);
        } else {
            AppStorage::instance().removeSync(StorageKeys::privacyAgreementAccepted);
        }
        restart();
        FakeSession *session = start();
        EXPECT_EQ(gateShown(), c.gate) << c.stored.value_or(u"(none)"_s).toStdString();
        EXPECT_EQ(session->bootstraps, c.gate ? 0 : 1);
    }
}

TEST_F(RootViewTest, AgreeingTwiceStartsTheBootstrapOnce)
{
    FakeSession *session = start(/*holdBootstrap=*/true);
    auto *agree = find<QPushButton>(u"btn_agree_privacy"_s);
    // Two quick clicks before anything is repainted.
    QTest::mouseClick(agree, Qt::LeftButton);
    QTest::mouseClick(agree, Qt::LeftButton);
    // And the acceptance handler once more, as the reminder's agree would.
    root->state()->onAgreed();
    QApplication::processEvents();
    EXPECT_EQ(session->bootstraps, 1);
    EXPECT_EQ(root->state()->bootstrapStarts(), 1);

    // The splash shows until the bootstrap completes.
    ASSERT_NE(find(u"splash_page"_s), nullptr);
    EXPECT_TRUE(find(u"splash_page"_s)->isVisible());
    session->finishBootstrap();
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(u"fake_home"_s) != nullptr; }, 2000));
    EXPECT_EQ(session->bootstraps, 1);
}

TEST_F(RootViewTest, AnAgreementThatCannotBeSavedSaysSoAndKeepsTheGate)
{
    FakeSession *session = start();
    ASSERT_TRUE(gateShown());
    // The disk refuses every write from here on.
    AppStorage::resetForTesting(std::make_unique<UnavailableStorageBackend>(u"disk gone"_s));
    QTest::mouseClick(find<QPushButton>(u"btn_agree_privacy"_s), Qt::LeftButton);
    ASSERT_EVENTUALLY_EQ_WITHIN(currentToastText(), u"Your agreement could not be saved. Please try again."_s, 5000);
    EXPECT_TRUE(gateShown());
    EXPECT_EQ(session->bootstraps, 0);
    AppToast::hide();
}

TEST_F(RootViewTest, DisagreeThenExitQuitsWithZeroAndTheNextStartShowsTheGate)
{
    std::optional<int> exitCode;
    PlatformUtils::Hooks hooks;
    hooks.exitProcess = [&exitCode](int code) { exitCode = code; };
    PlatformUtils::setHooks(hooks);

    FakeSession *session = start();
    QTest::mouseClick(find<QPushButton>(u"btn_disagree_privacy"_s), Qt::LeftButton);
    auto *reminder = find(u"privacy_refuse_reminder"_s);
    ASSERT_NE(reminder, nullptr);
    EXPECT_EQ(find<QLabel>(u"privacy_refuse_warning"_s)->text().left(20), u"2FA keys are highly "_s);

    // A tap outside the reminder leaves the gate as it was.
    OverlayEntry *entry = OverlayEntry::topOf(root->privacyWrapper());
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(5, 5));
    flushDeletes();
    EXPECT_EQ(OverlayEntry::topOf(root->privacyWrapper()), nullptr);
    EXPECT_TRUE(gateShown());
    EXPECT_FALSE(exitCode.has_value());

    QTest::mouseClick(find<QPushButton>(u"btn_disagree_privacy"_s), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(u"btn_exit_app"_s), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(session->bootstraps, 0);
    EXPECT_FALSE(AppStorage::instance().getStringSync(StorageKeys::privacyAgreementAccepted).has_value());

    restart();
    start();
    EXPECT_TRUE(gateShown());
}

TEST_F(RootViewTest, TheRemindersAgreeAcceptsLikeTheGate)
{
    FakeSession *session = start();
    QTest::mouseClick(find<QPushButton>(u"btn_disagree_privacy"_s), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(u"btn_reminder_agree"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(u"fake_home"_s) != nullptr; }, 2000));
    EXPECT_EQ(session->bootstraps, 1);
    EXPECT_EQ(AppStorage::instance().getStringSync(StorageKeys::privacyAgreementAccepted), u"2.0.0"_s);
    EXPECT_EQ(OverlayEntry::topOf(root->privacyWrapper()), nullptr);
}

TEST_F(RootViewTest, ReadingADocumentFromTheGateAcceptsNothingAndCopiesItsAddress)
{
    start();
    QTest::mouseClick(find<QPushButton>(u"link_privacy_policy"_s), Qt::LeftButton);
    auto *dialog = find<LegalDocumentDialog>(u"privacy_policy_dialog"_s);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->document().sections.size(), 9);
    QTest::mouseClick(find<QPushButton>(u"legal_dialog_copy_url"_s), Qt::LeftButton);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(u"/privacy/en"_s));
    QTest::mouseClick(find<QPushButton>(u"legal_dialog_confirm"_s), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(OverlayEntry::topOf(root->privacyWrapper()), nullptr);
    EXPECT_TRUE(gateShown());
    EXPECT_FALSE(AppStorage::instance().getStringSync(StorageKeys::privacyAgreementAccepted).has_value());

    QTest::mouseClick(find<QPushButton>(u"link_user_agreement"_s), Qt::LeftButton);
    auto *terms = find<LegalDocumentDialog>(u"user_agreement_dialog"_s);
    ASSERT_NE(terms, nullptr);
    EXPECT_EQ(terms->document().sections.size(), 8);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(gateShown());
}

TEST_F(RootViewTest, AFailedBootstrapNamesTheCauseAndOffersTheLastGoodCopy)
{
    AppStorage::instance().setStringSync(StorageKeys::privacyAgreementAccepted, u"2.0.0"_s);
    for (const bool withRestore : {false, true}) {
        window.reset();
        window = std::make_unique<QWidget>();
        auto session = std::make_unique<FakeSession>();
        session->failure = u"store unreadable"_s;
        int restores = 0;
        if (withRestore) {
            session->restore = [&restores]() -> BootstrapFailure::CauseText {
                ++restores;
                return {};
            };
        }
        OrvaneTotpApp::Dependencies deps;
        deps.lifecycle = &lifecycle;
        deps.appliesTheme = false;
        auto *layout = new QVBoxLayout(window.get());
        root = new OrvaneTotpApp(std::move(session), window.get(), deps);
        layout->addWidget(root);
        window->resize(960, 680);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(u"init_failed_page"_s) != nullptr; }, 2000));
        EXPECT_EQ(find<QLabel>(u"init_failed_message"_s)->text(), u"Initialization failed: store unreadable"_s);
        auto *button = find<QPushButton>(u"btn_restore_last_good"_s);
        EXPECT_EQ(button != nullptr, withRestore);
        if (button) {
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_EQ(restores, 1);
        }
    }
}

// The agreement lives in the store: a store that cannot be opened must show
// its failure page and restore, never the gate whose agreement cannot be kept.
TEST_F(RootViewTest, AStoreThatCannotBeOpenedShowsItsRestoreBeforeTheGate)
{
    AppStorage::instance().setStringSync(StorageKeys::privacyAgreementAccepted, u"2.0.0"_s);
    AppStorage::instance().setStringSync(u"kept_row"_s, u"still here"_s);
    restart(); // keeps the copy
    AppStorage::resetForTesting();
    const QString dataFile = dir.filePath(AppStorage::kMmkvRootFolderName + u"/data.mdb"_s);
    for (const bool truncate : {true, false}) {
        if (truncate) {
            ASSERT_TRUE(QFile::resize(dataFile, 0));
        } else {
            ASSERT_TRUE(QFile::remove(dataFile));
        }
        runSync(prepareApp(AppStorageEnvironment::at(dir.path())));
        ASSERT_FALSE(preparedStorageOpening().ok);

        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        auto session = std::make_unique<FakeSession>();
        session->checksPreparedStorage = true;
        OrvaneTotpApp::Dependencies deps;
        deps.lifecycle = &lifecycle;
        deps.appliesTheme = false;
        root = new OrvaneTotpApp(std::move(session), window.get(), deps);
        layout->addWidget(root);
        window->resize(960, 680);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(u"init_failed_page"_s) != nullptr; }, 5000));
        EXPECT_FALSE(gateShown());
        EXPECT_EQ(find<QLabel>(u"init_failed_message"_s)->text(),
                  u"Initialization failed: The data file is damaged."_s);
        auto *button = find<QPushButton>(u"btn_restore_last_good"_s);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !button->rect().isEmpty() && button->isVisible(); }, 5000));
        QTest::mouseClick(button, Qt::LeftButton);
        window.reset();
        root = nullptr;

        // The next start opens the restored store.
        runSync(prepareApp(AppStorageEnvironment::at(dir.path())));
        ASSERT_TRUE(preparedStorageOpening().ok);
        EXPECT_EQ(AppStorage::instance().getStringSync(u"kept_row"_s), u"still here"_s);
        AppStorage::resetForTesting();
    }
}

// Every start-up page speaks the one language the app chose for its window,
// whatever the system's language is: the heading, the cause and the button of
// the failure page all come from the texts installed on that window.
TEST_F(RootViewTest, TheFailurePageSpeaksOneLanguageWhateverTheSystemSpeaks)
{
    AppStorage::instance().setStringSync(StorageKeys::privacyAgreementAccepted, u"2.0.0"_s);
    restart(); // keeps a copy, so the restore is offered
    AppStorage::resetForTesting();
    ASSERT_TRUE(QFile::resize(dir.filePath(AppStorage::kMmkvRootFolderName + u"/data.mdb"_s), 0));
    runSync(prepareApp(AppStorageEnvironment::at(dir.path())));
    ASSERT_FALSE(preparedStorageOpening().ok);

    const QList<QLocale> systems = {QLocale(QLocale::Chinese, QLocale::China),
                                    QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c(),
                                    QLocale(QLocale::French, QLocale::France)};
    for (const QLocale &system : systems) {
        SCOPED_TRACE(system.name().toStdString());
        AppLocaleState::setSystemLocaleProvider([system] { return system; });
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        auto session = std::make_unique<FakeSession>();
        session->checksPreparedStorage = true;
        OrvaneTotpApp::Dependencies deps;
        deps.lifecycle = &lifecycle;
        deps.appliesTheme = false;
        root = new OrvaneTotpApp(std::move(session), window.get(), deps);
        layout->addWidget(root);
        window->resize(960, 680);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(u"init_failed_page"_s) != nullptr; }, 5000));

        const std::optional<QLocale> chosen = AppLocalizationsDelegate::installedLocale(root);
        ASSERT_TRUE(chosen.has_value());
        const AppLocalizations texts(*chosen);
        const StartupTexts startup(texts.isZh());
        const QString message = find<QLabel>(u"init_failed_message"_s)->text();
        EXPECT_EQ(message, startup.failed() + startup.storeDamaged());
        auto *button = find<QPushButton>(u"btn_restore_last_good"_s);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->accessibleName(), texts.restoreLastGoodCopy());
        // One language on the page: no Chinese in an English page, no Latin
        // letter in a Chinese one.
        const QString page = message + button->accessibleName();
        const bool hasCjk = std::any_of(page.cbegin(), page.cend(), [](QChar ch) { return ch.unicode() >= 0x3000; });
        const bool hasLatin =
            std::any_of(page.cbegin(), page.cend(), [](QChar ch) { return ch.unicode() < 0x80 && ch.isLetter(); });
        EXPECT_EQ(hasCjk, texts.isZh()) << message.toStdString();
        EXPECT_EQ(hasLatin, !texts.isZh()) << message.toStdString();
        window.reset();
        root = nullptr;
    }
    // The prepared opening is the process's: the tests after this one start
    // on a store that opens.
    QTemporaryDir fresh;
    ASSERT_TRUE(fresh.isValid());
    runSync(prepareApp(AppStorageEnvironment::at(fresh.path())));
    EXPECT_TRUE(preparedStorageOpening().ok);
    AppStorage::resetForTesting();
}

// A damaged device-key text cannot mend itself by waiting: the failure page
// offers the newest kept copy that holds the key intact (the newest copy is the
// damaged state itself), the restore puts back only that setting, and after it
// the records open, those added after the copy too, and the start says what
// was restored. A key store that is only locked offers nothing.
TEST_F(RootViewTest, ADamagedDeviceKeySettingOffersTheKeptCopyThatHoldsItIntact)
{
    const struct
    {
        const char *name;
        bool hostWraps;      // else the key is sealed to the device
        QString damage;      // the text written over the key; empty: none
        bool keyStoreLocked; // the host cannot unwrap now
        bool restoreOffered;
        // One character of the stored text changed so that it keeps the form
        // of a key: nothing proves it damaged, but it never opens again.
        bool oneCharacterChanged = false;
        // The key's setting gone (its name damaged, say), the rows sealed
        // under it still there: no new key may be made over them.
        bool settingGone = false;
    } cases[] = {
        {"a wrapped key overwritten", true, u"ls1:%%%"_s, false, true},
        {"a sealed key overwritten", false, u"overwritten"_s, false, true},
        {"a locked key store", true, QString(), true, false},
        {"a wrapped key with one changed character", true, QString(), false, true, true},
        {"a sealed key with one changed character", false, QString(), false, true, true},
        {"the key's setting gone", true, QString(), false, true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseDir;
        ASSERT_TRUE(caseDir.isValid());
        auto openCase = [&] {
            AppStorage::resetForTesting();
            runSync(AppStorage::initialize(AppStorageEnvironment::at(caseDir.path())));
            ASSERT_TRUE(AppStorage::usingMmkv());
        };
        openCase();
        AppStorage::instance().setStringSync(StorageKeys::privacyAgreementAccepted, u"2.0.0"_s);
        WrappingHost host(u"00112233445566778899aabbccddeeff"_s);
        if (!c.hostWraps) host.state().wrap = WrappingHost::Mode::notOffered;
        DeviceSecretWrapper wrapper(host.messenger());
        RescueBackupService::Environment rescueEnvironment;
        rescueEnvironment.messenger = host.messenger();
        RescueBackupService rescue(rescueEnvironment);
        auto keyService = [&] {
            return std::make_shared<LocalDeviceKeyService>(AppStorage::instance(), wrapper, rescue);
        };
        auto keyOf = [](std::shared_ptr<LocalDeviceKeyService> service) {
            return [service]() { return service->getOrCreateKey(); };
        };
        {
            DemoSession::Options options;
            options.deviceKey = keyOf(keyService());
            options.records = {
                TotpRecord().copyWith({.name = u"a"_s, .issuer = u"A"_s, .secret = u"JBSWY3DPEHPK3PXP"_s}),
                TotpRecord().copyWith({.name = u"b"_s, .issuer = u"B"_s, .secret = u"JBSWY3DPEHPK3PXP"_s})};
            DemoSession seeded(options);
            ASSERT_EQ(seeded.controller().records().size(), 2);
        }
        const std::optional<QString> intact = AppStorage::instance().getStringSync(StorageKeys::localDeviceKeyV1);
        ASSERT_TRUE(intact.has_value());
        openCase(); // the next start keeps a copy with the intact key
        {
            // A record added after that copy, sealed under the same key.
            DemoSession::Options options;
            options.deviceKey = keyOf(keyService());
            options.records = {
                TotpRecord().copyWith({.name = u"c"_s, .issuer = u"C"_s, .secret = u"JBSWY3DPEHPK3PXP"_s})};
            DemoSession added(options);
            ASSERT_EQ(added.controller().records().size(), 3);
        }
        QString damage = c.damage;
        if (c.oneCharacterChanged) {
            // Inside the wrapped text's id, or the sealed text's ciphertext:
            // a hex digit for another, a Base64 letter for another.
            damage = *intact;
            const qsizetype at = c.hostWraps ? 6 : damage.lastIndexOf(u':') + 5;
            damage[at] = damage.at(at) == u'a' ? u'b' : u'a';
            ASSERT_NE(damage, *intact);
        }
        if (!damage.isEmpty()) {
            AppStorage::instance().setStringSync(StorageKeys::localDeviceKeyV1, damage);
            openCase(); // and the one after keeps the damaged state as the newest copy
            ASSERT_GE(AppStorage::storeCopies().size(), 2);
        }
        if (c.settingGone) {
            ASSERT_TRUE(AppStorage::instance().removeSync(StorageKeys::localDeviceKeyV1).ok());
            openCase();
            ASSERT_GE(AppStorage::storeCopies().size(), 2);
        }
        host.state().unwrap = c.keyStoreLocked ? WrappingHost::Mode::answersNull : WrappingHost::Mode::works;

        const auto failingService = keyService();
        ControllerAppSession::Options options;
        options.checksPreparedStorage = false;
        options.makeApiClient = []() -> QCoro::Task<std::unique_ptr<ApiClient>> {
            ApiClientOptions api;
            api.baseUrl = u"https://127.0.0.1:9"_s; // nothing answers
            QCoro::Task<std::unique_ptr<ApiClient>> creating = ApiClient::create(api);
            std::unique_ptr<ApiClient> made = co_await creating;
            co_return made;
        };
        options.environment.deviceKey = keyOf(failingService);
        options.environment.restoreRescueBackup = []() -> QCoro::Task<std::optional<QList<TotpRecord>>> {
            co_return std::nullopt;
        };
        options.environment.applyOrientation = [](AppOrientationMode) -> QCoro::Task<> { co_return; };
        options.environment.reportLaunch = [](ApiClient *) {};
        options.copyWithIntactDeviceKey = [failingService] { return failingService->copyWithIntactKey(); };
        options.copyWithDeviceKeyThatOpens = [failingService] { return failingService->copyWithKeyThatOpens(); };
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        OrvaneTotpApp::Dependencies deps;
        deps.lifecycle = &lifecycle;
        deps.appliesTheme = false;
        root = new OrvaneTotpApp(std::make_unique<ControllerAppSession>(std::move(options)), window.get(), deps);
        layout->addWidget(root);
        window->resize(960, 680);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(u"init_failed_page"_s) != nullptr; }, 20000));
        const QString message = find<QLabel>(u"init_failed_message"_s)->text();
        EXPECT_EQ(message.contains(u"damaged"_s), c.restoreOffered) << message.toStdString();
        auto *button = find<QPushButton>(u"btn_restore_last_good"_s);
        EXPECT_EQ(button != nullptr, c.restoreOffered);
        if (button) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !button->rect().isEmpty() && button->isVisible(); }, 5000));
            QTest::mouseClick(button, Qt::LeftButton);
        }
        window.reset();
        root = nullptr;

        // The next start (the program starts itself over after a restore).
        openCase();
        // Restored, or never replaced while the key store was locked.
        EXPECT_EQ(AppStorage::instance().getStringSync(StorageKeys::localDeviceKeyV1), intact);
        if (c.restoreOffered) {
            host.state().unwrap = WrappingHost::Mode::works;
            DemoSession::Options reopenOptions;
            reopenOptions.deviceKey = keyOf(keyService());
            DemoSession reopened(reopenOptions);
            QStringList issuers;
            for (const TotpRecord &r : reopened.controller().records())
                issuers.append(r.issuer().value_or(QString()));
            issuers.sort();
            // The record added after the copy is there too: only the key's
            // setting came back from the copy.
            EXPECT_EQ(issuers, (QStringList{u"A"_s, u"B"_s, u"C"_s}));
            EXPECT_EQ(reopened.controller().damagedRecordCount(), 0);
            EXPECT_EQ(
                reopened.controller().syncMessage().value_or(QString()).toStdString(),
                StoreRestoreTexts::settingRestored(false, StoreRestoreTexts::deviceKeySetting(false)).toStdString());
        }
        AppStorage::resetForTesting();
    }
}

TEST_F(RootViewTest, TheFirstScreenFollowsEveryChangeOfTheSession)
{
    AppStorage::instance().setStringSync(StorageKeys::privacyAgreementAccepted, u"2.0.0"_s);
    restart();
    FakeSession *session = start();
    ASSERT_NE(find(u"fake_home"_s), nullptr);
    session->screen = AppSession::Screen::signIn;
    session->notify();
    flushDeletes();
    EXPECT_EQ(find(u"fake_home"_s), nullptr);
    EXPECT_NE(find(u"fake_sign_in"_s), nullptr);
    EXPECT_TRUE(find(u"fake_sign_in"_s)->isVisible());
    session->screen = AppSession::Screen::home;
    session->notify();
    flushDeletes();
    ASSERT_NE(find(u"fake_home"_s), nullptr);
    EXPECT_TRUE(find(u"fake_home"_s)->isVisible());
    EXPECT_EQ(find(u"fake_sign_in"_s), nullptr);
}

TEST_F(RootViewTest, ThePrivacyCoverComesWithHideAndMinimiseButNotWithFocusLoss)
{
    start();
    PrivacyBlurWrapper *wrapper = root->privacyWrapper();
    EXPECT_EQ(wrapper->cover(), nullptr);

    // Another program takes the focus: the window is still on screen.
    lifecycle.reportApplicationState(Qt::ApplicationInactive);
    EXPECT_EQ(wrapper->cover(), nullptr);
    lifecycle.reportApplicationState(Qt::ApplicationActive);

    // Minimised, then hidden to the background.
    window->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wrapper->cover() != nullptr; }, 2000));
    EXPECT_EQ(wrapper->cover()->objectName(), u"privacy_blur_overlay"_s);
    window->showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wrapper->cover() == nullptr; }, 2000));

    window->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wrapper->cover() != nullptr; }, 2000));
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wrapper->cover() == nullptr; }, 2000));

    // While covered nothing reaches the app, dialogs included.
    lifecycle.reportApplicationState(Qt::ApplicationSuspended);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wrapper->cover() != nullptr; }, 2000));
    QWidget *cover = wrapper->cover();
    EXPECT_EQ(cover->geometry(), wrapper->rect());
    auto *agree = find<QPushButton>(u"btn_agree_privacy"_s);
    const QPoint onAgree = agree->mapTo(wrapper, agree->rect().center());
    EXPECT_EQ(wrapper->childAt(onAgree), cover);
    QTest::mouseClick(cover, Qt::LeftButton, {}, onAgree);
    QApplication::processEvents();
    EXPECT_FALSE(AppStorage::instance().getStringSync(StorageKeys::privacyAgreementAccepted).has_value());
    lifecycle.reportApplicationState(Qt::ApplicationActive);
    EXPECT_EQ(wrapper->cover(), nullptr);
}

TEST_F(RootViewTest, QtsOwnTextsFollowTheAppsLanguage)
{
    AppLocaleState::setSystemLocaleProvider([] { return QLocale(QLocale::Chinese, QLocale::China); });
    start();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"取消"_s);
    EXPECT_EQ(find<QPushButton>(u"btn_disagree_privacy"_s)->text(), u"不同意"_s);

    AppLocaleState::setSystemLocaleProvider([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
    restart();
    start();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Cancel"_s);
    EXPECT_EQ(find<QPushButton>(u"btn_disagree_privacy"_s)->text(), u"Disagree"_s);
}

namespace {

// What the settings page's picker does: the language installed anew on every
// tree that has one.
void rootSwitchLanguageLive(QWidget *window, const QLocale &to)
{
    AppLocaleState::setSystemLocaleProvider([to] { return to; });
    QList<QObject *> roots;
    for (QObject *object : QList<QObject *>{window} + window->findChildren<QObject *>()) {
        if (AppLocalizationsDelegate::installedLocale(object)) roots.append(object);
    }
    for (QObject *root : roots)
        AppLocalizationsDelegate::install(root, to);
}

QString rootShownText(const QWidget *window, const QString &name)
{
    if (auto *label = window->findChild<QLabel *>(name)) return label->text();
    if (auto *button = window->findChild<QAbstractButton *>(name)) return button->text();
    return u"(no %1)"_s.arg(name);
}

} // namespace

// Every start-up view follows a language switch made while it is on screen:
// the gate, the reminder over it, both documents and the failure page, its
// cause included.
TEST_F(RootViewTest, TheStartUpViewsFollowALiveLanguageSwitch)
{
    using Texts = QList<std::pair<QString, QString>>;
    struct Case
    {
        const char *name;
        bool agreed;
        QString click; // what opens the view over the gate, if anything
        std::function<Texts(const AppLocalizations &)> texts;
    };
    const auto document = [](LegalDocumentDialog::Kind kind) {
        return [kind](const AppLocalizations &t) {
            const LegalDocument doc = kind == LegalDocumentDialog::Kind::privacyPolicy
                                          ? LegalDocuments::privacyPolicy(t)
                                          : LegalDocuments::termsOfService(t);
            return Texts{{u"legal_dialog_title"_s, doc.title},
                         {u"legal_dialog_confirm"_s, buttonLabel(doc.confirmButton)},
                         {u"legal_dialog_banner"_s, doc.banner}};
        };
    };
    const QList<Case> cases{
        {"the gate",
         false,
         {},
         [](const AppLocalizations &t) {
             return Texts{{u"privacy_gate_title"_s, t.privacyNoticeDialogTitle()},
                          {u"privacy_gate_body"_s, t.privacyNoticeDialogContent()},
                          {u"btn_agree_privacy"_s, buttonLabel(t.agreeAndContinue())}};
         }},
        {"the reminder", false, u"btn_disagree_privacy"_s,
         [](const AppLocalizations &t) {
             return Texts{{u"privacy_refuse_warning"_s, t.privacyRefuseWarning()},
                          {u"btn_reminder_agree"_s, buttonLabel(t.agreeAndContinue())},
                          {u"btn_exit_app"_s, buttonLabel(t.exitApp())}};
         }},
        {"the privacy policy", false, u"link_privacy_policy"_s, document(LegalDocumentDialog::Kind::privacyPolicy)},
        {"the terms", false, u"link_user_agreement"_s, document(LegalDocumentDialog::Kind::termsOfService)},
        {"the failure page",
         true,
         {},
         [](const AppLocalizations &t) {
             const StartupTexts startup(t.isZh());
             return Texts{
                 {u"init_failed_message"_s, startup.failed() + startup.sealKeyMissing(u"/k/.vault_seal_key"_s)},
                 {u"btn_restore_last_good"_s, buttonLabel(t.restoreLastGoodCopy())}};
         }},
    };
    const AppLocalizations en(QLocale(QLocale::English, QLocale::UnitedStates));
    const AppLocalizations zh(QLocale(QLocale::Chinese, QLocale::China));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        AppLocaleState::setSystemLocaleProvider([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
        if (c.agreed) AppStorage::instance().setStringSync(StorageKeys::privacyAgreementAccepted, u"2.0.0"_s);
        start(false, [](FakeSession &session) {
            session.failureText = [](const StartupTexts &texts) {
                return texts.sealKeyMissing(u"/k/.vault_seal_key"_s);
            };
            session.restore = []() -> BootstrapFailure::CauseText { return {}; };
        });
        if (!c.click.isEmpty()) QTest::mouseClick(find<QPushButton>(c.click), Qt::LeftButton);
        const Texts first = c.texts(en);
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(first.first().first) != nullptr; }, 5000));
        for (const auto &[name, text] : first)
            EXPECT_EQ(rootShownText(window.get(), name), text) << name.toStdString();
        for (const AppLocalizations *to : {&zh, &en}) {
            rootSwitchLanguageLive(window.get(), to->locale());
            for (const auto &[name, text] : c.texts(*to))
                EXPECT_EQ(rootShownText(window.get(), name), text) << name.toStdString();
        }
        window.reset();
        root = nullptr;
    }
}

// The documents take the theme's colours when it switches under them.
TEST_F(RootViewTest, ADocumentOpenFollowsALiveThemeSwitch)
{
    start();
    QTest::mouseClick(find<QPushButton>(u"link_privacy_policy"_s), Qt::LeftButton);
    ASSERT_NE(find(u"legal_dialog_banner"_s), nullptr);
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "to dark" : "to light");
        AppTheme::apply(qApp, dark ? AppThemeMode::dark : AppThemeMode::light);
        const QString sheet = find(u"legal_dialog_banner"_s)->styleSheet();
        EXPECT_TRUE(sheet.contains(AppTheme::colors(dark).accentContainer.name())) << sheet.toStdString();
        EXPECT_FALSE(sheet.contains(AppTheme::colors(!dark).accentContainer.name())) << sheet.toStdString();
    }
}

// The cover shows a blurred picture of what it hides: switched to the other
// theme while it covers, it shows the app as it now looks, not as it looked.
TEST_F(RootViewTest, ThePrivacyCoverFollowsALiveThemeSwitch)
{
    AppTheme::apply(qApp, AppThemeMode::light);
    start();
    lifecycle.reportApplicationState(Qt::ApplicationSuspended);
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->privacyWrapper()->cover() != nullptr; }, 2000));
    QWidget *cover = root->privacyWrapper()->cover();
    // The cover's mean lightness, away from its badge and text.
    const auto lightness = [cover] {
        const QImage picture = cover->grab().toImage();
        qint64 sum = 0;
        int count = 0;
        for (int y = 0; y < picture.height() / 4; y += 4) {
            for (int x = 0; x < picture.width(); x += 4) {
                sum += QColor(picture.pixel(x, y)).lightness();
                ++count;
            }
        }
        return count ? int(sum / count) : -1;
    };
    EXPECT_GT(lightness(), 200);
    AppTheme::apply(qApp, AppThemeMode::dark);
    EXPECT_LT(lightness(), 50);
    AppTheme::apply(qApp, AppThemeMode::light);
    EXPECT_GT(lightness(), 200);
    lifecycle.reportApplicationState(Qt::ApplicationActive);
    EXPECT_EQ(root->privacyWrapper()->cover(), nullptr);
}

// The messages made away from the views (a failed request's text) speak the
// language on screen; a system language the app lacks reads English in both.
TEST_F(RootViewTest, MessagesMadeAwayFromTheViewsSpeakTheLanguageOnScreen)
{
    struct Case
    {
        QLocale system;
        QString disagree;
        QString connectionError;
    };
    const Case cases[] = {
        {QLocale(QLocale::French, QLocale::France), u"Disagree"_s,
         u"Unable to connect to the server. Please check your network connection."_s},
        {QLocale(QLocale::Chinese, QLocale::China), u"不同意"_s, u"无法连接到服务器，请检查网络连接"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.system.name().toStdString());
        restart();
        AppLocaleState::setSystemLocaleProvider([system = c.system] { return system; });
        start();
        EXPECT_EQ(find<QPushButton>(u"btn_disagree_privacy"_s)->text(), c.disagree);
        EXPECT_EQ(AppLocaleState::isZh(), c.system.language() == QLocale::Chinese);
        EXPECT_EQ(transportFailureMessage(ApiFailureKind::ConnectionError, std::nullopt, QString()), c.connectionError);
    }
}

// The first start follows the system's language as the program really reads
// it: Chinese on a Chinese system, English otherwise, also under the "C"
// locale that many containers and minimal systems run with. Each start runs
// in a child process started with that environment.
TEST_F(RootViewTest, TheFirstStartSpeaksTheSystemsLanguageOrElseEnglish)
{
    struct Case
    {
        const char *lang;
        QString disagree;
    };
    const Case cases[] = {{"C.UTF-8", u"Disagree"_s},
                          {"zh_CN.UTF-8", u"不同意"_s},
                          {"de_DE.UTF-8", u"Disagree"_s},
                          {"en_US.UTF-8", u"Disagree"_s}};
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char *const names[] = {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"};
    QHash<QByteArray, QByteArray> saved;
    for (const char *name : names) {
        if (qEnvironmentVariableIsSet(name)) saved.insert(name, qgetenv(name));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lang);
        for (const char *name : names)
            qunsetenv(name);
        qputenv("LANG", c.lang);
        EXPECT_EXIT(
            {
                AppLocaleState::setSystemLocaleProvider({});
                start();
                const QString shown = find<QPushButton>(u"btn_disagree_privacy"_s)->text();
                std::fprintf(stderr, "shown: %s\n", qPrintable(shown));
                const bool right = shown == c.disagree;
                window.reset();
                AppStorage::resetForTesting();
                std::_Exit(right ? 0 : 2);
            },
            ::testing::ExitedWithCode(0), "");
    }
    for (const char *name : names) {
        if (saved.contains(name))
            qputenv(name, saved.value(name));
        else
            qunsetenv(name);
    }
}

// The way out without any hook: "Exit App" ends the program's own event loop
// with 0, which is what the host's main returns. Run in a child process, since
// leaving the application's loop ends it for good.
TEST_F(RootViewTest, ExitAppEndsTheProgramWithZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            start();
            QTimer::singleShot(0, [this] {
                QTest::mouseClick(find<QPushButton>(u"btn_disagree_privacy"_s), Qt::LeftButton);
                QTest::mouseClick(find<QPushButton>(u"btn_exit_app"_s), Qt::LeftButton);
            });
            // Still running after this long means the click did not end the program.
            QTimer::singleShot(10000, [] { QCoreApplication::exit(3); });
            const int code = QApplication::exec();
            window.reset();
            AppStorage::resetForTesting();
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}
