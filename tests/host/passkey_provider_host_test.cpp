// The host's credential store and passkey-provider channel against a fake
// autofill extension (which reads the sealed snapshot and appends events the
// way the real one would) and a recording identity store.

#include "credential_identity_store.h"
#include "device_seal_key.h"
#include "device_secret_box.h"
#include "passkey_provider_bridge.h"
#include "passkey_shared_store.h"

#include "core/platform/method_channel.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// The autofill extension's side of the shared file: open, append, reseal.
class FakeAutofillExtension
{
public:
    explicit FakeAutofillExtension(QString directory) : m_dir(std::move(directory)) {}

    // Gives nothing when the key or file is missing or the box does not open. Parsing comes after
    // a successful open, and malformed JSON would throw there.
    std::optional<Json> read() const
    {
        const auto key = loadKey();
        QFile file(QDir(m_dir).filePath(PasskeySharedStore::fileName()));
        if (!key || !file.open(QIODevice::ReadOnly)) return std::nullopt;
        const auto plain = DeviceSecretBox::open(*key, file.readAll());
        if (!plain) return std::nullopt;
        return Json::parse(plain->toStdString());
    }

    // Reads the whole snapshot, adds one event at the end and seals it all again, so the other
    // sections are carried over. Needs an earlier push, because write fails its assertion without
    // a key file.
    void appendEvent(const Json &event)
    {
        Json snapshot = read().value_or(Json::object());
        if (!snapshot.contains("pendingEvents")) snapshot["pendingEvents"] = Json::array();
        snapshot["pendingEvents"].push_back(event);
        write(snapshot);
    }

    // Returns void because the ASSERT macros need it. A failed assertion leaves this helper but
    // not the calling test.
    void write(const Json &snapshot)
    {
        const auto key = loadKey();
        ASSERT_TRUE(key);
        const std::string text = snapshot.dump();
        const auto box = DeviceSecretBox::seal(*key, QByteArray(text.data(), qsizetype(text.size())));
        ASSERT_TRUE(box);
        QFile file(QDir(m_dir).filePath(PasskeySharedStore::fileName()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(*box);
    }

private:
    // Reads the key file afresh on each call, so the helper follows whatever key the host has on
    // disk at that moment.
    std::optional<DeviceSealKey> loadKey() const
    {
        QFile file(QDir(m_dir).filePath(PasskeySharedStore::keyFileName()));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        const QByteArray bytes = file.readAll();
        return DeviceSealKey::fromBytes(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                        size_t(bytes.size()));
    }

    QString m_dir;
};

// Keeps the request names in order and the identities as they stand after the last request. Both
// replace calls overwrite the full list, so a test looks at requests to tell which one the host
// chose.
class RecordingIdentityStore final : public CredentialIdentityStore
{
public:
    bool enabled = true;
    QStringList requests;
    QList<CredentialIdentity> registered;

    QCoro::Task<bool> isEnabled() override { co_return enabled; }
    QCoro::Task<> replaceCredentialIdentities(QList<CredentialIdentity> identities) override
    {
        requests.append(u"replace"_s);
        registered = std::move(identities);
        co_return;
    }
    QCoro::Task<> replacePasswordIdentities(QList<CredentialIdentity> identities) override
    {
        requests.append(u"replacePasswords"_s);
        registered = std::move(identities);
        co_return;
    }
    QCoro::Task<> removeAllCredentialIdentities() override
    {
        requests.append(u"removeAll"_s);
        registered.clear();
        co_return;
    }
};

QVariantMap passkeyMap(const QString &id, const QString &user = u"bob"_s)
{
    // The private key text follows from the id: AAEC gives pk-AAEC. The explicit QString matters
    // where string concatenation yields a builder expression, which a QVariant cannot hold.
    return {{u"credentialId"_s, id},
            {u"rpId"_s, u"example.com"_s},
            {u"privateKey"_s, QString(u"pk-"_s + id)},
            {u"userName"_s, user},
            {u"userHandle"_s, u"dXNlcg"_s}};
}

// The one-time-code secret carries a space on purpose, so that a push shows whether the host
// removes it.
QVariantMap passwordMap(qint64 recordId, const QString &user, const QStringList &urls, const QString &password)
{
    QVariantList list;
    for (const QString &u : urls)
        list.append(u);
    return {{u"recordId"_s, recordId},        {u"title"_s, u"Mail"_s}, {u"username"_s, user},
            {u"password"_s, password},        {u"urls"_s, list},       {u"isFavorite"_s, true},
            {u"totpSecret"_s, u"JBSW Y3DP"_s}};
}

// Wires the app side and the real bridge to one messenger. Members are destroyed in reverse order,
// so the bridge goes before the store, the channel and the messenger it was built on, and the
// temporary folder goes last.
class PasskeyProviderHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Names a subfolder without creating it. The store has to make it, which the permission
        // check and the blocked-folder test both rely on.
        storeDir = QDir(tmp.path()).filePath(u"passkeys"_s);
        store = std::make_shared<PasskeySharedStore>(storeDir);
        bridge =
            std::make_unique<PasskeyProviderBridge>(store, identities, PasskeyProviderBridge::Platform{}, &messenger);
    }

    // Sends from the app side and waits for the bridge's reply, so its effects on disk and on the
    // identity store can be checked on the next line.
    MethodResult call(const QString &method, QVariant args = {})
    {
        return runSync(app.invokeMethod(method, std::move(args)));
    }

    // Builds a signed-in push for one account. Only the lists and the lock flag vary, and settings
    // such as copyTotpOnFill are left out, so the host's defaults apply.
    QVariantMap push(QVariantList passkeys, QVariantList passwords, bool locked = false)
    {
        return {{u"passkeys"_s, passkeys},
                {u"passwords"_s, passwords},
                {u"isAuthenticated"_s, true},
                {u"isVaultLocked"_s, locked},
                {u"accountLabel"_s, u"alice"_s}};
    }

    QTemporaryDir tmp;
    QString storeDir;
    ChannelMessenger messenger;
    MethodChannel app{ChannelNames::passkeyProvider(), ChannelMessenger::Side::App, &messenger};
    std::shared_ptr<RecordingIdentityStore> identities = std::make_shared<RecordingIdentityStore>();
    std::shared_ptr<PasskeySharedStore> store;
    std::unique_ptr<PasskeyProviderBridge> bridge;
};

TEST_F(PasskeyProviderHostTest, PushStoresASealedSnapshotTheExtensionReads)
{
    // The list holds the same credential id twice and an empty map. One passkey named carol must
    // remain: the later duplicate wins, and a map without the required fields is skipped without
    // failing the push.
    const MethodResult result =
        call(u"syncSnapshot"_s, push({passkeyMap(u"AAEC"_s), passkeyMap(u"AAEC"_s, u"carol"_s), QVariantMap()},
                                     {passwordMap(42, u"Bob"_s, {u"https://mail.example.com"_s}, u"pw"_s)}));
    EXPECT_EQ(result.value(), QVariant(true));

    // The struct keyword is needed because stat also names the function called below.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QDir(storeDir).filePath(PasskeySharedStore::keyFileName()).toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_size, 32);
    // The mask drops the file type bits and leaves the permissions: the key is readable and
    // writable by its owner alone, and the folder is closed to everyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(storeDir.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    FakeAutofillExtension ext(storeDir);
    const auto snapshot = ext.read();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ((*snapshot)["passkeys"].size(), 1u);
    EXPECT_EQ((*snapshot)["passkeys"][0]["userName"], "carol");
    EXPECT_EQ((*snapshot)["passwords"][0]["totpSecret"], "JBSWY3DP");
    EXPECT_EQ((*snapshot)["accountLabel"], "alice");
    EXPECT_EQ((*snapshot)["copyTotpOnFill"], true);

    const QVariantMap status = call(u"getStatus"_s).value().toMap();
    EXPECT_EQ(status[u"passkeyCount"_s].toLongLong(), 1);
    EXPECT_EQ(status[u"passwordCount"_s].toLongLong(), 1);
    EXPECT_TRUE(status[u"supported"_s].toBool());

    // Identities: the passkey, then the entry's password and one-time code.
    ASSERT_EQ(identities->registered.size(), 3);
    // AAEC decodes to the bytes 0, 1, 2. The length is given because the first byte is zero and
    // would otherwise end the array at once.
    EXPECT_EQ(identities->registered[0].credentialId, QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(identities->registered[0].recordIdentifier, u"AAEC"_s);
    // An entry with a record id is addressed by it: 42 gives pw:42 for the password and otc:42 for
    // the one-time code.
    EXPECT_EQ(identities->registered[1].recordIdentifier, u"pw:42"_s);
    EXPECT_EQ(identities->registered[1].rank, 10);
    EXPECT_EQ(identities->registered[2].label, u"Mail · Bob"_s);
    EXPECT_EQ(identities->registered[2].recordIdentifier, u"otc:42"_s);
}

TEST_F(PasskeyProviderHostTest, PendingEventsMergeDrainAndAcknowledge)
{
    call(u"syncSnapshot"_s,
         push({passkeyMap(u"AAEC"_s)}, {passwordMap(1, u"Bob"_s, {u"https://mail.example.com"_s}, u"old"_s),
                                        passwordMap(2, u""_s, {u"https://example.com"_s}, u"nouser"_s)}));
    FakeAutofillExtension ext(storeDir);
    PasskeyStoredRecord created = PasskeyStoredRecord::fromChannelMap(passkeyMap(u"BBEC"_s, u"dave"_s));
    ext.appendEvent(Json{{"eventId", "e1"}, {"type", "created"}, {"credential", created.toJson()}, {"timestamp", "t"}});
    // BOB at login.example.com must find Bob's entry at mail.example.com: the user name ignores
    // case and the two hosts share example.com. The entry takes the new password and gains the
    // second address.
    ext.appendEvent(Json{{"eventId", "e2"},
                         {"type", "password_saved"},
                         {"username", "BOB"},
                         {"websiteUrl", "https://login.example.com/x"},
                         {"password", "new"},
                         {"timestamp", "t"}});
    // A save without a user name must not take Bob's entry.
    ext.appendEvent(Json{{"eventId", "e3"},
                         {"type", "password_saved"},
                         {"websiteUrl", "https://mail.example.com"},
                         {"password", "anon"},
                         {"timestamp", "t"}});

    // The app pushes again without knowing of the events, still sending the old password. The host
    // must lay the pending events over the pushed lists, or the extension would lose what it just
    // saved.
    call(u"syncSnapshot"_s,
         push({passkeyMap(u"AAEC"_s)}, {passwordMap(1, u"Bob"_s, {u"https://mail.example.com"_s}, u"old"_s),
                                        passwordMap(3, u"Eve"_s, {u"https://mail.example.com"_s}, u"eve"_s)}));
    const Json snapshot = *ext.read();
    ASSERT_EQ(snapshot["passkeys"].size(), 2u);
    EXPECT_EQ(snapshot["passkeys"][1]["credentialId"], "BBEC");
    // Two pushed entries plus one from e3, which matched neither Bob nor Eve. It is added at the
    // end with record id 0, as the app has not given it one yet.
    ASSERT_EQ(snapshot["passwords"].size(), 3u);
    EXPECT_EQ(snapshot["passwords"][0]["password"], "new");
    EXPECT_EQ(snapshot["passwords"][0]["urls"].size(), 2u);
    EXPECT_EQ(snapshot["passwords"][1]["password"], "eve");
    EXPECT_EQ(snapshot["passwords"][2]["password"], "anon");
    EXPECT_EQ(snapshot["passwords"][2]["recordId"], 0);
    // Without a record id the identifier is built from user and host. The user is empty here, so
    // nothing stands before the bar.
    EXPECT_EQ(identities->registered.last().recordIdentifier, u"pw_tmp:|mail.example.com"_s);

    const QVariantList drained = call(u"drainPendingEvents"_s).value().toList();
    ASSERT_EQ(drained.size(), 3);
    EXPECT_EQ(drained[0].toMap()[u"credential"_s].toMap()[u"lastUsedAt"_s], QVariant());
    // Draining does not remove anything. The same three events come back until they are
    // acknowledged, so an app that stops halfway can fetch them again.
    EXPECT_EQ(call(u"drainPendingEvents"_s).value().toList().size(), 3);

    // One element that is not a string voids the whole list: the call still answers true, but e2
    // stays. The next call, with e2 alone, removes it.
    EXPECT_EQ(call(u"ackPendingEvents"_s, QVariantMap{{u"eventIds"_s, QVariantList{u"e2"_s, 7}}}).value(),
              QVariant(true));
    EXPECT_EQ(call(u"drainPendingEvents"_s).value().toList().size(), 3);
    call(u"ackPendingEvents"_s, QVariantMap{{u"eventIds"_s, QVariantList{u"e2"_s}}});
    const QVariantList after = call(u"drainPendingEvents"_s).value().toList();
    ASSERT_EQ(after.size(), 2);
    // The events left after an acknowledgement keep their order.
    EXPECT_EQ(after[0].toMap()[u"eventId"_s], u"e1"_s);
    EXPECT_EQ(after[1].toMap()[u"eventId"_s], u"e3"_s);
}

TEST_F(PasskeyProviderHostTest, ALockedPushKeepsEventsAndRemovesIdentities)
{
    call(u"syncSnapshot"_s, push({passkeyMap(u"AAEC"_s)}, {}));
    FakeAutofillExtension ext(storeDir);
    ext.appendEvent(Json{{"eventId", "e1"}, {"type", "used"}, {"credentialId", "AAEC"}, {"timestamp", "t"}});
    // A locked push succeeds, yet its passkeys are not stored even though the list holds one. The
    // waiting event survives, and the system's identities are removed instead of replaced.
    EXPECT_EQ(call(u"syncSnapshot"_s, push({passkeyMap(u"AAEC"_s)}, {}, true)).value(), QVariant(true));
    const Json snapshot = *ext.read();
    EXPECT_TRUE(snapshot["passkeys"].empty());
    EXPECT_EQ(snapshot["pendingEvents"].size(), 1u);
    EXPECT_EQ(identities->requests.last(), u"removeAll"_s);
}

// A snapshot the host cannot open may hold events with the only copy of a new
// passkey's key: it stays byte for byte, its key stays, and the push says no.
TEST_F(PasskeyProviderHostTest, ADamagedSnapshotIsNeverOverwritten)
{
    call(u"syncSnapshot"_s, push({passkeyMap(u"AAEC"_s)}, {}));
    const QString snapshotPath = QDir(storeDir).filePath(PasskeySharedStore::fileName());
    const QString keyPath = QDir(storeDir).filePath(PasskeySharedStore::keyFileName());
    QFile keyFile(keyPath);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    // The good key and snapshot are held in memory, so each kind of damage starts from the same
    // matching pair.
    const QByteArray key = keyFile.readAll();
    keyFile.close();

    struct Damage
    {
        const char *what;
        std::function<void()> apply;
    };
    QFile snapshot(snapshotPath);
    ASSERT_TRUE(snapshot.open(QIODevice::ReadOnly));
    const QByteArray good = snapshot.readAll();
    snapshot.close();
    const std::vector<Damage> damages = {
        {"flipped byte",
         [&] {
             QByteArray bad = good;
             // Flips a single bit in the sealed bytes while the length stays the same, so the
             // change can be noticed only when the box is opened.
             bad[20] = char(bad[20] ^ 0x40);
             QFile f(snapshotPath);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(bad);
         }},
        {"short key",
         [&] {
             QFile f(keyPath);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // Opening for writing alone truncates the file, so 31 of the key's 32 bytes remain.
             f.write(key.left(31));
         }},
        {"missing key", [&] { QFile::remove(keyPath); }},
    };
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.what);
        // Restore the good pair, then damage it.
        {
            // The block ends the lifetime of both files, which flushes and closes them before the
            // damage is applied. The key is written each time too, since a case may have shortened
            // or deleted it.
            QFile f(snapshotPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(good);
            QFile k(keyPath);
            ASSERT_TRUE(k.open(QIODevice::WriteOnly));
            k.write(key);
        }
        damage.apply();
        QFile before(snapshotPath);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();
        QFile keyBefore(keyPath);
        // A missing key is read as an empty array. The comparison at the end of the loop therefore
        // also fails if the host creates a new key in its place.
        const QByteArray keyBytes = keyBefore.open(QIODevice::ReadOnly) ? keyBefore.readAll() : QByteArray();
        keyBefore.close();

        EXPECT_EQ(call(u"syncSnapshot"_s, push({passkeyMap(u"CCEC"_s)}, {})).value(), QVariant(false));
        // Acknowledging answers true and draining gives an empty list even though the snapshot
        // cannot be opened. Only the push reports the trouble.
        EXPECT_EQ(call(u"ackPendingEvents"_s, QVariantMap{{u"eventIds"_s, QVariantList{u"e1"_s}}}).value(),
                  QVariant(true));
        EXPECT_TRUE(call(u"drainPendingEvents"_s).value().toList().isEmpty());
        QFile after(snapshotPath);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        // Compared after the push, the acknowledgement and the drain, so a write by any of the
        // three would show.
        EXPECT_EQ(after.readAll(), bytes);
        QFile keyAfter(keyPath);
        EXPECT_EQ(keyAfter.open(QIODevice::ReadOnly) ? keyAfter.readAll() : QByteArray(), keyBytes);
    }
}

TEST_F(PasskeyProviderHostTest, ClearRemovesTheSnapshotButKeepsTheKey)
{
    call(u"syncSnapshot"_s, push({passkeyMap(u"AAEC"_s)}, {}));
    EXPECT_EQ(call(u"clearSnapshot"_s).value(), QVariant(true));
    EXPECT_FALSE(QFile::exists(QDir(storeDir).filePath(PasskeySharedStore::fileName())));
    EXPECT_TRUE(QFile::exists(QDir(storeDir).filePath(PasskeySharedStore::keyFileName())));
    EXPECT_EQ(identities->requests.last(), u"removeAll"_s);
    EXPECT_EQ(call(u"getStatus"_s).value().toMap()[u"passkeyCount"_s].toLongLong(), 0);
    // A name the bridge does not know is reported as not implemented, which the app can tell apart
    // from a false answer.
    EXPECT_TRUE(call(u"unknownMethod"_s).isNotImplemented());
}

TEST_F(PasskeyProviderHostTest, ASaveThatWritesNothingAnswersFalse)
{
    // The store's folder cannot be created: a file stands where it belongs.
    QFile blocker(storeDir);
    // Opening for writing creates an empty file at the folder's path, so making the folder fails.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(call(u"syncSnapshot"_s, push({passkeyMap(u"AAEC"_s)}, {})).value(), QVariant(false));
    // Identities must not be registered for a snapshot that was not stored, or the system would
    // offer entries the extension cannot read.
    EXPECT_TRUE(identities->requests.isEmpty());
}

// The program on Linux: no extension, so no store and no file of secrets.
TEST(PasskeyProviderDefault, ReportsUnsupportedAndWritesNothing)
{
    ChannelMessenger messenger;
    auto identities = std::make_shared<UnavailableCredentialIdentityStore>();
    // The null store stands for a platform without an extension. The bridge must still answer each
    // call: status says unsupported, and a push gives false even though it carries a passkey.
    PasskeyProviderBridge bridge(nullptr, identities, PasskeyProviderBridge::Platform{}, &messenger);
    MethodChannel app(ChannelNames::passkeyProvider(), ChannelMessenger::Side::App, &messenger);
    const QVariantMap status = runSync(app.invokeMethod(u"getStatus"_s)).value().toMap();
    EXPECT_FALSE(status[u"supported"_s].toBool());
    EXPECT_FALSE(status[u"autofillEnabled"_s].toBool());
    EXPECT_EQ(status[u"platform"_s], u"linux"_s);
    EXPECT_EQ(
        runSync(app.invokeMethod(u"syncSnapshot"_s, QVariantMap{{u"passkeys"_s, QVariantList{passkeyMap(u"A"_s)}}}))
            .value(),
        QVariant(false));
    EXPECT_FALSE(runSync(app.invokeMethod(u"openSystemSettings"_s)).value().toBool());
}

TEST(PasskeyHostRecords, ChannelMapsAreReadByTheirRules)
{
    // Snake case keys are read as well, and the id is trimmed. A missing rpName falls back to the
    // rpId, an algorithm given as the text -8 becomes -7, and an empty last-used time counts as
    // none.
    const PasskeyStoredRecord snake = PasskeyStoredRecord::fromChannelMap({{u"credential_id"_s, u" id "_s},
                                                                           {u"rp_id"_s, u"rp.example"_s},
                                                                           {u"private_key"_s, u"k"_s},
                                                                           {u"keyAlgorithm"_s, u"-8"_s},
                                                                           {u"last_used_at"_s, u""_s}});
    EXPECT_EQ(snake.credentialId, u"id"_s);
    EXPECT_EQ(snake.rpName, u"rp.example"_s);
    EXPECT_EQ(snake.keyAlgorithm, -7);
    EXPECT_TRUE(snake.discoverable);
    EXPECT_FALSE(snake.lastUsedAt.has_value());
    EXPECT_TRUE(snake.createdAt.endsWith(u'Z'));
    // The camel case key wins as soon as it is present, even when blank, so the usable snake case
    // id is not consulted and the record is refused.
    EXPECT_THROW(PasskeyStoredRecord::fromChannelMap({{u"credentialId"_s, u"  "_s},
                                                      {u"credential_id"_s, u"ok"_s},
                                                      {u"rpId"_s, u"r"_s},
                                                      {u"privateKey"_s, u"k"_s}}),
                 PasskeyCryptoError);

    // Out-of-rule values are replaced, not refused: 7 digits become 6 and a period of -4 becomes
    // 30. Addresses are trimmed, and the number and the blank among them dropped, but a password
    // of blanks is kept exactly.
    const auto entry = PasswordStoredRecord::fromChannelMap({{u"recordId"_s, u"+12"_s},
                                                             {u"password"_s, u"   "_s},
                                                             {u"urls"_s, QVariantList{u" https://a.com "_s, 5, u""_s}},
                                                             {u"androidPackages"_s, QVariantList{u"Com.App"_s}},
                                                             {u"totpDigits"_s, 7},
                                                             {u"totpPeriod"_s, -4},
                                                             {u"totpAlgorithm"_s, u" sha256 "_s}});
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->recordId, 12);
    EXPECT_EQ(entry->password, u"   "_s);
    EXPECT_EQ(entry->urls, QStringList{u"https://a.com"_s});
    EXPECT_EQ(entry->androidPackages, QStringList{u"com.app"_s});
    EXPECT_EQ(entry->totpDigits, 6);
    EXPECT_EQ(entry->totpPeriod, 30);
    EXPECT_EQ(entry->totpAlgorithm, u"SHA256"_s);
    // A leading plus is accepted in a textual record id, a leading blank is not: +12 gives 12,
    // while this one gives 0.
    EXPECT_EQ(PasswordStoredRecord::fromChannelMap({{u"recordId"_s, u" 12"_s}, {u"password"_s, u"x"_s}})->recordId, 0);
    EXPECT_FALSE(PasswordStoredRecord::fromChannelMap({{u"username"_s, u"bob"_s}}).has_value());
    EXPECT_EQ(PasswordStoredRecord::fromJson(Json::object()), PasswordStoredRecord());

    PasswordStoredRecord titled;
    // Without a title the first address that yields a host supplies it, so the unusable one is
    // passed over. With no address at all the app's name is shown.
    titled.urls = {u"not a url at all ::"_s, u"https://Mail.Example.com"_s};
    EXPECT_EQ(titled.displayTitle(), u"mail.example.com"_s);
    EXPECT_EQ(PasswordStoredRecord().displayTitle(), u"Orvane"_s);
}

TEST(CredentialIdentities, Base64UrlAndVersionRules)
{
    // The characters stand for 62, 63 and 60, or 111110 111111 111100 in bits, which gives the
    // bytes fb and ff with four zero bits left over. The ordinary alphabet with padding must
    // decode to the same bytes.
    EXPECT_EQ(CredentialIdentityRegistration::decodeBase64Url(u"-_8"_s), QByteArray("\xfb\xff", 2));
    EXPECT_EQ(CredentialIdentityRegistration::decodeBase64Url(u"+/8="_s), QByteArray("\xfb\xff", 2));
    EXPECT_FALSE(CredentialIdentityRegistration::decodeBase64Url(u"a*b"_s).has_value());

    PasswordStoredRecord entry;
    entry.username = u"Bob"_s;
    entry.title = u"Mail"_s;
    entry.password = u"pw"_s;
    entry.totpSecret = u"JBSWY3DP"_s;
    // An entry without an address yields no identity, whatever else it holds, because there is no
    // host to register it for.
    EXPECT_TRUE(CredentialIdentityRegistration::buildIdentities({}, {}, {entry}).isEmpty());
    entry.urls = {u"Mail.Example.COM"_s};
    const auto all = CredentialIdentityRegistration::buildIdentities({}, {}, {entry});
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].recordIdentifier, u"pw_tmp:bob|mail.example.com"_s);
    EXPECT_EQ(all[1].recordIdentifier, u"otc_tmp:bob|mail.example.com"_s);
    // Turning off the second flag drops the one-time code and leaves the password. With both off,
    // the passkey below is dropped as well.
    EXPECT_EQ(CredentialIdentityRegistration::buildIdentities({true, false}, {}, {entry}).size(), 1);
    PasskeyStoredRecord passkey = PasskeyStoredRecord::fromChannelMap(passkeyMap(u"AAEC"_s, u""_s));
    const auto older = CredentialIdentityRegistration::buildIdentities({false, false}, {passkey}, {entry});
    ASSERT_EQ(older.size(), 1);
    EXPECT_EQ(older[0].kind, CredentialIdentity::Kind::Password);
    // A passkey with an empty user name is shown under its rpId.
    EXPECT_EQ(CredentialIdentityRegistration::buildIdentities({}, {passkey}, {})[0].user, u"example.com"_s);
}

} // namespace
