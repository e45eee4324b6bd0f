/*
 * Builds a working SessionController that a test can use without a network. The constructor
 * creates an API client aimed at a dead loopback port, fills a SessionEnvironment with fixed
 * answers that the options may replace, then bootstraps, goes offline if asked and saves the
 * records in list order. Each coroutine step runs to its end through runSync, so the object is
 * ready once constructed and an exception from a step leaves the constructor.
 */
#include "support/demo_session.h"

#include "core/api/api_client.h"
#include "features/session/session_controller.h"
#include "support/async.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// An empty `folder` leaves the change unset, so copyWith keeps the blank record's own folder value
// instead of storing an empty name.
TotpRecord sample(const QString &issuer, const QString &name, const QString &secret, const QString &folder = {})
{
    TotpRecordChanges changes{.name = name, .issuer = issuer, .secret = secret};
    if (!folder.isEmpty()) changes.folder = folder;
    return TotpRecord().copyWith(changes);
}

} // namespace

DemoSession::DemoSession(Options options) : m_now(options.now)
{
    ApiClientOptions api;
    // Port 9 (discard) on loopback: nothing answers, so the session stays offline.
    api.baseUrl = u"https://127.0.0.1:9"_s;
    api.retryDelay = std::chrono::milliseconds(1);
    m_api = runSync(ApiClient::create(api));

    SessionEnvironment env;
    // The stand-alone default is 32 bytes of 'd', the same in each session, so data written under
    // one session's key can be read under the next.
    env.deviceKey = []() -> QCoro::Task<SecureBytes> { co_return SecureBytes(32, 'd'); };
    if (options.deviceKey) env.deviceKey = options.deviceKey;
    // Reads m_now at each call, so setNow() takes effect at the controller's next look at the
    // clock. It captures `this`, which is why the object must stay where it is.
    env.wallClock = [this] { return m_now; };
    env.restoreRescueBackup = []() -> QCoro::Task<std::optional<QList<TotpRecord>>> { co_return std::nullopt; };
    if (options.rescueRecords) env.restoreRescueBackup = options.rescueRecords;
    env.pickRescueBackup = []() -> QCoro::Task<std::optional<QList<TotpRecord>>> { co_return std::nullopt; };
    if (options.pickRescueBackup) env.pickRescueBackup = options.pickRescueBackup;
    env.rescueMirror = [](bool, QList<EncryptedVaultRow>, QList<TotpRecord>) {};
    env.applyOrientation = [](AppOrientationMode) -> QCoro::Task<> { co_return; };
    env.reportLaunch = [](ApiClient *) {};
    m_controller = std::make_unique<SessionController>(m_api.get(), std::move(env));
    // The bootstrap comes first, then offline mode, and the records last, so they are saved in the
    // mode the caller chose.
    runSync(m_controller->bootstrap());
    if (options.offline) m_controller->enterOfflineMode();
    for (const TotpRecord &record : options.records)
        runSync(m_controller->saveRecord(record));
}

DemoSession::~DemoSession()
{
    // The controller was given a raw pointer to the API client, so it has to go first.
    m_controller.reset();
    m_api.reset();
}

QList<TotpRecord> DemoSession::sampleRecords()
{
    QList<TotpRecord> records{
        sample(u"GitHub"_s, u"octocat@example.com"_s, u"JBSWY3DPEHPK3PXP"_s, u"Work"_s),
        sample(u"Google"_s, u"alice@gmail.com"_s, u"GEZDGNBVGY3TQOJQ"_s),
        sample(u"支付宝"_s, u"138****8000"_s, u"MFRGGZDFMZTWQ2LK"_s, u"Finance"_s),
        sample(u"腾讯云"_s, u"dev@example.cn"_s, u"ONSWG4TFOQYTEMZU"_s, u"Work"_s),
        sample(u"Amazon Web Services"_s, u"ops@example.com"_s, u"KRUGKIDROVUWG2ZA"_s, u"Work"_s),
        sample(u"Microsoft"_s, u"alice@outlook.com"_s, u"NBSWY3DPO5XXE3DE"_s),
        sample(u"Dropbox"_s, u"alice@example.com"_s, u"MZXW6YTBOI======"_s),
        sample(u"Steam"_s, u"gamer42"_s, u"GM4DSMBRGIZDGNBV"_s),
    };
    // Indexes follow the list above: 1 is the Google record, 7 the Steam one. Reordering the list
    // moves the favorite and archived marks.
    records[1] = records[1].copyWith(
        {.isFavorite = true, .password = u"correct horse battery"_s, .websiteUrl = u"https://accounts.google.com"_s});
    records[7] = records[7].copyWith({.isArchived = true});
    return records;
}
