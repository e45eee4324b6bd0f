#pragma once

#include "core/models/desktop_autofill_capabilities.h"
#include "core/platform/method_channel.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

// The user's two desktop quick-fill preferences (global hotkey, opt-in
// auto-type), what the host offers for them, and the device channel's
// messages that carry them. The only code that installs the app's handler for
// calls the host makes on the device channel. Every host call is guarded: a
// missing method or any failure gives false or the fallback capabilities.
// UI thread only.
class DesktopAutofillService
{
public:
    using HotkeyCallback = std::function<QCoro::Task<>()>;

    // Created on first use over the process's messenger.
    static DesktopAutofillService &instance();
    // Drops the instance (and its handler); the next instance() uses `messenger`.
    static void resetInstanceForTesting(ChannelMessenger *messenger = &ChannelMessenger::instance());

    explicit DesktopAutofillService(ChannelMessenger *messenger = &ChannelMessenger::instance());
    ~DesktopAutofillService();
    DesktopAutofillService(const DesktopAutofillService &) = delete;
    DesktopAutofillService &operator=(const DesktopAutofillService &) = delete;

    // The stored preferences: auto-type off and the hotkey on when absent;
    // "1" or "true" in any letter case is on, any other stored text off.
    QCoro::Task<bool> isAutoTypeEnabled() const;
    QCoro::Task<bool> isGlobalHotkeyEnabled() const;

    QCoro::Task<> setAutoTypeEnabled(bool enabled);
    // Stores the preference first, then tells the host; the host's answer.
    QCoro::Task<bool> setGlobalHotkeyEnabled(bool enabled);

    QCoro::Task<DesktopAutofillCapabilities> getCapabilities() const;

    // True when the host typed the user name and the password into the window
    // that had the focus when the palette opened. False without asking the
    // host while auto-type is off or both texts are empty. The texts go to the
    // host as they are (never trimmed).
    QCoro::Task<bool> performAutoType(QString password, QString username) const;

    // What became of an auto-type, with the host's refusals the user can act on.
    enum class AutoTypeOutcome {
        typed,
        failed,
        // Nothing typed: no window to type into was remembered (the palette
        // was opened inside the app, not by the hotkey from another window).
        noTarget,
        // Nothing typed: the hotkey came from the app's own window.
        ownWindow,
        // Nothing typed: the window of the hotkey no longer has the focus.
        focusMoved,
        // Nothing typed: a modifier key was still held.
        modifiersHeld,
        // Part of the text typed: the window lost the focus or stopped answering.
        interrupted,
    };
    // performAutoType, telling apart why nothing (or not all) was typed, by
    // the host's reason; any other failure is `failed`.
    QCoro::Task<AutoTypeOutcome> performAutoTypeWithOutcome(QString password, QString username) const;

    // Keeps `callback` for the host's "onGlobalQuickFillHotkey" and installs
    // the app's handler on the device channel. Returns a token for detaching.
    quint64 attachHotkeyListener(HotkeyCallback callback);
    // Forgets the callback and removes the handler; with a token, only when
    // no later attach replaced that listener.
    void detachHotkeyListener();
    void detachHotkeyListener(quint64 token);
    bool hasHotkeyListener() const { return static_cast<bool>(m_callback); }

    // Pushes the stored hotkey preference to the host, so that a hotkey the
    // user switched off stays off after a restart. Nothing on macOS, whose
    // host has no global hotkey. Failures are ignored.
    QCoro::Task<> syncNativeHotkeyPreference() const;

private:
    static QCoro::Task<MethodResult> handleHostCall(DesktopAutofillService *self, std::weak_ptr<bool> alive,
                                                    quint64 generation, MethodCall call);

    MethodChannel m_channel;
    HotkeyCallback m_callback;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
