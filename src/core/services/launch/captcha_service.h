#pragma once

#include "core/models/captcha_config.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

class ChannelMessenger;

// The human-verification step that the service may ask for before it sends an
// SMS code. Desktop systems waive it: nothing is shown and the SMS request goes
// out without a captcha result. Phones show the service's verification page and
// hand back the verify parameter it produces. Holds no state of its own.
class CaptchaService
{
public:
    // Shows the verification page at the address and waits for it to close:
    // the page's verify parameter, or none when it failed or was closed. The
    // phone build installs one; this build has no web view.
    using PagePresenter = std::function<QCoro::Task<std::optional<QString>>(QUrl address)>;

    static CaptchaService &instance();

    // `messenger` carries the HarmonyOS dialog call; null: the process's.
    explicit CaptchaService(ChannelMessenger *messenger = nullptr);

    // False on desktop systems, true elsewhere; the sign-in screen skips the
    // captcha step when it is false.
    static bool isSupportedOnCurrentPlatform();

    // The verify parameter (trimmed, never blank) or none. On desktop it
    // returns none at once and shows nothing. On other phones the page is shown
    // only while `context` (the view asking) still exists. Never throws.
    QCoro::Task<std::optional<QString>> openCaptcha(CaptchaConfig config, QPointer<QObject> context);

    // The address of the verification page: the settings' page path resolved
    // against `baseUrl` as a relative reference, its query kept, and "lang"
    // (the app's language code) added when the path does not carry one.
    static QUrl verificationPageAddress(const CaptchaConfig &config, const QString &baseUrl);

    void setPagePresenter(PagePresenter presenter) { m_presenter = std::move(presenter); }

private:
    ChannelMessenger *m_messenger;
    PagePresenter m_presenter;
};
