/*
 * Decides when the store-review prompt may show, picks the page a review goes to, and shares the
 * app's download link. The install channel, the share sheet and the clipboard are reached through
 * functions in m_dependencies, which the constructor fills with defaults where they are empty. The
 * handled flag is read from AppStorage and then answered from memory, where m_loaded says whether
 * m_handled can be relied on. Sharing and the review fallback both build their link through
 * downloadPage.
 */
#include "core/services/app/growth_nudge_service.h"

#include "config/build_settings.h"
#include "core/localization/app_locale_state.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QUrl>
#include <QUrlQuery>

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace {

// A function-local static exists from its first use, whatever the order of static initialisation.
// It holds a pointer so that resetInstanceForTesting can swap the service.
std::unique_ptr<GrowthNudgeService> &nudgeInstanceSlot()
{
    static std::unique_ptr<GrowthNudgeService> value;
    return value;
}

QCoro::Task<std::optional<QString>> storedLastChannel()
{
    co_return co_await AppStorage::instance().getString(StorageKeys::analyticsLastChannel);
}

QCoro::Task<bool> noShareSheet(ShareRequest)
{
    co_return false;
}

void copyToSystemClipboard(const QString &text)
{
    // The clipboard belongs to the GUI application; under a plain QCoreApplication, or none, the
    // copy is left out.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr) return;
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text, QClipboard::Clipboard);
}

// An address with its query added; `base` is a build setting and may carry a query already.
QString withQuery(const QString &base, const QList<std::pair<QString, QString>> &items)
{
    QUrl url(base);
    QUrlQuery query(url);
    for (const auto &[key, value] : items)
        query.addQueryItem(key, value);
    // setQuery replaces the whole query, so `query` was seeded from the URL first: a base ending
    // in "?id=1" becomes "?id=1&action=write-review".
    url.setQuery(query);
    return url.toString();
}

QString downloadPage(bool isZh, const QString &source, const QString &medium)
{
    QString site = QString::fromUtf8(BuildSettings::kWebsiteUrl);
    // Trailing slashes go first because the paths below start with one.
    while (site.endsWith(u'/'))
        site.chop(1);
    return withQuery(site + (isZh ? u"/download"_s : u"/en/download"_s),
                     {{u"utm_source"_s, source}, {u"utm_medium"_s, medium}});
}

} // namespace

GrowthNudgeService &GrowthNudgeService::instance()
{
    if (!nudgeInstanceSlot()) nudgeInstanceSlot() = std::make_unique<GrowthNudgeService>();
    return *nudgeInstanceSlot();
}

void GrowthNudgeService::resetInstanceForTesting(Dependencies dependencies)
{
    // The old service is destroyed here, so a reference taken from instance() before the reset
    // must not be used afterwards.
    nudgeInstanceSlot() = std::make_unique<GrowthNudgeService>(std::move(dependencies));
}

GrowthNudgeService::GrowthNudgeService(Dependencies dependencies) : m_dependencies(std::move(dependencies))
{
    // Each function is defaulted on its own, so a test may replace just one; the methods below can
    // then call them without checking for empty ones.
    if (!m_dependencies.lastChannel) m_dependencies.lastChannel = storedLastChannel;
    if (!m_dependencies.shareSheet) m_dependencies.shareSheet = noShareSheet;
    if (!m_dependencies.copyPlainText) m_dependencies.copyPlainText = copyToSystemClipboard;
}

QCoro::Task<> GrowthNudgeService::ensureLoaded()
{
    if (m_loaded) co_return;
    const std::optional<bool> stored =
        co_await AppStorage::instance().getBool(StorageKeys::growthHighlightReviewHandled);
    // An answer given while the read was under way wins.
    if (m_loaded) co_return;
    // A missing flag counts as not handled. If the read throws, m_loaded stays false and the next
    // call reads again.
    m_handled = stored.value_or(false);
    m_loaded = true;
}

QCoro::Task<bool> GrowthNudgeService::shouldShowHighlightReview(int activeRecordCount)
{
    co_await ensureLoaded();
    if (m_handled) co_return false;
    co_return activeRecordCount >= kReviewPromptMinimumRecords;
}

QCoro::Task<> GrowthNudgeService::markReviewPromptHandled()
{
    // Memory is set before the write suspends: an ensureLoaded still waiting for its read then
    // sees m_loaded and keeps this answer, and the answer holds for this run even if the write
    // fails.
    m_handled = true;
    m_loaded = true;
    co_await AppStorage::instance().setBool(StorageKeys::growthHighlightReviewHandled, true);
}

QCoro::Task<QString> GrowthNudgeService::resolveStoreReviewUrl()
{
    // These platforms are settled without asking for the install channel, which counts only on the
    // remaining ones.
    if (PlatformUtils::isMacOS() || PlatformUtils::isIOS())
        co_return withQuery(QString::fromUtf8(BuildSettings::kStoreUrlApple), {{u"action"_s, u"write-review"_s}});
    if (PlatformUtils::isOhos()) co_return QString::fromUtf8(BuildSettings::kStoreUrlAppGallery);
    if (PlatformUtils::isWindows()) co_return QString::fromUtf8(BuildSettings::kStoreUrlMicrosoft);

    QString channel;
    try {
        // Lower case makes the comparisons below ignore case. A missing channel or a failed read
        // leaves the string empty, which matches no store and ends at the download page.
        channel = (co_await m_dependencies.lastChannel()).value_or(QString()).toLower();
    } catch (const std::exception &error) {
        qWarning() << "[GrowthNudgeService] reading the install channel failed:" << error.what();
    }
    if (channel == u"google_play" || channel == u"google")
        co_return QString::fromUtf8(BuildSettings::kStoreUrlGooglePlay);
    if (channel == u"xiaomi" || channel == u"xiaomi_sideload")
        co_return QString::fromUtf8(BuildSettings::kStoreUrlXiaomi);
    if (channel == u"huawei" || channel == u"huawei_appgallery" || channel == u"harmonyos" ||
        channel == u"huawei_sideload")
        co_return QString::fromUtf8(BuildSettings::kStoreUrlAppGallery);
    co_return downloadPage(AppLocaleState::isZh(), u"app_review"_s, u"in_app"_s);
}

QCoro::Task<> GrowthNudgeService::shareAppWithFriends(ShareContext context)
{
    const bool isZh = context.isZh;
    ShareRequest request{shareText(isZh), shareSubject(isZh),
                         BackupRestoreService::getSafeSharePositionOrigin(context.anchor)};
    // Stays false when the sheet throws, so an error and a sheet that did not open both lead to
    // the clipboard.
    bool shared = false;
    try {
        shared = co_await m_dependencies.shareSheet(std::move(request));
    } catch (const std::exception &error) {
        qWarning() << "[GrowthNudgeService] share sheet failed:" << error.what();
    }
    if (shared) co_return;

    try {
        m_dependencies.copyPlainText(shareLink(isZh));
    } catch (const std::exception &error) {
        qWarning() << "[GrowthNudgeService] copying the share link failed:" << error.what();
        co_return;
    }
    // Asked only now, since the view may have gone while the share sheet was awaited. `context` is
    // taken by value so that its callbacks are still alive here.
    const bool shown = !context.isShown || context.isShown();
    if (shown && context.showSuccessToast)
        context.showSuccessToast(isZh ? u"已复制分享链接到剪贴板"_s : u"Share link copied to clipboard"_s);
}

QString GrowthNudgeService::shareLink(bool isZh)
{
    // These tags tell visits from sharing apart from the review fallback, which uses app_review
    // and in_app.
    return downloadPage(isZh, u"app_share"_s, u"referral"_s);
}

QString GrowthNudgeService::shareText(bool isZh)
{
    if (isZh) {
        return u"推荐你试试 Orvane TOTP：免费、无广告的全平台安全验证器，零知识架构，手机、桌面与浏览器扩展之间端到端加密同步。立即下载："_s +
               shareLink(true);
    }
    return u"Try Orvane TOTP, the free, ad-free authenticator with zero-knowledge, end-to-end encrypted sync across "
           u"phone, desktop and browser extension: "_s +
           shareLink(false);
}

QString GrowthNudgeService::shareSubject(bool isZh)
{
    return isZh ? u"Orvane TOTP 全平台安全验证器推荐"_s : u"Orvane TOTP Authenticator"_s;
}
