// The failure page's "Restore Last Good Copy" over a real store in a
// temporary folder, as a start of the program shows it: the restore keeps the
// records that read in the damaged data file and the next start says so; a
// restore that cannot be done says why on the page and in the log.

#include "app/app_entry.h"
#include "app/orvane_totp_app.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/startup_texts.h"
#include "core/localization/store_restore_texts.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/security/app_lifecycle.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"
#include "features/session/session_controller.h"
#include "support/async.h"
#include "support/demo_session.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The app's session up to the point where it meets the prepared store.
class PreparedStoreSession : public AppSession
{
public:
    QCoro::Task<> bootstrap() override
    {
        throwIfPreparedStorageFailed();
        co_return;
    }
    Screen firstScreen() const override { return Screen::home; }
    QWidget *createScreen(Screen, QWidget *parent) override { return new QWidget(parent); }
};

// Every warning logged while alive.
class Warnings
{
public:
    Warnings()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&Warnings::handle);
    }
    ~Warnings()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    Warnings(const Warnings &) = delete;
    Warnings &operator=(const Warnings &) = delete;
    QString joined() const { return m_lines.join(u'\n'); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (s_current && type == QtWarningMsg) s_current->m_lines.append(message);
    }
    static inline Warnings *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

class StoreRestorePageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppLocaleState::setSystemLocaleProvider([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
    }
    void TearDown() override
    {
        window.reset();
        session.reset();
        // The prepared opening is the process's: later tests start on a
        // store that opens.
        QTemporaryDir fresh;
        runSync(prepareApp(AppStorageEnvironment::at(fresh.path())));
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
        AppLocaleState::setSystemLocaleProvider({});
    }

    // A start of the program on `folder`: the store, then the session.
    SessionController &startSession(const QString &folder, QList<TotpRecord> records = {})
    {
        session.reset();
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(AppStorageEnvironment::at(folder)));
        EXPECT_TRUE(AppStorage::opening().ok);
        DemoSession::Options options;
        options.records = std::move(records);
        session = std::make_unique<DemoSession>(options);
        return session->controller();
    }

    // A start whose store cannot be opened: the failure page.
    void showFailurePage(const QString &folder)
    {
        session.reset();
        AppStorage::resetForTesting();
        runSync(prepareApp(AppStorageEnvironment::at(folder)));
        ASSERT_FALSE(preparedStorageOpening().ok);
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        OrvaneTotpApp::Dependencies deps;
        deps.lifecycle = &lifecycle;
        deps.appliesTheme = false;
        layout->addWidget(new OrvaneTotpApp(std::make_unique<PreparedStoreSession>(), window.get(), deps));
        window->resize(960, 680);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_EVENTUALLY_WITHIN(window->findChild<QWidget *>(u"init_failed_page"_s) != nullptr, 5000);
    }

    void clickRestore()
    {
        auto *button = window->findChild<QPushButton *>(u"btn_restore_last_good"_s);
        ASSERT_NE(button, nullptr);
        ASSERT_EVENTUALLY_WITHIN(!button->rect().isEmpty() && button->isVisible(), 5000);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static QStringList issuers(SessionController &controller)
    {
        QStringList names;
        for (const TotpRecord &r : controller.records())
            names.append(r.issuer().value_or(QString()));
        names.sort();
        return names;
    }

    static qint64 idOf(SessionController &controller, const QString &issuer)
    {
        for (const TotpRecord &r : controller.records())
            if (r.issuer() == issuer) return r.id();
        return 0;
    }

    static TotpRecord record(int i)
    {
        const QString issuer = u"R%1"_s.arg(i, 2, 10, QLatin1Char('0'));
        return TotpRecord().copyWith({.name = issuer.toLower(), .issuer = issuer, .secret = u"JBSWY3DPEHPK3PXP"_s});
    }

    AppLifecycle lifecycle;
    std::unique_ptr<DemoSession> session;
    std::unique_ptr<QWidget> window;
};

} // namespace

// Forty records kept in a copy; five added and twelve deleted since; then a
// changed byte puts a key out of order and the start stops. The page's
// restore puts the copy back with what reads in the damaged file: the next
// start shows the thirty-three records there were, and says what came back.
TEST_F(StoreRestorePageTest, TheRestoreKeepsTheRecordsAddedAndDeletedSinceTheCopy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QList<TotpRecord> forty;
    for (int i = 0; i < 40; ++i)
        forty.append(record(i));
    startSession(dir.path(), forty);
    SessionController &changing = startSession(dir.path()); // keeps the copy of the forty
    for (int i = 40; i < 45; ++i)
        runSync(changing.saveRecord(record(i)));
    for (int i = 0; i < 12; ++i)
        runSync(changing.deleteRecord(idOf(changing, record(i).issuer().value_or(QString()))));
    const QByteArray key = MmkvVaultRowStore::rowKey(idOf(changing, u"R30"_s)).toUtf8();
    session.reset();
    AppStorage::resetForTesting();
    QFile data(dir.filePath(u"lmdb/data.mdb"_s));
    ASSERT_TRUE(data.open(QIODevice::ReadWrite));
    QByteArray bytes = data.readAll();
    const qsizetype at = bytes.indexOf(key);
    ASSERT_GE(at, 0);
    bytes[at] = 's';
    ASSERT_TRUE(data.seek(0));
    ASSERT_EQ(data.write(bytes), bytes.size());
    data.close();

    showFailurePage(dir.path());
    clickRestore();
    window.reset();

    SessionController &restored = startSession(dir.path());
    QStringList expected;
    for (int i = 12; i < 45; ++i)
        expected.append(record(i).issuer().value_or(QString()));
    EXPECT_EQ(issuers(restored).join(u' ').toStdString(), expected.join(u' ').toStdString());
    EXPECT_EQ(restored.syncMessage().value_or(QString()).toStdString(),
              StoreRestoreTexts::storeRestored(false, 5, 0).toStdString());
}

// On a full disk the restore cannot write the copy: the page says so and why,
// the log says so, and nothing is changed; once there is room it works.
TEST_F(StoreRestorePageTest, OnAFullDiskTheRestoreSaysWhyAndChangesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath(u"data"_s);
    ASSERT_TRUE(QDir().mkpath(data));
    const QByteArray target = QFile::encodeName(data);
    ASSERT_EQ(::mount("tmpfs", target.constData(), "tmpfs", 0, "size=2m,mode=0700"), 0) << std::strerror(errno);
    const auto unmount = qScopeGuard([&] {
        window.reset();
        session.reset();
        AppStorage::resetForTesting();
        ::umount2(target.constData(), MNT_DETACH);
    });
    startSession(data, {record(0), record(1)});
    startSession(data); // keeps the copy
    session.reset();
    AppStorage::resetForTesting();
    const QString dataFile = data + u"/lmdb/data.mdb"_s;
    ASSERT_TRUE(QFile::resize(dataFile, 0));
    // Every byte of the disk taken.
    QFile filler(data + u"/filler"_s);
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    for (qint64 chunk = 1 << 16; chunk > 0;) {
        if (filler.write(QByteArray(chunk, 'x')) != chunk || !filler.flush()) {
            chunk /= 2;
            filler.close();
            ASSERT_TRUE(filler.open(QIODevice::Append));
        }
    }
    filler.close();

    showFailurePage(data);
    Warnings warnings;
    clickRestore();
    auto *why = window->findChild<QLabel *>(u"init_failed_restore_error"_s);
    ASSERT_NE(why, nullptr);
    ASSERT_EVENTUALLY(why->isVisible());
    EXPECT_EQ(why->text().toStdString(), StoreRestoreTexts::restoreFailedDiskFull(false).toStdString());
    EXPECT_TRUE(warnings.joined().contains(u"恢复保留副本失败"_s)) << warnings.joined().toStdString();
    EXPECT_EQ(QFileInfo(dataFile).size(), 0);

    // Room again: the same button restores.
    ASSERT_TRUE(QFile::remove(data + u"/filler"_s));
    clickRestore();
    window.reset();
    EXPECT_EQ(issuers(startSession(data)), (QStringList{u"R00"_s, u"R01"_s}));
}
