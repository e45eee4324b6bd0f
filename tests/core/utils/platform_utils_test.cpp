/*
 * Tests how PlatformUtils picks its behaviour from the operating system name, with the system
 * replaced by recording hooks. The fixture installs hooks that log URLs, program runs, close
 * requests and exit codes and give back answers the test sets beforehand. A test overrides the
 * system name, calls a function and then reads the logs. Hooks and override are shared static
 * state, so TearDown puts both back.
 */
#include "core/platform/method_channel.h"
#include "core/utils/platform_utils.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

struct ProcessRun
{
    QString program;
    QStringList arguments;
};

// Records what PlatformUtils asks of the system instead of doing it.
class PlatformUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hooks capture this, so they may be called only while this fixture object lives.
        PlatformUtils::Hooks hooks;
        hooks.openUrl = [this](const QUrl &url) {
            opened.push_back(url);
            return launcherAnswer;
        };
        // A plain lambda, not a coroutine: the run is recorded at the call itself, and only the
        // answer comes through a task.
        hooks.runProcess = [this](QString program, QStringList arguments) -> QCoro::Task<std::optional<int>> {
            runs.push_back({program, arguments});
            return answerWith(exitCode);
        };
        hooks.requestClose = [this] {
            ++closeRequests;
            return closeRequestWorks;
        };
        // Storing the code instead of ending the process lets the test go on after exitApp.
        hooks.exitProcess = [this](int code) { exits.push_back(code); };
        // Points the settings call at this test's own messenger, where no host answers until
        // hostAnswersOpenAppSettings registers a handler.
        hooks.messenger = &messenger;
        PlatformUtils::setHooks(std::move(hooks));
    }

    void TearDown() override
    {
        // Without this the static hooks would still point into a destroyed fixture when the next
        // test runs.
        PlatformUtils::resetHooks();
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
    }

    // The parameter is taken by value, so the coroutine frame keeps its own copy and does not
    // depend on the fixture's exitCode changing later.
    static QCoro::Task<std::optional<int>> answerWith(std::optional<int> code) { co_return code; }

    // Plays the host side of the device channel. Calling it again replaces the earlier answer,
    // which the loop over several answers relies on.
    void hostAnswersOpenAppSettings(MethodResult result)
    {
        // The channel object is a temporary; the handler has to live on in the messenger for later
        // calls to reach it.
        MethodChannel(ChannelNames::device(), ChannelMessenger::Side::Host, &messenger)
            .setMethodCallHandler([result](MethodCall call) -> QCoro::Task<MethodResult> {
                if (call.method == "openAppSettings"_L1) co_return result;
                co_return MethodResult::notImplemented();
            });
    }

    ChannelMessenger messenger;
    std::vector<QUrl> opened;
    std::vector<ProcessRun> runs;
    std::vector<int> exits;
    int closeRequests = 0;
    bool closeRequestWorks = true;
    bool launcherAnswer = true;
    // Zero stands for a successful run; an empty optional stands for a run that gave no exit code.
    std::optional<int> exitCode = 0;
};

} // namespace

TEST_F(PlatformUtilsTest, ThisBuildRunsAsLinux)
{
    EXPECT_EQ(PlatformUtils::operatingSystem(), u"linux"_s);
    EXPECT_EQ(PlatformUtils::platformName(), u"linux"_s);
    EXPECT_TRUE(PlatformUtils::isDesktop());
    EXPECT_FALSE(PlatformUtils::isMobile());
}

TEST_F(PlatformUtilsTest, EveryOperatingSystemName)
{
    // Desktop and mobile are not opposites: fuchsia and unknown are neither. Two system names,
    // ohos and openharmony, share the platform name harmonyos.
    const struct
    {
        QString os;
        QString platformName;
        bool desktop, mobile, android, ohos, sentryNative;
    } cases[] = {
        {u"macos"_s, u"macos"_s, true, false, false, false, true},
        {u"windows"_s, u"windows"_s, true, false, false, false, false},
        {u"linux"_s, u"linux"_s, true, false, false, false, false},
        {u"android"_s, u"android"_s, false, true, true, false, true},
        {u"ios"_s, u"ios"_s, false, true, false, false, true},
        {u"ohos"_s, u"harmonyos"_s, false, true, false, true, false},
        {u"openharmony"_s, u"harmonyos"_s, false, true, false, true, false},
        {u"fuchsia"_s, u"fuchsia"_s, false, false, false, false, false},
        {u"unknown"_s, u"unknown"_s, false, false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.os.toStdString());
        PlatformUtils::setOperatingSystemOverride(c.os);
        EXPECT_EQ(PlatformUtils::platformName(), c.platformName);
        EXPECT_EQ(PlatformUtils::isDesktop(), c.desktop);
        EXPECT_EQ(PlatformUtils::isMobile(), c.mobile);
        EXPECT_EQ(PlatformUtils::isAndroid(), c.android);
        EXPECT_EQ(PlatformUtils::isOhos(), c.ohos);
        EXPECT_EQ(PlatformUtils::supportsSentryNative(), c.sentryNative);
    }
}

TEST_F(PlatformUtilsTest, LeavingTheApp)
{
    PlatformUtils::exitApp(); // linux
    EXPECT_EQ(exits, std::vector<int>{0});

    exits.clear();
    // On iOS the call does nothing: no exit and no close request.
    PlatformUtils::setOperatingSystemOverride(u"ios"_s);
    PlatformUtils::exitApp();
    EXPECT_TRUE(exits.empty());
    EXPECT_EQ(closeRequests, 0);

    PlatformUtils::setOperatingSystemOverride(u"android"_s);
    PlatformUtils::exitApp();
    EXPECT_EQ(closeRequests, 1);
    EXPECT_TRUE(exits.empty());

    closeRequestWorks = false; // a refused close request still leaves
    PlatformUtils::setOperatingSystemOverride(u"ohos"_s);
    PlatformUtils::exitApp();
    // The counter still holds the android request, so the refused one makes two; the refusal then
    // leads to an exit with code 0.
    EXPECT_EQ(closeRequests, 2);
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(PlatformUtilsTest, AppSettingsWithoutAHostFallBackPerPlatform)
{
    // No host method: Linux has no settings page to open.
    EXPECT_FALSE(runSync(PlatformUtils::openAppSettings()));
    EXPECT_TRUE(opened.empty());

    PlatformUtils::setOperatingSystemOverride(u"macos"_s);
    EXPECT_TRUE(runSync(PlatformUtils::openAppSettings()));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().toString(), u"app-settings:"_s);

    // The result is the launcher's own answer, so a launcher that refuses makes the whole call
    // fail.
    launcherAnswer = false;
    EXPECT_FALSE(runSync(PlatformUtils::openAppSettings()));
}

TEST_F(PlatformUtilsTest, AppSettingsTrustOnlyAnExactTrueFromTheHost)
{
    PlatformUtils::setOperatingSystemOverride(u"ios"_s);
    hostAnswersOpenAppSettings(MethodResult::success(true));
    EXPECT_TRUE(runSync(PlatformUtils::openAppSettings()));
    EXPECT_TRUE(opened.empty());

    // A false, the text "true", an empty success and an error all count as not handled, so the
    // settings URL is opened instead. The call still returns true because the launcher accepts it.
    for (const MethodResult &answer : {MethodResult::success(false), MethodResult::success(u"true"_s),
                                       MethodResult::success(), MethodResult::error(u"E"_s, u"boom"_s)}) {
        opened.clear();
        hostAnswersOpenAppSettings(answer);
        EXPECT_TRUE(runSync(PlatformUtils::openAppSettings()));
        EXPECT_EQ(opened.size(), 1u);
    }
}

TEST_F(PlatformUtilsTest, RevealOnLinuxOpensTheFolderOfAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file has to exist on disk, because a path that does not exist is opened itself rather
    // than through its folder.
    const QString file = dir.filePath(u"backup.qzb"_s);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    EXPECT_TRUE(runSync(PlatformUtils::revealInFileManager(file)));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, u"xdg-open"_s);
    EXPECT_EQ(runs[0].arguments, QStringList{QDir(dir.path()).absolutePath()});
    EXPECT_TRUE(opened.empty());

    // A folder (or a path that does not exist) is opened itself.
    runs.clear();
    EXPECT_TRUE(runSync(PlatformUtils::revealInFileManager(dir.path())));
    EXPECT_EQ(runs[0].arguments, QStringList{QDir(dir.path()).absolutePath()});
}

TEST_F(PlatformUtilsTest, RevealNeverHandsAProgramSomethingThatLooksLikeAnOption)
{
    // The relative name is made absolute before it is passed on, so the argument starts with the
    // directory path and not with a dash.
    runSync(PlatformUtils::revealInFileManager(u"-x"_s));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments, QStringList{QDir::current().absoluteFilePath(u"-x"_s)});
}

TEST_F(PlatformUtilsTest, RevealFallsBackToTheLauncherWithTheParentFolder)
{
    // A nonzero exit code and a missing one are treated alike: both lead to the launcher.
    for (const std::optional<int> failure : {std::optional<int>(1), std::optional<int>()}) {
        exitCode = failure;
        opened.clear();
        // The previous round left this false, so it is set again here.
        launcherAnswer = true;
        EXPECT_TRUE(runSync(PlatformUtils::revealInFileManager(u"/tmp/exports/codes.csv"_s)));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened.front(), QUrl::fromLocalFile(u"/tmp/exports"_s));

        launcherAnswer = false;
        EXPECT_FALSE(runSync(PlatformUtils::revealInFileManager(u"/tmp/exports/codes.csv"_s)));
    }
}

TEST_F(PlatformUtilsTest, RevealUsesEachDesktopsProgram)
{
    PlatformUtils::setOperatingSystemOverride(u"macos"_s);
    EXPECT_TRUE(runSync(PlatformUtils::revealInFileManager(u"/Users/a/b.csv"_s)));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, u"open"_s);
    EXPECT_EQ(runs[0].arguments, (QStringList{u"-R"_s, u"/Users/a/b.csv"_s}));

    PlatformUtils::setOperatingSystemOverride(u"windows"_s);
    EXPECT_TRUE(runSync(PlatformUtils::revealInFileManager(u"/data/b.csv"_s)));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].program, u"explorer.exe"_s);
    // Only the first argument is checked on Windows.
    EXPECT_EQ(runs[1].arguments.first(), u"/select,"_s);

    for (const QString &phone : {u"android"_s, u"ios"_s, u"ohos"_s}) {
        PlatformUtils::setOperatingSystemOverride(phone);
        EXPECT_FALSE(runSync(PlatformUtils::revealInFileManager(u"/data/b.csv"_s)));
    }
    // Still the two desktop runs: the phones return false without starting a program or opening a
    // URL.
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_TRUE(opened.empty());
}
