#include "core/services/security/privacy_service.h"

#include "core/localization/app_locale_state.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"

#include <QDebug>

#include <exception>

using namespace Qt::Literals::StringLiterals;

QCoro::Task<bool> PrivacyService::hasAcceptedPrivacyAgreement()
{
    co_return hasAcceptedPrivacyAgreementSync();
}

bool PrivacyService::hasAcceptedPrivacyAgreementSync()
{
    if (PlatformUtils::isOhos()) return true;
    try {
        return AppStorage::instance().getStringSync(StorageKeys::privacyAgreementAccepted) == kAgreementVersion;
    } catch (const std::exception &error) {
        qWarning() << "读取隐私协议状态失败:" << error.what();
        return false;
    }
}

QCoro::Task<> PrivacyService::acceptPrivacyAgreement()
{
    QString failure;
    try {
        AppStorage &storage = AppStorage::instance();
        co_await storage.setString(StorageKeys::privacyAgreementAccepted, kAgreementVersion);
        // The stores report a failed write to the log rather than throwing, so
        // read the value back: the gate must not close on an acceptance that
        // was not kept.
        if (co_await storage.getString(StorageKeys::privacyAgreementAccepted) != kAgreementVersion)
            failure = u"value not kept"_s;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure.isNull()) co_return;
    throw PrivacyAgreementSaveError(
        AppLocaleState::pick(u"保存隐私协议状态失败: "_s, u"Failed to save privacy agreement state: "_s) + failure);
}
