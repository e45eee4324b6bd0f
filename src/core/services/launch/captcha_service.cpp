/*
 * Obtains a captcha result by the route the platform offers: none on desktop, a native dialog on
 * HarmonyOS, the installed presenter elsewhere. Both phone routes open the same address and turn
 * blank answers into none, so a caller cannot tell failure from cancellation.
 */
#include "core/services/launch/captcha_service.h"

#include "config/app_config.h"
#include "core/localization/app_locale_state.h"
#include "core/platform/device_channel.h"
#include "core/utils/platform_utils.h"
#include "core/utils/text_utils.h"

#include <QDebug>
#include <QUrlQuery>

using namespace Qt::Literals::StringLiterals;

CaptchaService &CaptchaService::instance()
{
    static CaptchaService service;
    return service;
}

CaptchaService::CaptchaService(ChannelMessenger *messenger)
    : m_messenger(messenger ? messenger : &ChannelMessenger::instance())
{}

bool CaptchaService::isSupportedOnCurrentPlatform()
{
    return !PlatformUtils::isDesktop();
}

QUrl CaptchaService::verificationPageAddress(const CaptchaConfig &config, const QString &baseUrl)
{
    // Against a base path "/api/", the page path "captcha" gives "/api/captcha", while "/captcha"
    // replaces the whole path.
    QUrl address = QUrl(baseUrl).resolved(QUrl(config.verificationPagePath().value_or(QString())));
    QUrlQuery query(address);
    // A language already in the configured path wins, and the query is then left untouched.
    if (!query.hasQueryItem(u"lang"_s)) {
        query.addQueryItem(u"lang"_s, AppLocaleState::langCode());
        address.setQuery(query);
    }
    return address;
}

QCoro::Task<std::optional<QString>> CaptchaService::openCaptcha(CaptchaConfig config, QPointer<QObject> context)
{
    if (PlatformUtils::isDesktop()) {
        qDebug().noquote() << u"[CaptchaService] 桌面端环境免除内嵌人机验证"_s;
        co_return std::nullopt;
    }
    const QUrl address = verificationPageAddress(config, AppConfig::apiBaseUrl());

    if (PlatformUtils::isOhos()) {
        const DeviceReply<std::optional<QString>> reply =
            co_await DeviceChannel(m_messenger).openCaptchaDialog(address.toString(QUrl::FullyEncoded));
        if (reply.failed()) {
            qDebug().noquote() << u"鸿蒙原生人机验证弹窗调起失败: "_s + reply.errorCode + u' ' + reply.errorMessage;
            co_return std::nullopt;
        }
        co_return TextUtils::blankToNull(reply.value);
    }

    // Both are checked before the presenter starts; `context` is not consulted again once the page
    // closes.
    if (!context || !m_presenter) co_return std::nullopt;
    try {
        const std::optional<QString> result = co_await m_presenter(address);
        co_return TextUtils::blankToNull(result);
    } catch (...) {
        co_return std::nullopt;
    }
}
