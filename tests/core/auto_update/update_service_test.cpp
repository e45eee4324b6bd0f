// The in-app updater against the HTTPS fake: the check, the download with its
// digest, where the session token may go, and handing the package to an
// opener program that fails or succeeds.

#include "core/api/api_test_support.h"

#include "core/services/auto_update/update_service.h"
#include "core/utils/platform_utils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkCookie>
#include <QTemporaryDir>

#include <QCoroTimer>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using namespace apitest;

namespace {

// Drives UpdateService from the check to the hand-over, with one fixed package served by the fake,
// and looks at the status after each step. answer() builds the update reply around that package,
// and service() builds an updater whose folder, opener, policy and quit action belong to the test.
// checkForUpdates goes on through download and digest check to readyToRestart; restartAndInstall
// then runs the opener. Updaters within one test share the updates folder, so a package left by
// one is found by the next unless the test removes it.
const std::string kPackage = "installer bytes \x01\x02\x03 of version 66";

// Returns 64 lowercase hex digits. The length is passed explicitly, so the bytes are hashed as
// they are and not as a C string.
std::string sha256Hex(const std::string &bytes)
{
    return QCryptographicHash::hash(QByteArray(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

class UpdateServiceTest : public ApiTest
{
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        account = addAlice();
        runSync(client->setAuthToken(QString::fromStdString(fake.issueToken(account))));
        fake.setDownload("orvane_3.4.0.deb", kPackage);
    }
    // The platform override is global, so it is cleared here even when a test stops early at a
    // failed ASSERT.
    void TearDown() override
    {
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
        ApiTest::TearDown();
    }

    // The opener is a program path: /bin/true exits with 0 and /bin/false with 1. The quit action
    // only counts, so the test process lives on. It captures this, so an updater must not outlive
    // the fixture. The 10ms delay keeps the wait after init() short.
    std::unique_ptr<UpdateService> service(QString opener = u"/bin/true"_s, bool policy = true)
    {
        UpdateService::Options options;
        options.updatesDirectory = QDir(tmp.path()).filePath(u"updates"_s);
        options.opener = std::move(opener);
        options.policy = [policy] { return policy; };
        options.quit = [this] { ++quits; };
        options.startDelay = 10ms;
        return std::make_unique<UpdateService>(options);
    }

    // Every field is valid when the digest matches kPackage, so a test that changes one field
    // knows what caused the outcome.
    Json answer(const std::string &url, const std::string &digest) const
    {
        return Json{{"hasUpdate", true},      {"latestVersionName", "3.4.0"}, {"latestVersionCode", 66},
                    {"silentDownload", true}, {"downloadUrl", url},           {"fileName", "orvane_3.4.0.deb"},
                    {"sha256", digest},       {"sizeBytes", kPackage.size()}};
    }

    // Must name the same folder as service() does. An empty name gives the folder itself.
    QString updatesPath(const QString &name) const
    {
        return QDir(QDir(tmp.path()).filePath(u"updates"_s)).filePath(name);
    }

    int64_t account = 0;
    QTemporaryDir tmp;
    int quits = 0;
};

TEST_F(UpdateServiceTest, RepliesWithoutAnUsableUpdateEndInNoUpdate)
{
    // One updater runs all three checks, so each result must replace the status of the check
    // before it.
    auto updater = service();
    fake.setUpdateCheckData(nullptr);
    runSync(updater->checkForUpdates(client.get()));
    EXPECT_EQ(updater->status(), UpdateStatus::noUpdate);
    const auto check = fake.lastRequest("/api/app/check-update");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->queryValue("platform"), "linux");
    // The reported version code 65 lies just below the 66 that answer() offers.
    EXPECT_EQ(check->queryValue("versionCode"), "65");

    Json noSilent = answer("/downloads/orvane_3.4.0.deb", sha256Hex(kPackage));
    // An update that may not be downloaded silently ends in noUpdate, yet its details stay
    // readable through updateInfo().
    noSilent["silentDownload"] = false;
    fake.setUpdateCheckData(noSilent);
    runSync(updater->checkForUpdates(client.get()));
    EXPECT_EQ(updater->status(), UpdateStatus::noUpdate);
    EXPECT_EQ(updater->updateInfo()->latestVersionCode, 66);

    Json wrongType = noSilent;
    // A field of the wrong type is a failure, unlike null data, which just means there is no
    // update.
    wrongType["fileName"] = 5;
    fake.setUpdateCheckData(wrongType);
    runSync(updater->checkForUpdates(client.get()));
    EXPECT_EQ(updater->status(), UpdateStatus::failed);
}

// The session token and cookies stay with the service's own origin.
TEST_F(UpdateServiceTest, DownloadsVerifyAndKeepTheSessionAtHome)
{
    // The cookie is set for localhost, the host of the download address below. A download made
    // with the client's cookie jar would therefore carry it and fail the Cookie check.
    QNetworkCookie cookie("auth_token", "cookie-secret");
    cookie.setDomain(u"localhost"_s);
    cookie.setPath(u"/"_s);
    client->cookieJar()->insertCookie(cookie);

    auto updater = service();
    // This address reaches the same fake server and port, but as a full URL under the host name
    // localhost, which must not receive the session.
    const std::string otherOrigin = "https://localhost:" + std::to_string(fake.port()) + "/downloads/orvane_3.4.0.deb";
    // The digest is padded with blanks and upper-cased, and must still match the lowercase hash of
    // the download.
    fake.setUpdateCheckData(
        answer(otherOrigin, "  " + QString::fromStdString(sha256Hex(kPackage)).toUpper().toStdString()));
    runSync(updater->checkForUpdates(client.get()));
    ASSERT_EQ(updater->status(), UpdateStatus::readyToRestart)
        << updater->errorMessage().value_or(QString()).toStdString();
    const auto download = fake.lastRequest("/downloads/orvane_3.4.0.deb");
    ASSERT_TRUE(download);
    EXPECT_FALSE(download->hasHeader("Authorization"));
    EXPECT_FALSE(download->hasHeader("Cookie"));
    EXPECT_EQ(updater->downloadProgress(), 1.0);
    QFile installed(*updater->updateInfo()->localFilePath);
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll().toStdString(), kPackage);

    // A path on the service itself may carry the session.
    auto second = service();
    // The verified package has to go first, or the next updater would reuse it and send no
    // download request to inspect.
    QFile::remove(*updater->updateInfo()->localFilePath);
    // By URL rules a leading // would name a host called "downloads". Here it has to be taken as a
    // path on the service, so the request arrives at /downloads/ with the token.
    fake.setUpdateCheckData(answer("//downloads/orvane_3.4.0.deb", sha256Hex(kPackage)));
    runSync(second->checkForUpdates(client.get()));
    ASSERT_EQ(second->status(), UpdateStatus::readyToRestart);
    EXPECT_EQ(fake.lastRequest("/downloads/orvane_3.4.0.deb")->header("Authorization"),
              "Bearer " + client->token()->toStdString());

    // A redirect from the service to another host leaves the token behind.
    auto redirected = service();
    QFile::remove(*second->updateInfo()->localFilePath);
    // Clearing the log makes sure the two requests checked below belong to this redirect and not
    // to the downloads above.
    fake.clearRequests();
    fake.setUpdateCheckData(answer("/redirect/orvane_3.4.0.deb", sha256Hex(kPackage)));
    runSync(redirected->checkForUpdates(client.get()));
    ASSERT_EQ(redirected->status(), UpdateStatus::readyToRestart);
    EXPECT_TRUE(fake.lastRequest("/redirect/orvane_3.4.0.deb")->hasHeader("Authorization"));
    EXPECT_FALSE(fake.lastRequest("/downloads/orvane_3.4.0.deb")->hasHeader("Authorization"));

    // A verified installer on disk is used again without a download.
    fake.clearRequests();
    // This relies on the package the redirected updater left behind, which is why nothing is
    // removed here.
    auto third = service();
    runSync(third->checkForUpdates(client.get()));
    EXPECT_EQ(third->status(), UpdateStatus::readyToRestart);
    EXPECT_FALSE(fake.lastRequest("/downloads/orvane_3.4.0.deb").has_value());
}

TEST_F(UpdateServiceTest, ADigestMismatchOrAnInsecureAddressIsRefused)
{
    auto updater = service();
    // Sixty-four times 'a' is a well-formed digest, so the download goes ahead and the comparison
    // afterwards is what fails. Neither the .tmp file nor the final one may remain.
    fake.setUpdateCheckData(answer("/downloads/orvane_3.4.0.deb", std::string(64, 'a')));
    runSync(updater->checkForUpdates(client.get()));
    EXPECT_EQ(updater->status(), UpdateStatus::failed);
    EXPECT_EQ(updater->errorMessage(), u"Update package checksum verification failed. Please retry."_s);
    EXPECT_FALSE(QFile::exists(updatesPath(u"orvane_3.4.0.deb.tmp"_s)));
    EXPECT_FALSE(QFile::exists(updatesPath(u"orvane_3.4.0.deb"_s)));

    // One address is plain http and the other has no host. Both must fail before a request goes
    // out, so the log is cleared to drop the download made above.
    for (const std::string &url :
         {std::string("http://127.0.0.1/downloads/orvane_3.4.0.deb"), std::string("https://")}) {
        auto other = service();
        fake.clearRequests();
        fake.setUpdateCheckData(answer(url, sha256Hex(kPackage)));
        runSync(other->checkForUpdates(client.get()));
        EXPECT_EQ(other->status(), UpdateStatus::failed) << url;
        EXPECT_FALSE(fake.lastRequest("/downloads/orvane_3.4.0.deb").has_value());
    }

    auto noDigest = service();
    // "xyz" is not a SHA-256 in hex, and it has its own message, distinct from a mismatch.
    fake.setUpdateCheckData(answer("/downloads/orvane_3.4.0.deb", "xyz"));
    runSync(noDigest->checkForUpdates(client.get()));
    EXPECT_EQ(noDigest->errorMessage(), u"Update package is missing a valid SHA-256 digest."_s);
}

// A failing opener is a failure the user sees, never a quit.
TEST_F(UpdateServiceTest, TheOpenersExitCodeDecides)
{
    fake.setUpdateCheckData(answer("/downloads/orvane_3.4.0.deb", sha256Hex(kPackage)));
    auto failing = service(u"/bin/false"_s);
    runSync(failing->checkForUpdates(client.get()));
    // Reaching readyToRestart first proves that the failed status below comes from the opener and
    // not from the download.
    ASSERT_EQ(failing->status(), UpdateStatus::readyToRestart);
    runSync(failing->restartAndInstall());
    EXPECT_EQ(failing->status(), UpdateStatus::failed);
    EXPECT_TRUE(failing->errorMessage().has_value());
    EXPECT_EQ(quits, 0);

    // This program cannot even be started, so there is no exit code to read; the result must be
    // the same as for a non-zero one.
    auto missing = service(u"/nonexistent/opener"_s);
    runSync(missing->checkForUpdates(client.get()));
    runSync(missing->restartAndInstall());
    EXPECT_EQ(missing->status(), UpdateStatus::failed);
    EXPECT_EQ(quits, 0);

    auto working = service(u"/bin/true"_s);
    runSync(working->checkForUpdates(client.get()));
    runSync(working->restartAndInstall());
    EXPECT_EQ(working->status(), UpdateStatus::installing);
    // Exit code 0 leads to exactly one quit, and the status stays at installing.
    EXPECT_EQ(quits, 1);

    // An installer altered after the download is deleted, never opened.
    auto altered = service(u"/bin/true"_s);
    runSync(altered->checkForUpdates(client.get()));
    const QString path = *altered->updateInfo()->localFilePath;
    QFile file(path);
    // One extra byte changes the digest, so the file has to be hashed again at install time. The
    // opener would succeed here, so a count still at 1 shows that no second quit followed.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("x");
    file.close();
    runSync(altered->restartAndInstall());
    EXPECT_EQ(altered->status(), UpdateStatus::failed);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(quits, 1);
}

TEST_F(UpdateServiceTest, WithThePolicyOffOnlyTheOldDownloadsGo)
{
    // The folder is created by hand so that its removal can be observed.
    ASSERT_TRUE(QDir().mkpath(updatesPath(QString())));
    auto updater = service(u"/bin/true"_s, false);
    runSync(updater->checkForUpdates(client.get()));
    EXPECT_EQ(updater->status(), UpdateStatus::idle);
    updater->init(client.get());
    // init() is not awaited and its clean-up comes later, so the test polls until the folder is
    // gone. Only then does it check that no update request was sent.
    ASSERT_TRUE(FakeService::waitFor([&] { return !QDir(updatesPath(QString())).exists(); }));
    EXPECT_FALSE(fake.lastRequest("/api/app/check-update").has_value());

    PlatformUtils::setOperatingSystemOverride(u"macos"_s);
    EXPECT_FALSE(UpdatePolicy::isInAppUpdateEnabled());
    PlatformUtils::setOperatingSystemOverride(u"linux"_s);
    EXPECT_TRUE(UpdatePolicy::isInAppUpdateEnabled());
}

TEST(UpdateServiceRules, InstallerNamesAndAddresses)
{
    // This test has no fixture to reset the override, so it does so itself further down.
    PlatformUtils::setOperatingSystemOverride(u"linux"_s);
    // A plain file name with an ending allowed on Linux is kept. Path separators, a leading dot,
    // non-ASCII letters, an .msi ending or an empty name lead to update_<version code>.deb, here
    // with 7. On macOS the replacement ends in .pkg.
    const std::vector<std::pair<QString, QString>> names = {
        {u"Setup-1.2.exe"_s, u"Setup-1.2.exe"_s}, {u"app.tar.gz"_s, u"app.tar.gz"_s},
        {u"../x.deb"_s, u"update_7.deb"_s},       {u"a/b.deb"_s, u"update_7.deb"_s},
        {u".hidden.deb"_s, u"update_7.deb"_s},    {u"setup.msi"_s, u"update_7.deb"_s},
        {u"安装.deb"_s, u"update_7.deb"_s},       {u""_s, u"update_7.deb"_s},
    };
    for (const auto &[in, out] : names)
        EXPECT_EQ(UpdateService::sanitizeInstallerFileName(in, 7), out) << in.toStdString();
    PlatformUtils::setOperatingSystemOverride(u"macos"_s);
    EXPECT_EQ(UpdateService::sanitizeInstallerFileName(u"x.msi"_s, 7), u"update_7.pkg"_s);
    PlatformUtils::setOperatingSystemOverride(std::nullopt);

    EXPECT_EQ(UpdateService::resolveVerifiedDownloadUrl(u"//a/b.deb"_s, u"https://h.example//"_s),
              u"https://h.example/a/b.deb"_s);
    EXPECT_THROW(UpdateService::resolveVerifiedDownloadUrl(u"  "_s), UpdateStateError);
    EXPECT_THROW(UpdateService::resolveVerifiedDownloadUrl(u"http://h.example/a"_s), UpdateStateError);
    EXPECT_THROW(UpdateService::resolveVerifiedDownloadUrl(u"https://"_s), UpdateStateError);
    // Surrounding blanks and capital letters are tolerated, which the padded digest in the
    // download test depends on.
    EXPECT_TRUE(UpdateService::isValidSha256Hex(u" "_s + QString(64, u'F') + u" "_s));
    EXPECT_FALSE(UpdateService::isValidSha256Hex(std::nullopt));
    EXPECT_EQ(updateStatusText(UpdateStatus::readyToRestart), u"UpdateStatus.readyToRestart"_s);
}

} // namespace
