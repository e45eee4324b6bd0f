/*
 * Stores two on/off preferences in AppStorage and trades messages about them with the host over
 * the device channel. Outgoing calls await a MethodResult and, apart from the startup sync, reduce
 * it to a bool, an outcome or a capability set, so a host error comes back as an ordinary value.
 * Calls from the host arrive through the handler that attachHotkeyListener installs; m_alive and
 * m_generation together decide whether such a call may still reach m_callback. The shared instance
 * is built lazily over a messenger that resetInstanceForTesting can replace beforehand.
 */
#include "core/services/autofill/desktop_autofill_service.h"

#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"

#include <QDebug>
#include <QHash>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

std::unique_ptr<DesktopAutofillService> &autofillServiceSlot()
{
    static std::unique_ptr<DesktopAutofillService> slot;
    return slot;
}

ChannelMessenger *&autofillServiceMessenger()
{
    static ChannelMessenger *messenger = nullptr;
    return messenger;
}

// The type is checked before the value because QVariant converts freely: a reply of 1 or "true"
// would pass toBool(), yet only a real bool counts as a yes here.
bool replyIsTrue(const MethodResult &result)
{
    return result.isSuccess() && result.value().typeId() == QMetaType::Bool && result.value().toBool();
}

} // namespace

DesktopAutofillService &DesktopAutofillService::instance()
{
    auto &slot = autofillServiceSlot();
    if (!slot) {
        ChannelMessenger *messenger = autofillServiceMessenger();
        slot = std::make_unique<DesktopAutofillService>(messenger ? messenger : &ChannelMessenger::instance());
    }
    return *slot;
}

// References obtained from instance() earlier dangle after this call. A null messenger makes the
// next instance() fall back to the process's messenger.
void DesktopAutofillService::resetInstanceForTesting(ChannelMessenger *messenger)
{
    autofillServiceSlot().reset();
    autofillServiceMessenger() = messenger;
}

DesktopAutofillService::DesktopAutofillService(ChannelMessenger *messenger)
    : m_channel(ChannelNames::device(), ChannelMessenger::Side::App, messenger)
{}

DesktopAutofillService::~DesktopAutofillService()
{
    *m_alive = false;
    // An instance without a listener leaves the channel's handler alone, as it has none of its own
    // to remove.
    if (m_callback) m_channel.setMethodCallHandler({});
}

QCoro::Task<bool> DesktopAutofillService::isAutoTypeEnabled() const
{
    const std::optional<QString> stored =
        co_await AppStorage::instance().getString(StorageKeys::desktopOptInAutoTypeEnabled);
    co_return storedFlagIsOn(stored, false);
}

QCoro::Task<bool> DesktopAutofillService::isGlobalHotkeyEnabled() const
{
    const std::optional<QString> stored =
        co_await AppStorage::instance().getString(StorageKeys::desktopGlobalQuickFillHotkeyEnabled);
    co_return storedFlagIsOn(stored, true);
}

QCoro::Task<> DesktopAutofillService::setAutoTypeEnabled(bool enabled)
{
    co_await AppStorage::instance().setString(StorageKeys::desktopOptInAutoTypeEnabled, storedFlagText(enabled));
}

// The stored preference is not rolled back when the host refuses, so false means the host did not
// confirm, not that nothing was saved.
QCoro::Task<bool> DesktopAutofillService::setGlobalHotkeyEnabled(bool enabled)
{
    co_await AppStorage::instance().setString(StorageKeys::desktopGlobalQuickFillHotkeyEnabled,
                                              storedFlagText(enabled));
    const QVariantMap arguments{{u"enabled"_s, enabled}};
    const MethodResult result = co_await m_channel.invokeMethod(u"setGlobalQuickFillHotkeyEnabled"_s, arguments);
    if (result.isError()) qDebug().noquote() << u"设置全局快捷填充热键失败："_s << result.errorCode();
    co_return replyIsTrue(result);
}

QCoro::Task<DesktopAutofillCapabilities> DesktopAutofillService::getCapabilities() const
{
    const MethodResult result = co_await m_channel.invokeMethod(u"getDesktopAutofillCapabilities"_s);
    // toMap() on another type would give an empty map, which would be read as an answer from the
    // host; the type check sends such replies to the platform fallback instead.
    if (result.isSuccess() && result.value().typeId() == QMetaType::QVariantMap)
        co_return DesktopAutofillCapabilities::fromMap(result.value().toMap());
    co_return DesktopAutofillCapabilities::fallbackForPlatform(PlatformUtils::operatingSystem());
}

// An interrupted attempt also gives false although part of the text was typed; callers that must
// tell the cases apart use performAutoTypeWithOutcome.
QCoro::Task<bool> DesktopAutofillService::performAutoType(QString password, QString username) const
{
    const AutoTypeOutcome outcome = co_await performAutoTypeWithOutcome(std::move(password), std::move(username));
    co_return outcome == AutoTypeOutcome::typed;
}

QCoro::Task<DesktopAutofillService::AutoTypeOutcome>
DesktopAutofillService::performAutoTypeWithOutcome(QString password, QString username) const
{
    // Read from storage on each call, so switching the preference off takes effect with the next
    // attempt.
    const bool enabled = co_await isAutoTypeEnabled();
    if (!enabled) co_return AutoTypeOutcome::failed;
    // One empty text is allowed and is sent as it is; only a pair of empty texts stops here.
    if (username.isEmpty() && password.isEmpty()) co_return AutoTypeOutcome::failed;
    const QVariantMap arguments{
        {u"username"_s, username},
        {u"password"_s, password},
        {u"pressEnter"_s, false},
    };
    const MethodResult result = co_await m_channel.invokeMethod(u"performAutoType"_s, arguments);
    if (result.isError()) {
        qDebug().noquote() << u"模拟键入失败："_s << result.errorCode();
        // The host's error code picks the outcome: "focusMoved" gives focusMoved, while a code
        // that is not in the table gives failed.
        static const QHash<QString, AutoTypeOutcome> reasons{
            {u"noTarget"_s, AutoTypeOutcome::noTarget},       {u"ownWindow"_s, AutoTypeOutcome::ownWindow},
            {u"focusMoved"_s, AutoTypeOutcome::focusMoved},   {u"modifiersHeld"_s, AutoTypeOutcome::modifiersHeld},
            {u"interrupted"_s, AutoTypeOutcome::interrupted},
        };
        co_return reasons.value(result.errorCode(), AutoTypeOutcome::failed);
    }
    // A successful reply that is not the bool true still counts as failed.
    co_return replyIsTrue(result) ? AutoTypeOutcome::typed : AutoTypeOutcome::failed;
}

// A new listener replaces the previous one. On a fresh service the first attach returns 1 and a
// second returns 2; detaching with 1 then does nothing, while detaching with 2 removes the
// listener and moves the generation to 3.
quint64 DesktopAutofillService::attachHotkeyListener(HotkeyCallback callback)
{
    m_callback = std::move(callback);
    const quint64 generation = ++m_generation;
    // The handler holds only a weak reference to m_alive, so it can notice that the service is
    // gone without prolonging the flag's life.
    m_channel.setMethodCallHandler([self = this, alive = std::weak_ptr<bool>(m_alive), generation](MethodCall call) {
        return handleHostCall(self, alive, generation, std::move(call));
    });
    return generation;
}

void DesktopAutofillService::detachHotkeyListener()
{
    m_callback = {};
    // Host calls already under way carry the old generation and so no longer match; the old token
    // stops matching as well.
    ++m_generation;
    m_channel.setMethodCallHandler({});
}

void DesktopAutofillService::detachHotkeyListener(quint64 token)
{
    if (token == m_generation) detachHotkeyListener();
}

// Static, with all it needs passed by value, because the service may be destroyed while the
// callback is awaited; nothing after that await touches self. Stale calls and other methods are
// answered with success and run nothing.
QCoro::Task<MethodResult> DesktopAutofillService::handleHostCall(DesktopAutofillService *self,
                                                                 std::weak_ptr<bool> alive, quint64 generation,
                                                                 MethodCall call)
{
    // The order matters: alive is tested before self is dereferenced.
    if (call.method == u"onGlobalQuickFillHotkey" && !alive.expired() && self->m_generation == generation &&
        self->m_callback) {
        // A copy: the callback may detach (and so drop) the listener while it runs.
        const HotkeyCallback callback = self->m_callback;
        QCoro::Task<> running = callback();
        co_await running;
    }
    co_return MethodResult::success();
}

// Sends the same message as setGlobalHotkeyEnabled but writes nothing to storage. With no stored
// preference the host is told true.
QCoro::Task<> DesktopAutofillService::syncNativeHotkeyPreference() const
{
    if (PlatformUtils::isMacOS()) co_return;
    const bool enabled = co_await isGlobalHotkeyEnabled();
    const QVariantMap arguments{{u"enabled"_s, enabled}};
    const MethodResult result = co_await m_channel.invokeMethod(u"setGlobalQuickFillHotkeyEnabled"_s, arguments);
    Q_UNUSED(result);
}
