/*
 * Supplies the wording of the add-account views by handing a Chinese and an English text to pick()
 * on the full AppLocalizations object.
 */
#include "core/localization/app_localizations_add_account.h"

#include "core/localization/app_localizations.h"

using namespace Qt::Literals::StringLiterals;

const AppLocalizations &AddAccountTexts::self() const
{
    // The downcast holds only while this object is the base part of an AppLocalizations.
    return static_cast<const AppLocalizations &>(*this);
}

QString AddAccountTexts::imageRecognitionError(const QString &reason) const
{
    // The reason is added after pick(), since it closes the sentence in both languages and is
    // shown untranslated.
    return self().pick(u"图片识别异常: "_s, u"Image recognition error: "_s) + reason;
}

QString AddAccountTexts::noValidQrRecognized() const
{
    return self().pick(u"未识别到有效的两步验证二维码"_s, u"No valid 2FA QR code recognized"_s);
}

QString AddAccountTexts::googleOneTapImportTitle() const
{
    return self().pick(u"一键迁移 Google 身份验证器"_s, u"One-Click Google Authenticator Import"_s);
}

QString AddAccountTexts::googleOneTapImportDesc() const
{
    return self().pick(u"扫描旧手机导出二维码，10 秒批量迁入全部动态码"_s,
                       u"Scan export QR codes from Google Authenticator in seconds"_s);
}

QString AddAccountTexts::back() const
{
    return self().pick(u"返回"_s, u"Back"_s);
}
