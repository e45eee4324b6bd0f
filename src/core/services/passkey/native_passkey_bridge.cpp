/*
 * Pushes the vault's autofill snapshot to the platform host and merges the events queued there
 * back into the vault. Requests to the host pass through invoke, which reduces every unsuccessful
 * reply to an empty optional, so callers choose a fallback instead of handling errors. A push
 * takes a generation number before its entries are built on a worker, and is dropped if another
 * push or a clear has raised that number meanwhile. A merge drains the queue, turns each event
 * into a candidate record, saves it and acknowledges what is finished; failed saves stay
 * unacknowledged. Since coroutines may outlive the bridge, the longer ones hold a QPointer and
 * test it before touching members again.
 */
#include "core/services/passkey/native_passkey_bridge.h"

#include "core/services/passkey/native_autofill_payload_builder.h"
#include "core/utils/text_utils.h"
#include "core/utils/worker_call.h"

#include <QDebug>
#include <QPointer>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace {

// Common form for comparing relying party ids and titles, so that case and edge spaces do not keep
// two equal ones apart. Credential ids and user handles are compared exactly instead.
QString lowerTrimmedText(const QString &text)
{
    return text.trimmed().toLower();
}

QString failureText(const std::exception &error)
{
    // The error's own text may quote the record; the log names only its kind.
    Q_UNUSED(error);
    return QStringLiteral("save failed");
}

// Both lists come from the same copy of the records, so a snapshot never mixes two states of the
// vault.
struct SnapshotEntries
{
    QVariantList passkeys;
    QVariantList passwords;
};

// Kept out of the coroutine: the lambda and its copy of the records never
// live in a coroutine frame, and the worker touches nothing but that copy.
// The entries come back behind a shared pointer and are moved out: a plain
// future's result store kept a reference to them until this frame ended,
// and then freed thousands of entries on the UI thread.
QFuture<WorkerResult<SnapshotEntries>> startBuildingEntries(QList<TotpRecord> records)
{
    return startOnWorker([records = std::move(records)]() {
        return SnapshotEntries{NativeAutofillPayloadBuilder::buildPasskeyPayloads(records),
                               NativeAutofillPayloadBuilder::buildPasswordPayloads(records)};
    });
}

} // namespace

// The function-local static is built on first use, and C++ guarantees a single construction even
// with concurrent first calls.
NativePasskeyBridge &NativePasskeyBridge::instance()
{
    static NativePasskeyBridge bridge;
    return bridge;
}

NativePasskeyBridge::NativePasskeyBridge(ChannelMessenger *messenger, Clock clock, QObject *parent)
    : QObject(parent), m_channel(ChannelNames::passkeyProvider(), ChannelMessenger::Side::App, messenger),
      m_clock(std::move(clock))
{}

// Drops the callback given to attachListener before the members are destroyed, so the channel no
// longer holds it or what it captured.
NativePasskeyBridge::~NativePasskeyBridge()
{
    m_channel.setMethodCallHandler({});
}

// An empty clock means the system's local time. Passing one in makes the timestamps of merged
// records predictable.
QDateTime NativePasskeyBridge::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

// The arguments are taken by value because the coroutine can still be suspended after the caller's
// own variables are gone. A successful reply with a null value still fills the optional, so an
// empty one means that the call did not succeed.
QCoro::Task<std::optional<QVariant>> NativePasskeyBridge::invoke(QString method, QVariant arguments)
{
    const MethodResult result = co_await m_channel.invokeMethod(method, std::move(arguments));
    if (result.isSuccess()) co_return result.value();
    // A reply that is neither success nor error, as from a host without this method, is passed
    // over silently, since it would otherwise be logged at each call.
    if (result.isError())
        qDebug().noquote() << QStringLiteral("Passkey 原生通道调用失败 (") + method + QStringLiteral("): ") +
                                  result.errorCode();
    co_return std::nullopt;
}

QCoro::Task<NativePasskeyStatus> NativePasskeyBridge::getStatus()
{
    const auto reply = co_await invoke(QStringLiteral("getStatus"));
    // A reply of another type is treated like no reply. The fallback then carries the counts of
    // the last snapshot built here, which clearNativeStore sets back to zero.
    if (reply && reply->typeId() == QMetaType::QVariantMap) co_return NativePasskeyStatus::fromMap(reply->toMap());
    co_return NativePasskeyStatus::unsupportedFallback(m_cachedPasskeyCount, m_cachedPasswordCount);
}

QCoro::Task<bool> NativePasskeyBridge::openSystemSettings()
{
    const auto reply = co_await invoke(QStringLiteral("openSystemSettings"));
    // The type is checked first because QVariant would also convert a number or a string to true.
    co_return reply && reply->typeId() == QMetaType::Bool && reply->toBool();
}

// Sends one complete snapshot; the locked form goes out as well, with empty lists, rather than
// being skipped. Records are moved to the worker, and the counts are stored before the host
// answers.
QCoro::Task<> NativePasskeyBridge::syncVault(std::optional<QString> accountLabel, bool isAuthenticated,
                                             bool isOfflineMode, bool isVaultEncrypted, bool isVaultLocked,
                                             QList<TotpRecord> records)
{
    // Locked counts only together with encrypted. With an unencrypted vault and the locked flag
    // set, entries are still built and the snapshot reports isVaultLocked as false.
    const bool lockedForm = isVaultEncrypted && isVaultLocked;
    // Every push, and every clear, starts a new generation: the host only
    // ever gets the latest state, so an entry list built for a vault that was
    // locked or signed out of meanwhile is dropped, never sent after it.
    const quint64 generation = ++m_snapshotGeneration;
    QVariantList passkeys;
    QVariantList passwords;
    if (!lockedForm) {
        // A thousand records take tens of milliseconds to turn into entries.
        QPointer<NativePasskeyBridge> self(this);
        QFuture<WorkerResult<SnapshotEntries>> building = startBuildingEntries(std::move(records));
        WorkerResult<SnapshotEntries> done = co_await building;
        // The pointer must be tested first, since the generation is a member. If this push holds 5
        // and a clear raises the counter to 6 during the build, 5 no longer matches and the
        // entries are dropped.
        if (!self || generation != m_snapshotGeneration) {
            // Dropped entries can number thousands, so they too are freed on a worker instead of
            // the UI thread.
            if (done.value) releaseOnWorker(std::move(*done.value));
            co_return;
        }
        SnapshotEntries built = std::move(done).take();
        passkeys = std::move(built.passkeys);
        passwords = std::move(built.passwords);
    }
    m_cachedPasskeyCount = passkeys.size();
    m_cachedPasswordCount = passwords.size();
    QVariantMap snapshot;
    snapshot.insert(QStringLiteral("passkeys"), passkeys);
    snapshot.insert(QStringLiteral("passwords"), passwords);
    // The snapshot is then the entries' only holder: the channel lets
    // thousands of them go on a worker.
    passkeys = {};
    passwords = {};
    snapshot.insert(QStringLiteral("isAuthenticated"), isAuthenticated);
    snapshot.insert(QStringLiteral("isOfflineMode"), isOfflineMode);
    snapshot.insert(QStringLiteral("isVaultEncrypted"), isVaultEncrypted);
    snapshot.insert(QStringLiteral("isVaultLocked"), lockedForm);
    snapshot.insert(QStringLiteral("copyTotpOnFill"), true);
    snapshot.insert(QStringLiteral("accountLabel"), accountLabel.value_or(QString()));
    // The channel is then the only holder of the snapshot, too.
    QVariant arguments(snapshot);
    snapshot = {};
    co_await invoke(QStringLiteral("syncSnapshot"), std::move(arguments));
}

QCoro::Task<> NativePasskeyBridge::clearNativeStore()
{
    // Raised before the call, so a snapshot still being built cannot follow the clear and fill the
    // store again.
    ++m_snapshotGeneration;
    m_cachedPasskeyCount = 0;
    m_cachedPasswordCount = 0;
    co_await invoke(QStringLiteral("clearSnapshot"));
}

// Setting a listener replaces the earlier one. The host gets a success reply for an unknown method
// and for a failing callback alike, as the notice carries no data: events are acknowledged
// separately through ackPendingEvents.
void NativePasskeyBridge::attachListener(std::function<QCoro::Task<>()> callback)
{
    m_channel.setMethodCallHandler([callback = std::move(callback)](MethodCall call) -> QCoro::Task<MethodResult> {
        if (call.method == QLatin1String("onPendingEventsChanged") && callback) {
            try {
                co_await callback();
            } catch (const std::exception &caught) {
                qWarning().noquote() << QStringLiteral("处理原生待合并事件通知失败") + QStringLiteral(": ") +
                                            QString::fromUtf8(caught.what());
            }
        }
        co_return MethodResult::success();
    });
}

// Sorts the host's list three ways: readable events are kept in order, unreadable ones with an id
// go to unusableIds, and the rest are merely logged. Nothing is acknowledged here, so draining
// alone does not finish an event.
QCoro::Task<NativePasskeyBridge::Drained> NativePasskeyBridge::drain()
{
    Drained drained;
    const auto reply = co_await invoke(QStringLiteral("drainPendingEvents"));
    if (!reply || reply->typeId() != QMetaType::QVariantList) co_return drained;
    // Read once, so all events of one drain are parsed against the same time.
    const QDateTime time = now();
    const QVariantList list = reply->toList();
    for (int i = 0; i < list.size(); ++i) {
        const QVariant &element = list.at(i);
        if (element.typeId() != QMetaType::QVariantMap) {
            qWarning().noquote() << QStringLiteral("原生待合并事件 #%1 不是对象，已跳过").arg(i);
            continue;
        }
        const QVariantMap map = element.toMap();
        auto event = NativePasskeyPendingEvent::fromMap(map, time);
        if (!event) {
            // The id is read directly from the map because the parsed event does not exist.
            // Without one there is nothing to name in an acknowledgement.
            const QString id = map.value(QStringLiteral("eventId")).toString().trimmed();
            if (id.isEmpty()) {
                qWarning().noquote() << QStringLiteral("原生待合并事件 #%1 缺少 eventId，无法确认").arg(i);
            } else {
                qWarning().noquote() << QStringLiteral("原生待合并事件 %1 类型未知，确认后丢弃").arg(id);
                drained.unusableIds.append(id);
            }
            continue;
        }
        drained.events.append(std::move(*event));
    }
    co_return drained;
}

// Leaves out the unusable ids, so a caller of this method does not acknowledge those events;
// mergeOnce uses drain itself for that reason.
QCoro::Task<QList<NativePasskeyPendingEvent>> NativePasskeyBridge::drainPendingEvents()
{
    Drained drained = co_await drain();
    co_return drained.events;
}

QCoro::Task<> NativePasskeyBridge::ackPendingEvents(QStringList eventIds)
{
    // With nothing to confirm the host is not called, which lets mergeOnce pass its list on
    // without checking it.
    if (eventIds.isEmpty()) co_return;
    QVariantMap arguments;
    arguments.insert(QStringLiteral("eventIds"), eventIds);
    co_await invoke(QStringLiteral("ackPendingEvents"), arguments);
}

// The first caller runs the passes and reports the total. A call that arrives meanwhile returns 0
// after waiting, so no event is counted twice.
QCoro::Task<int> NativePasskeyBridge::mergePendingEventsIntoVault(RecordsProvider records, SaveOperation save)
{
    if (m_merging) {
        // Two merges over one queue would apply each event twice; the running
        // one goes round once more and picks up what arrived meanwhile.
        m_rerunRequested = true;
        // The latest provider and save operation replace earlier ones. Three calls during one pass
        // thus lead to a single further pass, using what the third call supplied.
        m_rerunRecords = records;
        m_rerunSave = save;
        co_await m_mergeWaiters.wait();
        co_return 0;
    }
    m_merging = true;
    // The app's bridge lives as long as the process; another (a test's) may
    // go while a merge waits on its host.
    QPointer<NativePasskeyBridge> self(this);
    int applied = 0;
    try {
        applied += co_await mergeOnce(records, save);
        if (!self) co_return applied;
        while (m_rerunRequested) {
            // Cleared before the pass starts: a request that arrives while it is suspended sets
            // the flag again and gets a pass of its own.
            m_rerunRequested = false;
            RecordsProvider nextRecords = m_rerunRecords.value_or(records);
            SaveOperation nextSave = m_rerunSave.value_or(save);
            applied += co_await mergeOnce(nextRecords, nextSave);
            if (!self) co_return applied;
        }
    } catch (...) {
        // When the bridge is gone its flag and waiters are gone too, so the error is passed on
        // without touching members.
        if (!self) throw;
        // A flag left set would make every later call wait for a merge that no longer runs.
        m_merging = false;
        m_rerunRequested = false;
        m_mergeWaiters.wakeAll();
        emit mergeFinished();
        throw;
    }
    // The flag falls before the waiters wake, so that one of them can start a new merge at once
    // instead of queuing again.
    m_merging = false;
    m_mergeWaiters.wakeAll();
    emit mergeFinished();
    co_return applied;
}

// One pass over the queue. Events are applied strictly in sequence, because each may depend on the
// record an earlier one has just stored.
QCoro::Task<int> NativePasskeyBridge::mergeOnce(RecordsProvider records, SaveOperation save)
{
    QPointer<NativePasskeyBridge> self(this);
    const Drained drained = co_await drain();
    if (!self) co_return 0;
    // Starts with the events that could not be parsed; confirming them keeps them from coming back
    // with each drain.
    QStringList acknowledged = drained.unusableIds;
    if (drained.events.isEmpty()) {
        co_await ackPendingEvents(acknowledged);
        co_return 0;
    }

    // The provider is read once per pass, and saved records are then written into this copy. Two
    // passkeys created for the same new site therefore end in one record: the second event finds
    // what the first stored.
    QList<TotpRecord> working = records ? records() : QList<TotpRecord>();
    int count = 0;
    for (const NativePasskeyPendingEvent &event : drained.events) {
        // The branches below dereference optional fields of the event, so this check has to come
        // before them.
        if (!event.hasRequiredField()) {
            // It would be offered at every drain for ever.
            qWarning().noquote()
                << QStringLiteral("原生待合并事件 %1 (%2) 缺少必需字段，确认后丢弃").arg(event.eventId, event.type);
            acknowledged.append(event.eventId);
            continue;
        }
        const QDateTime time = now();
        // Stays -1 for a record that is not in the list yet, and is otherwise the position to
        // replace after saving.
        int index = -1;
        std::optional<TotpRecord> candidate;
        QString failureLine;

        if (event.type == QLatin1String("created")) {
            const PasskeyCredential &credential = *event.credential;
            index = findTargetRecordIndex(working, credential, event.rpName);
            if (index < 0) {
                TotpRecordChanges changes;
                // The first non-empty text becomes the name: user name, then display name, then
                // relying party id.
                for (const QString &name : {credential.userName(), credential.userDisplayName(), credential.rpId()}) {
                    if (!name.isEmpty()) {
                        changes.name = name;
                        break;
                    }
                }
                if (!changes.name) changes.name = QString();
                changes.issuer = event.rpName.value_or(credential.rpId());
                changes.websiteUrl = event.websiteUrl.value_or(QStringLiteral("https://") + credential.rpId());
                changes.passkeys = QList<PasskeyCredential>{credential};
                changes.syncVersion = 0;
                changes.createdAt = time;
                changes.updatedAt = time;
                candidate = TotpRecord().copyWith(changes);
            } else {
                const TotpRecord &target = working.at(index);
                TotpRecordChanges changes;
                changes.passkeys = upsertPasskey(target.passkeys(), credential);
                // An address the record already has is kept, even if the event names another.
                if (!target.hasWebsiteUrl())
                    changes.websiteUrl = event.websiteUrl.value_or(QStringLiteral("https://") + credential.rpId());
                changes.updatedAt = time;
                candidate = target.copyWith(changes);
            }
            failureLine = QStringLiteral("合并原生 Passkey 创建事件失败，保留待确认队列: ");
        } else if (event.type == QLatin1String("used")) {
            // The inner break leaves one record's passkeys, and the index test in the outer
            // condition then ends the search. Archived records are included here, unlike in
            // findTargetRecordIndex.
            for (int i = 0; i < working.size() && index < 0; ++i) {
                for (const PasskeyCredential &passkey : working.at(i).passkeys()) {
                    if (passkey.credentialId() == *event.credentialId) {
                        index = i;
                        break;
                    }
                }
            }
            if (index >= 0) {
                QList<PasskeyCredential> passkeys = working.at(index).passkeys();
                for (PasskeyCredential &passkey : passkeys) {
                    // The passkey takes the event's own timestamp, which may be much older than
                    // the merge, while the record's updatedAt takes the merge time.
                    if (passkey.credentialId() == *event.credentialId) passkey = passkey.copyWith(event.timestamp);
                }
                candidate = working.at(index).copyWith({.passkeys = passkeys, .updatedAt = time});
            }
            failureLine = QStringLiteral("合并原生 Passkey 使用记录失败: ");
        } else if (event.type == QLatin1String("password_saved")) {
            // The builder searches the working copy, so a password saved twice in one batch gives
            // one change: the second event finds the password in place and yields no candidate.
            const auto built = NativeAutofillPayloadBuilder::buildRecordForPasswordSaved(
                event.androidPackage, time, *event.password, event.title, event.username.value_or(QString()),
                event.websiteUrl, working);
            if (built) {
                index = built->first;
                candidate = built->second;
            }
            failureLine = QStringLiteral("合并原生自动填充密码保存事件失败，保留待确认队列: ");
        } else {
            const auto built = NativeAutofillPayloadBuilder::buildRecordForAppBinding(*event.androidPackage, time,
                                                                                      *event.recordId, working);
            if (built) {
                index = built->first;
                candidate = built->second;
            }
            failureLine = QStringLiteral("合并原生应用关联事件失败: ");
        }

        if (!candidate) {
            // Nothing to change (an unknown passkey, a binding already there,
            // a password already saved): done, not counted.
            acknowledged.append(event.eventId);
            continue;
        }
        std::optional<TotpRecord> stored;
        try {
            QCoro::Task<TotpRecord> saving = save(*candidate);
            stored = co_await saving;
        } catch (const std::exception &error) {
            // The event is logged and skipped, and the loop goes on, so one record that cannot be
            // stored does not hold up the others.
            qWarning().noquote() << failureLine + failureText(error);
        }
        if (!self) co_return count;
        // Left unacknowledged on purpose, so the host can offer the event again at a later drain.
        if (!stored) continue;
        // Later events of this batch see the record as stored, with its id.
        if (index < 0)
            working.prepend(*stored);
        else
            working[index] = *stored;
        acknowledged.append(event.eventId);
        ++count;
    }
    // Confirmed in one call after the batch. If the pass ends earlier, stored events can be
    // offered again, and repeating them has to be harmless: an equal password or binding gives no
    // candidate, and upsertPasskey replaces instead of adding.
    co_await ackPendingEvents(acknowledged);
    co_return count;
}

// Three passes run from strong to weak evidence: a passkey of the same relying party, then the
// website's host, then the title. Each covers the whole list before the next starts, so a weak
// match early in the list cannot beat a strong one further down.
int NativePasskeyBridge::findTargetRecordIndex(const QList<TotpRecord> &records, const PasskeyCredential &credential,
                                               const std::optional<QString> &rpName)
{
    const QString rp = lowerTrimmedText(credential.rpId());
    for (int i = 0; i < records.size(); ++i) {
        if (records.at(i).isArchived()) continue;
        for (const PasskeyCredential &passkey : records.at(i).passkeys()) {
            if (lowerTrimmedText(passkey.rpId()) == rp) return i;
        }
    }
    for (int i = 0; i < records.size(); ++i) {
        const TotpRecord &record = records.at(i);
        if (record.isArchived() || !record.hasWebsiteUrl()) continue;
        const auto host = NativeAutofillPayloadBuilder::extractHost(*record.websiteUrl(), false);
        if (host && (*host == rp || host->endsWith(QLatin1Char('.') + rp))) return i;
    }
    const QString name = lowerTrimmedText(rpName.value_or(QString()));
    // The first label lets a record titled "Example" receive a passkey for "example.com". Labels
    // under three characters are ignored below, since the "x" of "x.com" would fit unrelated
    // titles too easily.
    const QString label = rp.section(QLatin1Char('.'), 0, 0);
    for (int i = 0; i < records.size(); ++i) {
        const TotpRecord &record = records.at(i);
        if (record.isArchived()) continue;
        const QString title = lowerTrimmedText(record.displayTitle());
        if (title.isEmpty()) continue;
        if (title == rp || (!name.isEmpty() && title == name) || (label.size() >= 3 && title == label)) return i;
    }
    return -1;
}

// Removes what the new credential replaces and appends it at the end. If stored A belongs to the
// same user and relying party as the new C, the list A, B becomes B, C. Applying the same
// credential again leaves a single copy.
QList<PasskeyCredential> NativePasskeyBridge::upsertPasskey(const QList<PasskeyCredential> &stored,
                                                            const PasskeyCredential &credential)
{
    QList<PasskeyCredential> kept;
    const QString rp = lowerTrimmedText(credential.rpId());
    for (const PasskeyCredential &passkey : stored) {
        const bool sameId = passkey.credentialId() == credential.credentialId();
        // An empty user handle identifies nobody. Without that test, all passkeys of a site stored
        // without a handle would count as one user and be removed together.
        const bool sameUser = lowerTrimmedText(passkey.rpId()) == rp && !passkey.userHandle().isEmpty() &&
                              passkey.userHandle() == credential.userHandle();
        if (!sameId && !sameUser) kept.append(passkey);
    }
    kept.append(credential);
    return kept;
}
