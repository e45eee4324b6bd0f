/*
 * Exercises the host end of the device channel from the app's side: an app-side method channel and
 * the handler under test share one messenger, and requests travel through it to completion before
 * a result is checked. The host can be torn down and built anew over the same temporary folders,
 * which stands for a new launch, so the tests can separate what lives on disk or in the fake
 * keyring from what lives in memory. Between launches they damage, remove or loosen the files and
 * then look at three things together: the answer on the channel, the bytes on disk and the file
 * modes. The thread running through the key tests is that a secret once wrapped must stay
 * openable, so a key that cannot be used now may lead to a refusal but not to a second key.
 */
#include "device_channel_handler.h"
#include "device_seal_key_store.h"

#include "core/platform/method_channel.h"
#include "core/services/crypto/device_secret_wrapper.h"
#include "fake_keyring.h"
#include "features/import/file_dialogs.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTimer>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Answers 0 when the path cannot be looked up, which matches none of the modes expected below, so
// a missing file fails the comparison instead of passing it. The mask drops the file type bits: a
// regular file with mode 0100600 comes out as 0600.
mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// An unreadable or missing file and an empty one both give an empty array. A test that must tell
// them apart has to ask QFileInfo as well.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Replaces the whole content, and the file is closed when the function returns, so the host can
// read it straight away. The parent folder is not created: callers make it first.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The size must be a multiple of four, because the buffer is filled in 32-bit words: 32 bytes take
// 8 words, while 30 would leave the last two bytes zero. The default gives 44 characters of
// Base64.
QString randomSecretBase64(int size = 32)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return QString::fromLatin1(bytes.toBase64());
}

QVariantMap arg(const QString &key, const QVariant &value)
{
    return QVariantMap{{key, value}};
}
// Texts take this overload. A bare literal 0 would fit both, since it is also a null pointer
// constant that a QString can be built from, which is why the zero case further down spells out
// QVariant(0).
QVariantMap arg(const QString &key, const QString &text)
{
    return QVariantMap{{key, text}};
}

class DeviceChannelTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test works on paths under a
    // folder that was not created.
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }

    // The data folder sits two levels below the temporary folder, so its creation is exercised too.
    QString dataDir() const { return m_temp.path() + u"/share/orvane-totp"_s; }
    // Kept outside the data folder on purpose of the tests: removing one of the two folders leaves
    // the other copy of the device id, or the key, where it is.
    QString settingsPath() const { return m_temp.path() + u"/config/orvane-totp.conf"_s; }
    QString keyPath() const { return dataDir() + u'/' + FileSealKeyBackend::fileName(); }
    QString markerPath() const { return dataDir() + u'/' + DeviceSealKeyStore::keyringMarkerFileName(); }

    // (Re)starts the host side, as a new launch of the program would.
    void startHost(std::shared_ptr<FakeKeyringState> keyring = nullptr)
    {
        // The old handler has to go first. Assigning the new one directly would construct it while
        // the old one is still attached to the same messenger and still holds the same settings
        // file.
        m_handler.reset();
        std::unique_ptr<SealKeyBackend> backend;
        // Only the state is shared, so a keyring's content and mode outlive the handler as a real
        // keyring outlives the program. With no keyring the store gets a null backend and works
        // with the key file alone.
        if (keyring) backend = std::make_unique<FakeKeyring>(keyring);
        m_handler = std::make_unique<DeviceChannelHandler>(
            dataDir(), std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat),
            std::make_shared<DeviceSealKeyStore>(dataDir(), std::move(backend)), &m_messenger);
    }

    // Gives back the raw result, so that a null answer, a named error and "not implemented" stay
    // distinguishable. Tests that expect either of the last two must use this and not value().
    MethodResult call(const QString &method, const QVariant &arguments = {})
    {
        return runSync(m_app.invokeMethod(method, arguments));
    }

    // Expects success but accepts a null value, since null is a regular answer of several methods.
    // The check is not fatal: after an error the caller goes on with whatever value the result
    // holds.
    QVariant value(const QString &method, const QVariant &arguments = {})
    {
        const MethodResult result = call(method, arguments);
        EXPECT_TRUE(result.isSuccess()) << method.toStdString();
        return result.value();
    }

    QVariant wrap(const QString &plaintext) { return value(u"wrapDeviceSecret"_s, arg(u"plaintext"_s, plaintext)); }
    QVariant unwrap(const QString &wrapped) { return value(u"unwrapDeviceSecret"_s, arg(u"ciphertext"_s, wrapped)); }

    // Members are destroyed in reverse order, so the handler goes before the channel and the
    // messenger it points to, and the temporary folder goes last, after the settings have been
    // written out. Keep this order when adding members.
    QTemporaryDir m_temp;
    ChannelMessenger m_messenger;
    MethodChannel m_app{ChannelNames::device(), ChannelMessenger::Side::App, &m_messenger};
    std::unique_ptr<DeviceChannelHandler> m_handler;
};

// ---- device id ------------------------------------------------------------

TEST_F(DeviceChannelTest, DeviceIdIsMadeOnceAndKeptAcrossLaunches)
{
    startHost();
    const QString id = value(u"getDeviceUniqueId"_s).toString();
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{32}$"_s).match(id).hasMatch()) << id.toStdString();
    // Asking twice in one launch shows that the id is stored or remembered and not drawn again for
    // each call.
    EXPECT_EQ(value(u"getDeviceUniqueId"_s).toString(), id);

    // The file holds the bare id with no line end, and both it and its folder are closed to other
    // users from the moment they are made.
    EXPECT_EQ(readFile(dataDir() + u"/device_id"_s), id.toUtf8());
    EXPECT_EQ(modeOf(dataDir()), 0700u);
    EXPECT_EQ(modeOf(dataDir() + u"/device_id"_s), 0600u);

    startHost();
    EXPECT_EQ(value(u"getDeviceUniqueId"_s).toString(), id);
}

TEST_F(DeviceChannelTest, DeviceIdComesBackFromTheFileWhenTheSettingsAreReset)
{
    startHost();
    const QString id = value(u"getDeviceUniqueId"_s).toString();
    // The handler is let go before its settings file is edited, as if the program had ended, so
    // that its own settings object has nothing left to write over the change.
    m_handler.reset();
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.remove(DeviceChannelHandler::deviceIdSettingsKey());
        settings.sync();
    }
    startHost();
    EXPECT_EQ(value(u"getDeviceUniqueId"_s).toString(), id);
    // The id answered above came from the file. This second look shows that it was also put back
    // into the settings, so both copies exist again.
    m_handler.reset();
    QSettings settings(settingsPath(), QSettings::IniFormat);
    EXPECT_EQ(settings.value(DeviceChannelHandler::deviceIdSettingsKey()).toString(), id);
}

TEST_F(DeviceChannelTest, EitherCopyOfTheDeviceIdRestoresTheOther)
{
    startHost();
    const QString id = value(u"getDeviceUniqueId"_s).toString();
    const QString idFile = dataDir() + u"/device_id"_s;
    ASSERT_EQ(readFile(idFile), id.toUtf8());

    // Killed between the two writes: the settings have the id, the file does not.
    ASSERT_TRUE(QFile::remove(idFile));
    startHost();
    EXPECT_EQ(value(u"getDeviceUniqueId"_s).toString(), id);
    EXPECT_EQ(readFile(idFile), id.toUtf8());

    // And the other way round.
    ASSERT_TRUE(QFile::remove(settingsPath()));
    startHost();
    EXPECT_EQ(value(u"getDeviceUniqueId"_s).toString(), id);
    // The key is spelled out here and not taken from the handler's constant. Renaming the
    // constant's value would make installed copies lose sight of their stored id, and this line
    // would fail.
    EXPECT_EQ(QSettings(settingsPath(), QSettings::IniFormat).value(u"com.orvane.totp.device_unique_id"_s).toString(),
              id);
}

TEST_F(DeviceChannelTest, SettingsThatHoldTheDeviceIdArePrivate)
{
    const QString settingsFolder = m_temp.path() + u"/config"_s;
    {
        // As earlier builds left them: readable by everyone.
        ASSERT_TRUE(QDir().mkpath(settingsFolder));
        // Entries without a group belong to the General section in the INI format, so the handler
        // finds this id under its plain key. The value is not 32 hexadecimal digits, yet it must
        // be answered as it stands.
        ASSERT_TRUE(writeFile(settingsPath(), "[General]\ncom.orvane.totp.device_unique_id=abc\n"));
        // The mode is set explicitly because the mode a new file gets depends on the umask of
        // whoever runs the tests.
        ASSERT_EQ(::chmod(QFile::encodeName(settingsPath()).constData(), 0644), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(settingsFolder).constData(), 0755), 0);
    }
    startHost();
    EXPECT_EQ(value(u"getDeviceUniqueId"_s).toString(), u"abc"_s);
    EXPECT_EQ(modeOf(settingsPath()), 0600u);
    EXPECT_EQ(modeOf(settingsFolder), 0700u);

    // Made afresh: private from its first write.
    QDir(settingsFolder).removeRecursively();
    startHost();
    value(u"getDeviceUniqueId"_s);
    EXPECT_EQ(modeOf(settingsPath()), 0600u);
    EXPECT_EQ(modeOf(settingsFolder), 0700u);
    // A later write may put a new file in the place of the old one, so the mode has to hold after
    // this change as well and not only after the first write.
    value(u"setHideToBackgroundOnClose"_s, arg(u"enabled"_s, false));
    EXPECT_EQ(modeOf(settingsPath()), 0600u);
}

TEST_F(DeviceChannelTest, DeviceIdIsAnsweredWhileTheWindowIsTornDown)
{
    startHost();
    const QString id = value(u"getDeviceUniqueId"_s).toString();
    // The id must still be answered once the handler object is gone, so its answer cannot depend
    // on the handler's lifetime. The other methods below fall back to "not implemented" at that
    // point.
    m_handler.reset();
    // Without it the app would fall back to the identifier every install shares.
    EXPECT_EQ(value(u"getDeviceUniqueId"_s).toString(), id);
    for (const char *method : {"getDesktopAutofillCapabilities", "wrapDeviceSecret", "copySensitiveClipboard"})
        EXPECT_TRUE(call(QString::fromLatin1(method)).isNotImplemented()) << method;
}

TEST_F(DeviceChannelTest, DeviceIdFileIsTrimmedAndLeftAsItIs)
{
    ASSERT_TRUE(QDir().mkpath(dataDir()));
    // No settings exist yet, so the file is the only source. The spaces and the line end are
    // dropped from the answer, but the file itself is not rewritten in a tidier form.
    ASSERT_TRUE(writeFile(dataDir() + u"/device_id"_s, "  kept-id-from-file \n"));
    startHost();
    EXPECT_EQ(value(u"getDeviceUniqueId"_s).toString(), u"kept-id-from-file"_s);
    EXPECT_EQ(readFile(dataDir() + u"/device_id"_s), QByteArray("  kept-id-from-file \n"));
}

TEST_F(DeviceChannelTest, StoredDeviceIdIsAnsweredUnchanged)
{
    {
        // The inner scope ends before the host starts, which writes the value to disk. Unlike the
        // text of the id file, a value from the settings is not trimmed: capitals, spaces and the
        // tab come back untouched.
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(DeviceChannelHandler::deviceIdSettingsKey(), u" Any Form \t"_s);
    }
    startHost();
    EXPECT_EQ(value(u"getDeviceUniqueId"_s).toString(), u" Any Form \t"_s);
}

// ---- wrap and unwrap ------------------------------------------------------

TEST_F(DeviceChannelTest, WrapAndUnwrapRoundTrip)
{
    startHost();
    const QString secret = randomSecretBase64();
    const QString first = wrap(secret).toString();
    const QString second = wrap(secret).toString();

    ASSERT_TRUE(first.startsWith(u"ls1:"_s)) << first.toStdString();
    EXPECT_NE(first, second) << "every wrap takes a new nonce";
    // 12-byte nonce + 32 bytes + 16-byte tag.
    EXPECT_EQ(QByteArray::fromBase64(first.mid(4).toLatin1()).size(), 60);

    EXPECT_EQ(unwrap(first).toString(), secret);
    EXPECT_EQ(unwrap(second).toString(), secret);
    // White space around a wrapped text is ignored, as it may pick some up on its way through
    // storage. White space inside it is a different matter and is refused in a later test.
    EXPECT_EQ(unwrap(u"  \n"_s + first + u"\r\n "_s).toString(), secret);

    EXPECT_EQ(readFile(keyPath()).size(), 32);
    EXPECT_EQ(modeOf(keyPath()), 0600u);
    EXPECT_EQ(modeOf(dataDir()), 0700u);

    startHost();
    EXPECT_EQ(unwrap(first).toString(), secret) << "the key outlives the launch";
}

TEST_F(DeviceChannelTest, WrapOfAOneByteSecretAndTrimmedInput)
{
    startHost();
    const QString wrapped = wrap(u"  QQ==\n"_s).toString();
    ASSERT_TRUE(wrapped.startsWith(u"ls1:"_s));
    // One byte of secret makes a box of 12 + 1 + 16 = 29 bytes, which is 40 characters of Base64,
    // and the four characters of the prefix bring it to 44. The input's own white space must not
    // be counted in.
    EXPECT_EQ(wrapped.size(), 44);
    EXPECT_EQ(unwrap(wrapped).toString(), u"QQ=="_s);
}

TEST_F(DeviceChannelTest, WrapAnswersNullForUnusableInput)
{
    startHost();
    // Each text is sound apart from the one rule it breaks. "QQ==QUJD", for instance, has a good
    // alphabet and a length of eight, so only the fill in the middle can get it refused, and
    // "QUJD" in the last case is valid Base64 that merely arrives without a map.
    const struct
    {
        const char *name;
        QVariant arguments;
    } cases[] = {
        {"empty", arg(u"plaintext"_s, u""_s)},
        {"white space", arg(u"plaintext"_s, u" \t\r\n"_s)},
        {"outside the alphabet", arg(u"plaintext"_s, u"QUJD!!=="_s)},
        {"line break inside", arg(u"plaintext"_s, u"QUJD\nREVG"_s)},
        {"url-safe alphabet", arg(u"plaintext"_s, u"__--"_s)},
        {"length not a multiple of four", arg(u"plaintext"_s, u"QUJ"_s)},
        {"fill in the middle", arg(u"plaintext"_s, u"QQ==QUJD"_s)},
        {"only fill", arg(u"plaintext"_s, u"===="_s)},
        {"not a text", arg(u"plaintext"_s, 42)},
        {"missing", QVariantMap{}},
        {"arguments not a map", u"QUJD"_s},
    };
    for (const auto &c : cases) {
        const MethodResult result = call(u"wrapDeviceSecret"_s, c.arguments);
        // Unusable input is a successful call with a null value, not an error.
        EXPECT_TRUE(result.isSuccess()) << c.name;
        EXPECT_TRUE(result.value().isNull()) << c.name;
    }
    EXPECT_FALSE(QFile::exists(keyPath())) << "no key is made for input that is refused first";
}

TEST_F(DeviceChannelTest, UnwrapAnswersNullForForeignOrUnopenedTextAndNamesMalformedOnes)
{
    startHost();
    const QString wrapped = wrap(randomSecretBase64()).toString();
    const QString body = wrapped.mid(4);
    QByteArray box = QByteArray::fromBase64(body.toLatin1());

    QByteArray flipped = box;
    // Byte 20 lies in the ciphertext, which follows the 12 bytes of the nonce, and the last byte
    // lies in the tag. Flipping a single bit guarantees a change whatever the random bytes are.
    flipped[20] = char(flipped[20] ^ 0x01);
    QByteArray badTag = box;
    badTag[badTag.size() - 1] = char(badTag[badTag.size() - 1] ^ 0x80);
    // Nonce and tag alone need 12 + 16 = 28 bytes, so 27 can hold no box. As 27 is a multiple of
    // three its Base64 is well formed, which leaves the length as the only defect.
    const QString tooShort = QString::fromLatin1(box.left(27).toBase64());

    // The gap case matters because Qt's Base64 decoding skips foreign characters by default: a
    // lenient decoder would open that text as if nothing were wrong. A text with another prefix,
    // or none, is not this host's to judge and gets null, not the malformed error.
    const struct
    {
        const char *name;
        QVariant arguments;
        // A text of this host's kind that cannot be a box: provable damage,
        // told apart from a box that does not open (the key may be away).
        bool malformed = false;
    } cases[] = {
        {"ciphertext changed", arg(u"ciphertext"_s, u"ls1:"_s + QString::fromLatin1(flipped.toBase64()))},
        {"tag changed", arg(u"ciphertext"_s, u"ls1:"_s + QString::fromLatin1(badTag.toBase64()))},
        {"prefix of another host", arg(u"ciphertext"_s, u"mc1:"_s + body)},
        {"prefix in capitals", arg(u"ciphertext"_s, u"LS1:"_s + body)},
        {"no prefix", arg(u"ciphertext"_s, body)},
        {"not Base64", arg(u"ciphertext"_s, u"ls1:%%%%"_s + body), true},
        {"Base64 with a gap", arg(u"ciphertext"_s, u"ls1:"_s + body.left(8) + u' ' + body.mid(8)), true},
        {"too short", arg(u"ciphertext"_s, u"ls1:"_s + tooShort), true},
        {"prefix alone", arg(u"ciphertext"_s, u"ls1:"_s), true},
        {"not a text", arg(u"ciphertext"_s, QVariant(QByteArray("ls1:")))},
        {"missing", QVariantMap{}},
    };
    for (const auto &c : cases) {
        const MethodResult result = call(u"unwrapDeviceSecret"_s, c.arguments);
        if (c.malformed) {
            EXPECT_TRUE(result.isError()) << c.name;
            EXPECT_EQ(result.errorCode(), DeviceSecretWrapper::kMalformedErrorCode) << c.name;
        } else {
            EXPECT_TRUE(result.isSuccess()) << c.name;
            EXPECT_TRUE(result.value().isNull()) << c.name;
        }
    }
}

// A wrapped value in hand proves that a key was made: a key file that is gone
// is named as such (waiting will not bring it back), and no new key is made,
// neither now nor by a later wrap or launch, since it would never open what
// was wrapped under the old one. The file put back opens it again.
TEST_F(DeviceChannelTest, UnwrapAfterTheKeyFileIsGoneSaysSoAndNeverMakesANewKey)
{
    startHost();
    const QString secret = randomSecretBase64();
    const QString wrapped = wrap(secret).toString();
    const QByteArray oldKey = readFile(keyPath());
    ASSERT_TRUE(QFile::remove(keyPath()));

    const MethodResult result = call(u"unwrapDeviceSecret"_s, arg(u"ciphertext"_s, wrapped));
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.errorCode(), DeviceSecretWrapper::kSealKeyMissingErrorCode);
    // The error's details carry the path of the key file, so the app can name the file that has to
    // be put back.
    EXPECT_EQ(result.errorDetails().toString(), keyPath());
    EXPECT_FALSE(QFileInfo::exists(keyPath()));
    EXPECT_TRUE(wrap(secret).isNull());
    // A new handler and a new store know nothing of the earlier refusal, so whatever holds back a
    // new key must come from outside those objects.
    startHost();
    EXPECT_TRUE(wrap(secret).isNull());
    EXPECT_FALSE(QFileInfo::exists(keyPath()));

    ASSERT_TRUE(writeFile(keyPath(), oldKey));
    // No restart comes before this. The store has to look at the file again after a failure and
    // may not hold on to "missing" for the rest of the launch.
    EXPECT_EQ(unwrap(wrapped).toString(), secret);
    EXPECT_FALSE(wrap(secret).isNull());
    EXPECT_EQ(readFile(keyPath()), oldKey);
}

// ---- a key that exists but cannot be used now is never replaced ------------

TEST_F(DeviceChannelTest, DamagedKeyFileIsNeverReplaced)
{
    // A damage step receives the path and the original key, and its partner tells whether that
    // damage is still in place afterwards. The emptied case asks QFileInfo because readFile()
    // would give the same empty answer for a file that had vanished.
    const struct
    {
        const char *name;
        std::function<void(const QString &path, const QByteArray &key)> damage;
        std::function<bool(const QString &path)> stillDamaged;
    } cases[] = {
        {"replaced by a folder", [](const QString &path, const QByteArray &) { QDir().mkdir(path); },
         [](const QString &path) { return QFileInfo(path).isDir(); }},
        {"cut to 31 bytes", [](const QString &path, const QByteArray &key) { writeFile(path, key.left(31)); },
         [](const QString &path) { return readFile(path).size() == 31; }},
        {"grown to 33 bytes", [](const QString &path, const QByteArray &key) { writeFile(path, key + 'x'); },
         [](const QString &path) { return readFile(path).size() == 33; }},
        {"emptied", [](const QString &path, const QByteArray &) { writeFile(path, {}); },
         [](const QString &path) { return QFileInfo(path).isFile() && QFileInfo(path).size() == 0; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the data folder makes each round begin like a fresh install with a key of its
        // own, so the damage of one round cannot reach the next.
        QDir(dataDir()).removeRecursively();
        startHost();
        const QString secret = randomSecretBase64();
        const QString wrapped = wrap(secret).toString();
        ASSERT_TRUE(wrapped.startsWith(u"ls1:"_s));
        const QByteArray key = readFile(keyPath());
        ASSERT_EQ(key.size(), 32);

        // The file has to be gone before the damage is done, or a folder could not be made under
        // the same name.
        ASSERT_TRUE(QFile::remove(keyPath()));
        c.damage(keyPath(), key);

        const MethodResult result = call(u"unwrapDeviceSecret"_s, arg(u"ciphertext"_s, wrapped));
        ASSERT_TRUE(result.isError());
        EXPECT_EQ(result.errorCode(), DeviceSecretWrapper::kSealKeyDamagedErrorCode);
        EXPECT_EQ(result.errorDetails().toString(), keyPath());
        EXPECT_TRUE(wrap(secret).isNull());
        startHost();
        // The damage is named again after a restart: the wrap refused just before must not have
        // left anything behind that changes the diagnosis.
        EXPECT_EQ(call(u"unwrapDeviceSecret"_s, arg(u"ciphertext"_s, wrapped)).errorCode(),
                  DeviceSecretWrapper::kSealKeyDamagedErrorCode);
        EXPECT_TRUE(c.stillDamaged(keyPath()));

        // Once the file can be read again, what was wrapped before opens again.
        if (QFileInfo(keyPath()).isDir()) QDir().rmdir(keyPath());
        // Putting back the same 32 bytes is enough without a restart, so a damaged key is not
        // remembered as damaged either.
        ASSERT_TRUE(writeFile(keyPath(), key));
        EXPECT_EQ(unwrap(wrapped).toString(), secret);
    }
}

// ---- keyring ----------------------------------------------------------------

TEST_F(DeviceChannelTest, KeyGoesToAnAnsweringKeyringAndNotToTheFile)
{
    auto keyring = std::make_shared<FakeKeyringState>();
    startHost(keyring);
    const QString secret = randomSecretBase64();
    const QString wrapped = wrap(secret).toString();
    ASSERT_TRUE(wrapped.startsWith(u"ls1:"_s));
    EXPECT_EQ(keyring->writes, 1);
    EXPECT_FALSE(QFile::exists(keyPath()));
    // The marker file records that the key went to the keyring. Later launches need it to tell a
    // keyring that has lost sight of the key from one that never had it.
    EXPECT_TRUE(QFile::exists(markerPath()));
    EXPECT_EQ(modeOf(dataDir()), 0700u);

    startHost(keyring);
    EXPECT_EQ(unwrap(wrapped).toString(), secret);
    // The count is still 1 after the second launch, so the key was read back and not made and
    // stored again.
    EXPECT_EQ(keyring->writes, 1);
}

// A locked keyring answers "no such entry", and the marker beside the key
// file may be gone (deleted, or an older copy of the folder put back): a
// sealed value asking for the key proves there is one, and nothing replaces it.
TEST_F(DeviceChannelTest, ALockedKeyringWithoutItsMarkerNeverLeadsToANewKey)
{
    auto keyring = std::make_shared<FakeKeyringState>();
    startHost(keyring);
    const QString secret = randomSecretBase64();
    const QString wrapped = wrap(secret).toString();
    ASSERT_TRUE(wrapped.startsWith(u"ls1:"_s));
    ASSERT_EQ(keyring->writes, 1);

    ASSERT_TRUE(QFile::remove(markerPath()));
    keyring->mode = FakeKeyringState::Mode::Forgets;
    startHost(keyring);
    // The order counts: this mode answers as an empty keyring would, and with the marker gone a
    // wrap alone would look like a first use. Unwrapping first supplies the proof that a key
    // exists and restores the marker, and that is what the wrap below then respects.
    EXPECT_TRUE(unwrap(wrapped).isNull());
    EXPECT_TRUE(QFile::exists(markerPath()));
    EXPECT_TRUE(wrap(secret).isNull());
    EXPECT_EQ(keyring->writes, 1);
    EXPECT_FALSE(QFile::exists(keyPath()));

    keyring->mode = FakeKeyringState::Mode::Answers;
    startHost(keyring);
    EXPECT_EQ(unwrap(wrapped).toString(), secret);
}

TEST_F(DeviceChannelTest, RefusingKeyringNeverLeadsToANewKey)
{
    auto keyring = std::make_shared<FakeKeyringState>();
    startHost(keyring);
    const QString secret = randomSecretBase64();
    const QString wrapped = wrap(secret).toString();
    ASSERT_TRUE(wrapped.startsWith(u"ls1:"_s));

    // The marker is left in place here, so it has to hold in all three modes, including the two in
    // which the keyring seems to be missing or empty.
    for (auto mode :
         {FakeKeyringState::Mode::Refuses, FakeKeyringState::Mode::Absent, FakeKeyringState::Mode::Forgets}) {
        keyring->mode = mode;
        startHost(keyring);
        EXPECT_TRUE(unwrap(wrapped).isNull());
        EXPECT_TRUE(wrap(secret).isNull());
        EXPECT_FALSE(QFile::exists(keyPath())) << "a key in the file would split the secrets between two keys";
        EXPECT_EQ(keyring->writes, 1) << int(mode);
    }

    keyring->mode = FakeKeyringState::Mode::Answers;
    // The handler started in the last round is still running and failed a moment ago. It must ask
    // the keyring again now that it answers.
    EXPECT_EQ(unwrap(wrapped).toString(), secret);
}

TEST_F(DeviceChannelTest, RefusingKeyringOnAFreshInstallMakesNoKey)
{
    auto keyring = std::make_shared<FakeKeyringState>();
    // A keyring that refuses is not the same as none at all: an absent one lets the key go to the
    // file, as a later test shows, while a refusing one may already hold a key, so nothing is
    // made.
    keyring->mode = FakeKeyringState::Mode::Refuses;
    startHost(keyring);
    EXPECT_TRUE(wrap(randomSecretBase64()).isNull());
    EXPECT_FALSE(QFile::exists(keyPath()));
    EXPECT_EQ(keyring->writes, 0);
}

TEST_F(DeviceChannelTest, FailedKeyringWriteAnswersNullAndTriesAgainLater)
{
    auto keyring = std::make_shared<FakeKeyringState>();
    keyring->failWrites = true;
    startHost(keyring);
    const QString secret = randomSecretBase64();
    EXPECT_TRUE(wrap(secret).isNull());
    // A failed write must not fall back to the file either, or the key would end up there although
    // a keyring is in charge.
    EXPECT_FALSE(QFile::exists(keyPath()));

    keyring->failWrites = false;
    // The same host gets a second chance, which shows that the failure was not kept for the
    // launch.
    const QString wrapped = wrap(secret).toString();
    ASSERT_TRUE(wrapped.startsWith(u"ls1:"_s));
    EXPECT_EQ(unwrap(wrapped).toString(), secret);
}

TEST_F(DeviceChannelTest, WithoutAKeyringTheFileKeepsTheKeyEvenWhenAKeyringAppearsLater)
{
    auto keyring = std::make_shared<FakeKeyringState>();
    keyring->mode = FakeKeyringState::Mode::Absent;
    startHost(keyring);
    const QString secret = randomSecretBase64();
    const QString wrapped = wrap(secret).toString();
    ASSERT_TRUE(wrapped.startsWith(u"ls1:"_s));
    EXPECT_EQ(readFile(keyPath()).size(), 32);
    EXPECT_FALSE(QFile::exists(markerPath()));

    keyring->mode = FakeKeyringState::Mode::Answers;
    startHost(keyring);
    EXPECT_EQ(unwrap(wrapped).toString(), secret);
    // The key in the file wins over a keyring that turns up later and is not moved into it, so
    // what was wrapped before stays readable.
    EXPECT_EQ(keyring->writes, 0);
}

TEST_F(DeviceChannelTest, ConcurrentFirstUsesShareOneKey)
{
    auto keyring = std::make_shared<FakeKeyringState>();
    keyring->slow = true;
    startHost(keyring);
    const QString a = randomSecretBase64();
    const QString b = randomSecretBase64();

    // Both calls are begun before either is waited for, and the slow keyring keeps the first one
    // busy while the second arrives. If each made its own key there would be two writes, and one
    // of the secrets would no longer open.
    auto first = m_app.invokeMethod(u"wrapDeviceSecret"_s, arg(u"plaintext"_s, a));
    auto second = m_app.invokeMethod(u"wrapDeviceSecret"_s, arg(u"plaintext"_s, b));
    const QString wrappedA = runSync(std::move(first)).value().toString();
    const QString wrappedB = runSync(std::move(second)).value().toString();

    EXPECT_EQ(keyring->writes, 1);
    EXPECT_EQ(unwrap(wrappedA).toString(), a);
    EXPECT_EQ(unwrap(wrappedB).toString(), b);
}

TEST_F(DeviceChannelTest, DefaultStoreUsesTheFileWhereNoSecretServiceRuns)
{
    // The default store would use the keyring of whoever runs the tests, so the test runs only
    // where no session bus can be reached.
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a session bus is present; its keyring is not ours to touch";
    // Built by hand because startHost() passes either a fake keyring or no backend, while this
    // test is about the store's own choice.
    m_handler = std::make_unique<DeviceChannelHandler>(
        dataDir(), std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat),
        DeviceSealKeyStore::createDefault(dataDir()), &m_messenger);
    const QString secret = randomSecretBase64();
    const QString wrapped = wrap(secret).toString();
    ASSERT_TRUE(wrapped.startsWith(u"ls1:"_s));
    EXPECT_EQ(readFile(keyPath()).size(), 32);
    EXPECT_FALSE(QFile::exists(markerPath()));
    EXPECT_EQ(unwrap(wrapped).toString(), secret);
}

TEST_F(DeviceChannelTest, KeyStorageTellsWhetherTheKeyLiesBesideTheData)
{
    const QString kKeyring = DeviceChannelHandler::keyStorageKeyring();
    const QString kFile = DeviceChannelHandler::keyStorageFile();
    auto keyring = std::make_shared<FakeKeyringState>();
    startHost(keyring);
    EXPECT_EQ(value(u"getDeviceKeyStorage"_s).toString(), kKeyring);

    // Unavailable now: no answer rather than a guess.
    keyring->mode = FakeKeyringState::Mode::Refuses;
    startHost(keyring);
    EXPECT_TRUE(value(u"getDeviceKeyStorage"_s).isNull());

    // This removes the marker along with the folder, so the next host no longer expects its key in
    // a keyring and starts as a fresh install.
    QDir(dataDir()).removeRecursively();
    startHost();
    EXPECT_EQ(value(u"getDeviceKeyStorage"_s).toString(), kFile);
    // Nothing has been wrapped since the folder was cleared, so asking where the key lies is
    // enough to make one.
    EXPECT_EQ(readFile(keyPath()).size(), 32);

    // A key made while no keyring answered stays in its file.
    startHost(std::make_shared<FakeKeyringState>());
    EXPECT_EQ(value(u"getDeviceKeyStorage"_s).toString(), kFile);
}

TEST_F(DeviceChannelTest, KeyFileWithALooserModeIsTightenedAndStillUsed)
{
    startHost();
    const QString secret = randomSecretBase64();
    const QString wrapped = wrap(secret).toString();
    ASSERT_TRUE(wrapped.startsWith(u"ls1:"_s));
    const QByteArray key = readFile(keyPath());

    // These modes let others read but not write, so the key is still the one the host made: it is
    // used and the modes are tightened. Write access for others is treated differently in the next
    // test.
    ASSERT_EQ(::chmod(QFile::encodeName(keyPath()).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dataDir()).constData(), 0755), 0);
    startHost();
    EXPECT_EQ(unwrap(wrapped).toString(), secret);
    EXPECT_EQ(modeOf(keyPath()), 0600u);
    EXPECT_EQ(modeOf(dataDir()), 0700u);
    EXPECT_EQ(readFile(keyPath()), key);
}

TEST_F(DeviceChannelTest, KeyOrFolderThatOthersControlIsRefusedAndNeverReplaced)
{
    // Another user that owns the path or may write to it could have put a key
    // of their own there. Only root can hand a file to another user.
    const bool root = ::geteuid() == 0;
    const struct
    {
        const char *name;
        bool onFolder;
        mode_t mode;
        bool otherOwner;
    } cases[] = {
        {"key file writable by the group", false, 0620, false}, {"key file writable by all", false, 0666, false},
        {"folder writable by all", true, 0777, false},          {"key file of another user", false, 0600, true},
        {"folder of another user", true, 0700, true},
    };
    for (const auto &c : cases) {
        // Changing the owner takes root, so the two cases that need it are passed over for an
        // ordinary user.
        if (c.otherOwner && !root) continue;
        QDir(dataDir()).removeRecursively();
        startHost();
        const QString secret = randomSecretBase64();
        const QString wrapped = wrap(secret).toString();
        ASSERT_TRUE(wrapped.startsWith(u"ls1:"_s)) << c.name;
        const QByteArray key = readFile(keyPath());

        // Only one of the two, the key file or its folder, is changed in a round, so each has to
        // be checked in its own right.
        const QByteArray target = QFile::encodeName(c.onFolder ? dataDir() : keyPath());
        ASSERT_EQ(::chmod(target.constData(), c.mode), 0) << c.name;
        if (c.otherOwner) {
            ASSERT_EQ(::chown(target.constData(), 4242, 4242), 0) << c.name;
        }

        startHost();
        EXPECT_TRUE(unwrap(wrapped).isNull()) << c.name;
        EXPECT_TRUE(wrap(secret).isNull()) << c.name;
        // A refusal must leave the file alone, since it may well be the real key, which is what
        // the second half of the round relies on.
        EXPECT_EQ(readFile(keyPath()), key) << c.name;

        // Back in our hands, the same key opens the secret again.
        if (c.otherOwner) {
            // The owner is restored before the mode, and both must be right again before the host
            // accepts the key.
            ASSERT_EQ(::chown(target.constData(), ::geteuid(), ::getegid()), 0);
        }
        ASSERT_EQ(::chmod(target.constData(), c.onFolder ? 0700 : 0600), 0);
        startHost();
        EXPECT_EQ(unwrap(wrapped).toString(), secret) << c.name;
    }
}

// ---- clipboard, settings, capabilities, other methods ----------------------

TEST_F(DeviceChannelTest, SensitiveCopyCarriesThePasswordManagerHint)
{
    startHost();
    QClipboard *clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);

    EXPECT_EQ(value(u"copySensitiveClipboard"_s, arg(u"text"_s, u"123 456"_s)), QVariant(true));
    const QMimeData *mime = clipboard->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->text(), u"123 456"_s);
    EXPECT_EQ(mime->data(u"x-kde-passwordManagerHint"_s), QByteArray("secret"));

    for (const QVariant &arguments :
         {QVariant(arg(u"text"_s, u""_s)), QVariant(QVariantMap{}), QVariant(arg(u"text"_s, 7))}) {
        // Text is put there first so that an empty clipboard afterwards is the work of the call. A
        // missing or non-text argument clears it just as an empty text does, and the answer is
        // still true.
        clipboard->setText(u"left over"_s);
        EXPECT_EQ(value(u"copySensitiveClipboard"_s, arguments), QVariant(true));
        EXPECT_TRUE(clipboard->text().isEmpty());
    }
}

TEST_F(DeviceChannelTest, HideToBackgroundSettingIsParsedAndKept)
{
    startHost();
    EXPECT_EQ(value(u"getHideToBackgroundOnClose"_s), QVariant(true)) << "absent means on";

    // Only a boolean false or a number equal to zero turns the setting off: 0 and 0.0 do, 2 does
    // not. The text "false", a missing entry and a bare false outside a map all leave it on.
    const struct
    {
        const char *name;
        QVariant arguments;
        bool expected;
    } cases[] = {
        {"false", arg(u"enabled"_s, false), false},
        {"true", arg(u"enabled"_s, true), true},
        {"zero", arg(u"enabled"_s, QVariant(0)), false},
        {"two", arg(u"enabled"_s, 2), true},
        {"zero as a double", arg(u"enabled"_s, 0.0), false},
        {"the text false", arg(u"enabled"_s, u"false"_s), true},
        {"missing", QVariantMap{}, true},
        {"arguments not a map", QVariant(false), true},
    };
    for (const auto &c : cases) {
        // Start from the opposite value so that each case must write.
        call(u"setHideToBackgroundOnClose"_s, arg(u"enabled"_s, !c.expected));
        EXPECT_EQ(value(u"setHideToBackgroundOnClose"_s, c.arguments), QVariant(true)) << c.name;
        // The result is read both over the channel and from the handler directly, because the
        // window asks the handler without going through a message.
        EXPECT_EQ(value(u"getHideToBackgroundOnClose"_s), QVariant(c.expected)) << c.name;
        EXPECT_EQ(m_handler->hideToBackgroundOnClose(), c.expected) << c.name;
    }

    call(u"setHideToBackgroundOnClose"_s, arg(u"enabled"_s, false));
    startHost();
    EXPECT_FALSE(m_handler->hideToBackgroundOnClose()) << "kept across launches";

    m_handler.reset();
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(DeviceChannelHandler::hideToBackgroundSettingsKey(), u"garbage"_s);
    }
    startHost();
    EXPECT_TRUE(m_handler->hideToBackgroundOnClose()) << "a stored value that is not a boolean means on";
}

TEST_F(DeviceChannelTest, DesktopAutofillCapabilitiesOfThisHost)
{
    startHost();
    // An entry missing from the map would give an invalid variant, which does not equal false, so
    // the checks below also demand that each entry is present.
    const QVariantMap capabilities = value(u"getDesktopAutofillCapabilities"_s).toMap();
    EXPECT_EQ(capabilities.value(u"globalHotkeySupported"_s), QVariant(false));
    EXPECT_EQ(capabilities.value(u"globalHotkeyRegistered"_s), QVariant(false));
    EXPECT_EQ(capabilities.value(u"autoTypeSupported"_s), QVariant(false));
    EXPECT_EQ(capabilities.value(u"sensitiveClipboardSupported"_s), QVariant(true));
    EXPECT_EQ(capabilities.value(u"hotkeyLabel"_s), QVariant(u"Ctrl+Shift+L"_s));
}

// The empty vault's restore asks for a rescue file: the desktop's open-file
// dialog picks it and its text comes back; a cancelled pick, an empty or an
// oversized file answer null.
TEST_F(DeviceChannelTest, ARescueFileIsPickedInTheOpenFileDialogAndItsTextAnswered)
{
    startHost();
    const QString file = m_temp.filePath(u"orvane_rescue.txt"_s);
    std::optional<QString> picked;
    int dialogs = 0;
    // The replacement picker reads these local variables by reference, so later changes to the
    // pick take effect without setting it again, and the counter shows whether a dialog was really
    // asked for.
    FileDialogs::setOpenPicker([&](QWidget *, QString) -> QCoro::Task<std::optional<QString>> {
        ++dialogs;
        co_return picked;
    });
    const auto write = [&](const QByteArray &bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    };
    write("ORV1:sealed-mirror-text");
    picked = file;
    EXPECT_EQ(value(u"pickRescueFile"_s), QVariant(u"ORV1:sealed-mirror-text"_s));
    picked.reset();
    EXPECT_FALSE(value(u"pickRescueFile"_s).isValid());
    picked = file;
    write(QByteArray());
    EXPECT_FALSE(value(u"pickRescueFile"_s).isValid());
    // One byte above 20 MiB, 20971521 bytes, is already refused.
    write(QByteArray(20 * 1024 * 1024 + 1, 'x'));
    EXPECT_FALSE(value(u"pickRescueFile"_s).isValid());
    // Each of the four requests opened the dialog once: the good file, the cancelled pick, the
    // empty file and the oversized one.
    EXPECT_EQ(dialogs, 4);
    // The picker is kept outside this test and refers to its local variables, so it must be
    // cleared before they go. A fatal check added between setting and clearing it would return
    // early and leave it behind.
    FileDialogs::setOpenPicker({});
}

TEST_F(DeviceChannelTest, MethodsOfOtherPlatformsAreNotImplemented)
{
    startHost();
    // The last name is a known method written in lower case: names are matched exactly, capitals
    // included.
    for (const char *method : {"openAppSettings",
                               "clearSensitiveClipboard",
                               "setGlobalQuickFillHotkeyEnabled",
                               "performAutoType",
                               "authenticateBiometric",
                               "checkBiometricSupport",
                               "scanBarcode",
                               "requestCameraPermission",
                               "checkCameraPermission",
                               "writeRescueToMediaStore",
                               "readRescueFromMediaStore",
                               "deleteRescueFromMediaStore",
                               "checkRescueBackupExists",
                               "pickBackupFile",
                               "saveBackupFile",
                               "launchFidoPasskeyUri",
                               "installApk",
                               "getApkArchiveInfo",
                               "getAppInstallInfo",
                               "openCaptchaDialog",
                               "getdeviceuniqueid"}) {
        EXPECT_TRUE(call(QString::fromLatin1(method)).isNotImplemented()) << method;
    }
}

} // namespace
