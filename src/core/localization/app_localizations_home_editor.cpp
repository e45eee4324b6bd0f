/*
 * Builds the Chinese and English wording of the home screen, the entry editor, the scanner and the
 * folder, passkey and vault notices. Fixed texts hand both wordings to pick() on the full
 * AppLocalizations object reached through self(). Methods with arguments put names and numbers
 * inside the wording, and the longer count sentences branch on isZh() first so that only one
 * language is assembled. Where English nouns and verbs have to agree with a count, englishCount()
 * and englishFor() mostly see to it. Each result is a plain QString, so a view has to ask again
 * after the language changes.
 */
#include "core/localization/app_localizations.h"

#include "core/localization/app_localizations_home_editor.h"

#include "core/localization/english_count.h"
#include "core/utils/platform_utils.h"

using namespace Qt::Literals::StringLiterals;

const AppLocalizations &HomeEditorTexts::self() const
{
    // An unchecked downcast: it holds only while this object is the base part of an
    // AppLocalizations. Through it the methods reach pick() and isZh(), and the notice on a
    // deleted account's records also reaches labels shown in Settings. Getter names should be
    // unique across the base classes, because the same name in two of them makes an unqualified
    // call ambiguous.
    return static_cast<const AppLocalizations &>(*this);
}

QString HomeEditorTexts::accountCopied(const QString &name) const
{
    // The name leads in both languages and goes in as given: Mail yields "Mail 账号已复制" or "Mail
    // account copied".
    return self().pick(name + u" 账号已复制"_s, name + u" account copied"_s);
}

QString HomeEditorTexts::accountNameEmptyError() const
{
    return self().pick(u"请输入账号名"_s, u"Please enter an account name"_s);
}

QString HomeEditorTexts::accountNameHint() const
{
    return self().pick(u"例如：name@example.com"_s, u"e.g. name@example.com"_s);
}

QString HomeEditorTexts::accountNamePlaceholder() const
{
    return self().pick(u"账号名 (例如: name@example.com)"_s, u"Account Name (e.g. name@example.com)"_s);
}

QString HomeEditorTexts::accountNameRequired() const
{
    return self().pick(u"账号名 *"_s, u"Account Name *"_s);
}

QString HomeEditorTexts::accountPassword() const
{
    // filterPassword() has the same words. They are separate getters, so the label of the filter
    // and that of the field can be changed one without the other.
    return self().pick(u"账号密码"_s, u"Password"_s);
}

QString HomeEditorTexts::accountPasswordHint() const
{
    return self().pick(u"可保存该账号的登录密码"_s, u"Save the login password for this account"_s);
}

QString HomeEditorTexts::addCredential() const
{
    return self().pick(u"确认添加"_s, u"Save Credential"_s);
}

QString HomeEditorTexts::addCredentialActionTitle() const
{
    return self().pick(u"新增凭证"_s, u"Add Credential"_s);
}

QString HomeEditorTexts::addCredentialDesc() const
{
    return self().pick(u"手动录入两步验证密钥与账号"_s, u"Manually enter 2FA secret and account"_s);
}

QString HomeEditorTexts::addCredentialTitle() const
{
    return self().pick(u"添加凭据"_s, u"Add Credential"_s);
}

QString HomeEditorTexts::addCustomField() const
{
    return self().pick(u"添加自定义字段"_s, u"Add Custom Field"_s);
}

QString HomeEditorTexts::alignQrInFrameHint() const
{
    // The \n splits the hint into two lines, the task and the privacy note. Both languages break
    // at the same place, so the label has to allow two lines and keep the break.
    return self().pick(
        u"请将两步验证 (TOTP) 或通行密钥 (Passkey) 二维码置于框内\n仅用于本地识别，不拍照亦不保存相片"_s,
        u"Align a 2FA (TOTP) or Passkey QR code within the frame\nLocal recognition only — no photos captured or saved"_s);
}

QString HomeEditorTexts::allFolders() const
{
    return self().pick(u"所有文件夹"_s, u"All Folders"_s);
}

QString HomeEditorTexts::archivedNotice(const QString &name) const
{
    return self().pick(u"已归档 "_s + name, u"Archived "_s + name);
}

QString HomeEditorTexts::archivedTitleWithCount(int count) const
{
    // The number is formatted once for both wordings: 4 gives "归档管理 (4)" or "Archived Records
    // (4)", and 0 is shown as (0).
    const QString n = QString::number(count);
    return self().pick(u"归档管理 ("_s + n + u")"_s, u"Archived Records ("_s + n + u")"_s);
}

QString HomeEditorTexts::backupImportCancelledOrInvalid() const
{
    return self().pick(u"未导入有效备份或用户已取消"_s, u"No valid backup imported or cancelled"_s);
}

QString HomeEditorTexts::cameraPermissionDenied() const
{
    // Quotes the label of manualInput() as typed words in both languages, so a renamed button has
    // to be changed here too.
    return self().pick(u"未获得相机权限，无法使用扫码添加。您可以选择“手动输入密钥”。"_s,
                       u"Camera permission not granted. You can use \"Manual Input\"."_s);
}

QString HomeEditorTexts::cameraPermissionDeniedSettingsPrompt() const
{
    return self().pick(
        u"未能获取相机访问权限。若需扫描二维码导入两步验证账户，请前往系统“设置”中开启相机权限，或使用“手动输入”。"_s,
        u"Camera access is required to scan 2FA QR codes. Please allow camera access in system Settings, or use \"Manual Input\"."_s);
}

QString HomeEditorTexts::cameraPermissionDeniedTitle() const
{
    return self().pick(u"需要相机权限"_s, u"Camera Access Required"_s);
}

// The argument is both a code and a message: the exact, case-sensitive value noCameraFound selects
// a sentence of its own, and anything else is treated as text to show. A scanner that renames that
// code would fall through to the general line without an error.
QString HomeEditorTexts::cameraStartFailed(const QString &reason) const
{
    // A desktop often has no camera at all: say so in words and point to the
    // picture, rather than showing the scanner's error code.
    if (reason == u"noCameraFound"_s)
        return self().pick(u"未找到摄像头。可以改为从图片中识别二维码。"_s,
                           u"No camera was found. You can choose a picture of the QR code instead."_s);
    // Keeps the cause visible, untranslated, in both languages: the reason "busy" gives "Failed to
    // start camera: busy".
    return self().pick(u"摄像头启动失败: "_s + reason, u"Failed to start camera: "_s + reason);
}

QString HomeEditorTexts::cameraUsageDesc() const
{
    // The empty line (\n\n) parts the purpose from the promise. The promise covers background use,
    // photos and storage, so code that changes any of these makes the text untrue.
    return self().pick(
        u"Orvane TOTP 仅在主动扫描两步验证二维码时调用摄像头进行本地特征识别。\n\n绝不在后台调用，不拍照亦不留存任何照片。"_s,
        u"Orvane TOTP uses camera strictly to scan 2FA QR codes locally on device.\n\nNever active in background, no photos captured or stored."_s);
}

QString HomeEditorTexts::catChinaPlatforms() const
{
    return self().pick(u"国内平台"_s, u"China Platforms"_s);
}

QString HomeEditorTexts::catDeveloper() const
{
    return self().pick(u"技术开发"_s, u"Developer"_s);
}

QString HomeEditorTexts::catGeneral() const
{
    return self().pick(u"通用分类"_s, u"General"_s);
}

QString HomeEditorTexts::catPopularBrands() const
{
    return self().pick(u"常用品牌"_s, u"Popular Brands"_s);
}

QString HomeEditorTexts::characterRules() const
{
    return self().pick(u"字符规则"_s, u"Character Rules"_s);
}

QString HomeEditorTexts::chooseFromAlbum() const
{
    // A desktop has pictures in folders, not an album.
    return self().pick(u"选择二维码图片"_s, u"Choose a QR Code Picture"_s);
}

QString HomeEditorTexts::clearSearch() const
{
    return self().pick(u"清除搜索"_s, u"Clear Search"_s);
}

QString HomeEditorTexts::clipboardEmptyNotice() const
{
    return self().pick(u"剪贴板为空"_s, u"Clipboard is empty"_s);
}

QString HomeEditorTexts::closeSearch() const
{
    return self().pick(u"关闭搜索"_s, u"Close search"_s);
}

QString HomeEditorTexts::codeCopied(const QString &name) const
{
    return self().pick(name + u" 验证码已复制"_s, name + u" code copied"_s);
}

QString HomeEditorTexts::codeDigits() const
{
    return self().pick(u"验证码位数"_s, u"Code Digits"_s);
}

QString HomeEditorTexts::codeExpiringSoon() const
{
    return self().pick(u"验证码即将刷新"_s, u"Expiring soon"_s);
}

QString HomeEditorTexts::codeValid() const
{
    return self().pick(u"动态验证码有效"_s, u"Code valid"_s);
}

QString HomeEditorTexts::confirm() const
{
    return self().pick(u"确定"_s, u"Confirm"_s);
}

QString HomeEditorTexts::confirmDelete() const
{
    return self().pick(u"确认删除"_s, u"Delete"_s);
}

QString HomeEditorTexts::confirmSave() const
{
    // The Chinese is a plain confirmation, but the English "Save Anyway" presumes a warning before
    // it, such as invalidWebsiteUrlConfirmMsg(). It does not suit a general save button; save()
    // and saveChanges() have the words for that.
    return self().pick(u"确定保存"_s, u"Save Anyway"_s);
}

QString HomeEditorTexts::continueEditing() const
{
    return self().pick(u"继续编辑"_s, u"Continue Editing"_s);
}

QString HomeEditorTexts::copied() const
{
    return self().pick(u"已复制"_s, u"Copied"_s);
}

QString HomeEditorTexts::copy() const
{
    return self().pick(u"复制"_s, u"Copy"_s);
}

QString HomeEditorTexts::copyAndClose() const
{
    return self().pick(u"复制并完成"_s, u"Copy and Done"_s);
}

QString HomeEditorTexts::copyCode() const
{
    return self().pick(u"复制验证码"_s, u"Copy Code"_s);
}

QString HomeEditorTexts::copyPassword() const
{
    return self().pick(u"复制密码"_s, u"Copy Password"_s);
}

QString HomeEditorTexts::deleteConfirmTitle() const
{
    // "Account" is the stored code entry here, as the Chinese 删除验证码 shows, and not the user's
    // sign-in account, which logoutAccount() is about.
    return self().pick(u"删除验证码"_s, u"Delete Account"_s);
}

QString HomeEditorTexts::deleteCredential() const
{
    return self().pick(u"删除配置"_s, u"Delete"_s);
}

QString HomeEditorTexts::deleteCredentialSub() const
{
    return self().pick(u"从本地及云端永久移除此凭据"_s, u"Permanently remove this credential"_s);
}

QString HomeEditorTexts::deleteFailed() const
{
    return self().pick(u"删除失败"_s, u"Failed to delete"_s);
}

QString HomeEditorTexts::deleteField() const
{
    return self().pick(u"删除"_s, u"Delete"_s);
}

// Warns how many passkeys are lost with an entry. The names are expected as one finished string,
// joined by the caller, and land between the brackets as they are.
QString HomeEditorTexts::deleteRecordPasskeyWarning(int count, const QString &names) const
{
    // n is for the Chinese alone; the English leaves number and noun to englishCount(). For 2 and
    // "a, b" the Chinese opens with "⚠️ 此凭据包含 2 个通行密钥（a, b）".
    const QString n = QString::number(count);
    return self().pick(
        u"⚠️ 此凭据包含 "_s + n + u" 个通行密钥（"_s + names +
            u"）。删除后私钥将永久销毁且无法恢复，可能导致无法登录该网站或应用！"_s,
        u"⚠️ This entry contains "_s + englishCount(count, u"passkey", u"passkeys") + u" ("_s + names +
            u"). Deleting permanently destroys the private key(s) and may lock you out of those accounts!"_s);
}

QString HomeEditorTexts::deleteText() const
{
    return self().pick(u"删除"_s, u"Delete"_s);
}

QString HomeEditorTexts::deleteTotpContent(const QString &title, const QString &account) const
{
    // The title comes before the account in both languages, and swapped arguments would still
    // compile. Mail and ann give: Are you sure you want to delete "Mail" (ann)? This cannot be
    // undone.
    return self().pick(u"确认删除 \""_s + title + u"\" ("_s + account + u") 吗？此操作不可撤销。"_s,
                       u"Are you sure you want to delete \""_s + title + u"\" ("_s + account +
                           u")? This cannot be undone."_s);
}

QString HomeEditorTexts::deleteTotpTitle() const
{
    return self().pick(u"删除凭据"_s, u"Delete Credential"_s);
}

QString HomeEditorTexts::deletedNotice(const QString &name) const
{
    return self().pick(u"已删除 "_s + name, u"Deleted "_s + name);
}

QString HomeEditorTexts::desktopShortcutTips() const
{
    // The plus sign belongs to the prefix: macOS writes ⌘F and other systems Ctrl+F, so the texts
    // below add the key directly behind mod with no plus of their own.
    const QString mod = PlatformUtils::isMacOS() ? u"⌘"_s : u"Ctrl+"_s;
    // The comma before 设置 and Settings is the key itself, not punctuation, and has to stay right
    // behind mod: "⌘," or "Ctrl+,". The arrows stand without mod because they are shown as keys
    // pressed alone. The line only describes the keys, so a changed shortcut has to be changed
    // here in both languages.
    return self().pick(u"快捷键: "_s + mod + u"F 搜索  "_s + mod + u"⇧L 快捷填充  "_s + mod + u"N 新增  "_s + mod +
                           u", 设置  ↑↓ 切换  "_s + mod + u"C 复制口令"_s,
                       u"Shortcuts: "_s + mod + u"F Search  "_s + mod + u"⇧L Quick Fill  "_s + mod + u"N New  "_s +
                           mod + u", Settings  ↑↓ Navigate  "_s + mod + u"C Copy OTP"_s);
}

QString HomeEditorTexts::discardChanges() const
{
    return self().pick(u"放弃修改"_s, u"Discard Changes"_s);
}

QString HomeEditorTexts::discardChangesMsg() const
{
    // Goes with discardChangesTitle(). The custom field and the notes have pairs of their own, so
    // a title and its message have to be taken from the same pair.
    return self().pick(u"当前编辑的内容尚未保存，退出后修改将被丢弃。"_s,
                       u"You have unsaved changes. Exiting will discard your modifications."_s);
}

QString HomeEditorTexts::discardChangesTitle() const
{
    return self().pick(u"放弃未保存的修改？"_s, u"Discard unsaved changes?"_s);
}

QString HomeEditorTexts::discardFieldChangesMsg() const
{
    return self().pick(u"您已编辑了内容，现在关闭将丢弃所有未保存的修改。"_s,
                       u"You have unsaved changes. Closing now will discard them."_s);
}

QString HomeEditorTexts::discardFieldChangesTitle() const
{
    return self().pick(u"放弃修改？"_s, u"Discard Changes?"_s);
}

QString HomeEditorTexts::discardNotesChangesMsg() const
{
    return self().pick(u"您已编辑了备注内容，现在关闭将丢弃未保存的修改。"_s,
                       u"You have modified notes. Closing now will discard unsaved changes."_s);
}

QString HomeEditorTexts::discardNotesChangesTitle() const
{
    return self().pick(u"放弃备注修改？"_s, u"Discard Notes Changes?"_s);
}

QString HomeEditorTexts::dynamicCode() const
{
    return self().pick(u"动态验证码"_s, u"2FA Code"_s);
}

QString HomeEditorTexts::edit() const
{
    return self().pick(u"编辑"_s, u"Edit"_s);
}

QString HomeEditorTexts::editCredentialTitle() const
{
    return self().pick(u"编辑凭据"_s, u"Edit Credential"_s);
}

QString HomeEditorTexts::editCustomField() const
{
    return self().pick(u"编辑自定义字段"_s, u"Edit Custom Field"_s);
}

QString HomeEditorTexts::editNotes() const
{
    return self().pick(u"编辑备注"_s, u"Edit Notes"_s);
}

QString HomeEditorTexts::editSub() const
{
    return self().pick(u"修改账号、密钥与备注信息"_s, u"Edit account, secret, and notes"_s);
}

QString HomeEditorTexts::emptyValue() const
{
    // The Chinese brings its own full-width brackets and the English none, so a caller that adds
    // brackets would double them in one language.
    return self().pick(u"（空）"_s, u"Empty"_s);
}

QString HomeEditorTexts::failure() const
{
    return self().pick(u"失败"_s, u"Failed"_s);
}

QString HomeEditorTexts::fieldName() const
{
    return self().pick(u"名称"_s, u"Name"_s);
}

QString HomeEditorTexts::fieldNameHint() const
{
    return self().pick(u"例如：备用网址、员工工号、安全PIN"_s, u"e.g. Backup URL, Employee ID, PIN"_s);
}

QString HomeEditorTexts::fieldNameRequired() const
{
    return self().pick(u"请输入字段名称"_s, u"Field name is required"_s);
}

QString HomeEditorTexts::fieldType() const
{
    return self().pick(u"类型"_s, u"Type"_s);
}

QString HomeEditorTexts::fieldValue() const
{
    return self().pick(u"内容"_s, u"Value"_s);
}

QString HomeEditorTexts::fieldValueHint() const
{
    return self().pick(u"请输入字段内容"_s, u"Enter field value"_s);
}

QString HomeEditorTexts::filterPassword() const
{
    return self().pick(u"账号密码"_s, u"Password"_s);
}

QString HomeEditorTexts::folder() const
{
    return self().pick(u"文件夹"_s, u"Folder"_s);
}

QString HomeEditorTexts::folderHint() const
{
    return self().pick(u"例如：个人、工作、服务器 (选填)"_s, u"e.g. Personal, Work, Server (Optional)"_s);
}

QString HomeEditorTexts::folderNameEmpty() const
{
    return self().pick(u"文件夹名称不能为空"_s, u"Folder name cannot be empty"_s);
}

QString HomeEditorTexts::folderNameExists() const
{
    return self().pick(u"已存在同名文件夹"_s, u"Folder already exists"_s);
}

QString HomeEditorTexts::folderNameInvalid() const
{
    // The message spells out the permitted characters, so it has to move with the check that
    // rejects a name. The Chinese says in so many words that Chinese characters are allowed; the
    // English "letters" leaves it open.
    return self().pick(u"仅支持中英文字母、数字和下划线"_s, u"Only letters, numbers, and underscores are allowed"_s);
}

QString HomeEditorTexts::folderRenamedSuccess() const
{
    return self().pick(u"文件夹名称已更新"_s, u"Folder renamed successfully"_s);
}

QString HomeEditorTexts::fullscreen() const
{
    return self().pick(u"全屏展示"_s, u"Fullscreen"_s);
}

QString HomeEditorTexts::fullscreenSub() const
{
    return self().pick(u"大字醒目展示动态验证码"_s, u"Display dynamic code in large font"_s);
}

QString HomeEditorTexts::googleAuthenticator() const
{
    return self().pick(u"Google 身份验证器"_s, u"Google Authenticator"_s);
}

QString HomeEditorTexts::grantCameraPermission() const
{
    return self().pick(u"授权开启相机"_s, u"Enable Camera Access"_s);
}

QString HomeEditorTexts::hashAlgorithm() const
{
    return self().pick(u"哈希算法"_s, u"Hash Algorithm"_s);
}

QString HomeEditorTexts::homeScanQrTooltip() const
{
    return self().pick(u"扫码 (通行密钥 / 2FA)"_s, u"Scan QR (Passkey / 2FA)"_s);
}

QString HomeEditorTexts::importFromClipboardActionTitle() const
{
    return self().pick(u"从剪贴板导入"_s, u"Import from Clipboard"_s);
}

QString HomeEditorTexts::importFromClipboardDesc() const
{
    return self().pick(u"自动识别 otpauth 链接、秘钥或迁移格式"_s,
                       u"Auto-detect otpauth URI, secret or migration format"_s);
}

QString HomeEditorTexts::importFromThirdParty() const
{
    return self().pick(u"从第三方应用导入"_s, u"Import from Third-Party Apps"_s);
}

QString HomeEditorTexts::importFromThirdPartySub() const
{
    return self().pick(u"支持 Bitwarden、Google 身份验证器等一键迁移"_s,
                       u"Import from Bitwarden, Google Authenticator, etc."_s);
}

QString HomeEditorTexts::invalidWebsiteUrlConfirmMsg(const QString &url) const
{
    // A question, not a refusal: the address goes in as passed, and the answer may still be to
    // save. For "exmple" the English begins: The URL "exmple" does not appear to be a valid web
    // link.
    return self().pick(u"当前“"_s + url + u"”网址格式错误，确定保存吗？"_s,
                       u"The URL \""_s + url + u"\" does not appear to be a valid web link. Save anyway?"_s);
}

QString HomeEditorTexts::keepEditing() const
{
    return self().pick(u"继续编辑"_s, u"Keep Editing"_s);
}

QString HomeEditorTexts::lengthChars(int length) const
{
    const QString n = QString::number(length);
    // A length of 16 gives "16 位" in Chinese. The English cannot use n, since char or chars
    // depends on the number, so englishCount() gets the length itself.
    return self().pick(n + u" 位"_s, englishCount(length, u"char", u"chars"));
}

QString HomeEditorTexts::loginOrSync() const
{
    return self().pick(u"登录与同步"_s, u"Sign In & Sync"_s);
}

QString HomeEditorTexts::logoutAccount() const
{
    return self().pick(u"退出当前账号"_s, u"Log Out"_s);
}

QString HomeEditorTexts::logoutConfirmContent() const
{
    return self().pick(
        u"确定退出当前账号吗？退出后将返回未登录本地模式，您可随时重新登录。"_s,
        u"Are you sure you want to log out? You will return to offline local mode and can log in anytime."_s);
}

QString HomeEditorTexts::lowercaseLetters() const
{
    // The range in brackets tells the user which characters the choice adds. It is only a label,
    // as are those of uppercaseLetters(), numbersDigits() and symbolsChars(), and has to match the
    // sets the generator draws from.
    return self().pick(u"小写 (a-z)"_s, u"Lowercase (a-z)"_s);
}

QString HomeEditorTexts::manualInput() const
{
    return self().pick(u"手动输入密钥"_s, u"Manual Input"_s);
}

QString HomeEditorTexts::modify() const
{
    return self().pick(u"修改"_s, u"Edit"_s);
}

QString HomeEditorTexts::more() const
{
    return self().pick(u"更多"_s, u"More"_s);
}

QString HomeEditorTexts::moreFolders() const
{
    return self().pick(u"更多..."_s, u"More..."_s);
}

QString HomeEditorTexts::moveToArchive() const
{
    return self().pick(u"移至归档"_s, u"Move to Archive"_s);
}

QString HomeEditorTexts::moveToArchiveSub() const
{
    return self().pick(u"从主页隐藏，可在归档管理中恢复"_s, u"Hide from home, recoverable in archive"_s);
}

QString HomeEditorTexts::newAccount() const
{
    return self().pick(u"新账号"_s, u"New Account"_s);
}

QString HomeEditorTexts::newCustomField() const
{
    return self().pick(u"新建自定义字段"_s, u"New Custom Field"_s);
}

QString HomeEditorTexts::newFolderName() const
{
    return self().pick(u"新文件夹名称"_s, u"New Folder Name"_s);
}

QString HomeEditorTexts::noArchivedRecordsDesc() const
{
    // The Chinese quotes the menu entry of moveToArchive() as typed words, so renaming that entry
    // means changing this text.
    return self().pick(
        u"在主页卡片菜单中点击“移至归档”，可将不常使用的验证码收纳于此，保持主页清爽。"_s,
        u"Click \"Archive\" on an account card to store inactive codes here and keep your home list tidy."_s);
}

QString HomeEditorTexts::noArchivedRecordsTitle() const
{
    return self().pick(u"暂无归档记录"_s, u"No Archived Records"_s);
}

QString HomeEditorTexts::noIconsFound() const
{
    return self().pick(u"未找到相关图标"_s, u"No matching icons found"_s);
}

QString HomeEditorTexts::noMatchingCredentials() const
{
    return self().pick(u"未找到相关凭据"_s, u"No matching credentials"_s);
}

QString HomeEditorTexts::noMatchingCredentialsQuery(const QString &query) const
{
    // Echoes the search words in quotes as passed, so stray spaces in a search that found nothing
    // can be seen. For gti the English reads: No credentials matching "gti".
    return self().pick(u"没有匹配 \""_s + query + u"\" 的凭据记录"_s,
                       u"No credentials matching \""_s + query + u"\""_s);
}

QString HomeEditorTexts::noQrCodeFoundInImage() const
{
    return self().pick(u"未在选取的图片中识别到有效的两步验证二维码"_s,
                       u"No valid 2FA QR code found in selected image"_s);
}

QString HomeEditorTexts::noRecords() const
{
    return self().pick(u"暂无两步验证账号"_s, u"No 2FA accounts found"_s);
}

QString HomeEditorTexts::noRecordsSub() const
{
    // Describes where the + button sits, so it is tied to the layout of the home screen.
    return self().pick(u"点击右下角 “+” 号添加您的第一个验证码"_s,
                       u"Click \"+\" at the bottom right to add your first account"_s);
}

QString HomeEditorTexts::noSecretInClipboard() const
{
    return self().pick(u"未在剪贴板中检测到有效的双因素认证秘钥或迁移格式"_s,
                       u"No valid 2FA secret or migration format found in clipboard"_s);
}

QString HomeEditorTexts::noTotpInGoogleQr() const
{
    return self().pick(u"未在 Google 迁移二维码中识别到任何两步验证记录"_s,
                       u"No 2FA records found in Google migration QR"_s);
}

QString HomeEditorTexts::notesCopied() const
{
    return self().pick(u"备注已复制到剪贴板"_s, u"Notes copied to clipboard"_s);
}

QString HomeEditorTexts::notesPlaceholder() const
{
    return self().pick(u"点击添加备注..."_s, u"Click to add notes..."_s);
}

QString HomeEditorTexts::numbersDigits() const
{
    return self().pick(u"数字 (0-9)"_s, u"Numbers (0-9)"_s);
}

QString HomeEditorTexts::offlineBannerDesc() const
{
    return self().pick(u"登录开启云端备份与多端同步"_s, u"Sign in to enable cloud backup & multi-device sync"_s);
}

QString HomeEditorTexts::offlineVault() const
{
    return self().pick(u"本地离线凭证库"_s, u"Local Offline Vault"_s);
}

QString HomeEditorTexts::openSettings() const
{
    return self().pick(u"前往设置"_s, u"Open Settings"_s);
}

QString HomeEditorTexts::passkeyQrIosGuideBody() const
{
    // Gives the reason first and the way out after the empty line. It applies to iOS alone;
    // passkeyQrUseMobileHint() sends the user to a phone, and passkeyQrNoHandler() says that the
    // device has nothing to handle the code.
    return self().pick(
        u"iOS 系统限制第三方应用直接拉起跨设备通行密钥验证。\n\n请打开 iPhone 系统「相机」或控制中心「代码扫描器」直接扫描该二维码，系统将自动调用 Orvane 完成验证。"_s,
        u"iOS restricts third-party apps from directly launching cross-device Passkey flows.\n\nPlease scan this QR code with the built-in iOS Camera or Code Scanner to verify with Orvane."_s);
}

QString HomeEditorTexts::passkeyQrIosGuideTitle() const
{
    return self().pick(u"请使用系统相机验证 Passkey"_s, u"Scan Passkey with System Camera"_s);
}

QString HomeEditorTexts::passkeyQrLaunchFailed() const
{
    return self().pick(u"未能拉起通行密钥验证，请重试或改用系统相机扫码"_s,
                       u"Failed to launch Passkey verification. Please retry or use the system camera."_s);
}

QString HomeEditorTexts::passkeyQrNoHandler() const
{
    return self().pick(u"当前设备缺少系统通行密钥扫码服务，无法拉起跨设备 Passkey 验证"_s,
                       u"No system Passkey QR handler is available on this device."_s);
}

QString HomeEditorTexts::passkeyQrUseMobileHint() const
{
    return self().pick(u"检测到通行密钥 (Passkey) 跨设备验证二维码，请使用手机端扫码完成验证"_s,
                       u"Cross-device Passkey QR detected. Please scan it with your phone to verify."_s);
}

QString HomeEditorTexts::passkeys() const
{
    return self().pick(u"通行密钥 (Passkey)"_s, u"Passkeys"_s);
}

QString HomeEditorTexts::passwordCopied(const QString &name) const
{
    return self().pick(name + u" 密码已复制"_s, name + u" password copied"_s);
}

QString HomeEditorTexts::passwordGenerator() const
{
    return self().pick(u"强密码生成器"_s, u"Strong Password Generator"_s);
}

QString HomeEditorTexts::passwordLength() const
{
    return self().pick(u"密码长度"_s, u"Password Length"_s);
}

QString HomeEditorTexts::paste() const
{
    return self().pick(u"粘贴"_s, u"Paste"_s);
}

QString HomeEditorTexts::periodSecondsLabel() const
{
    return self().pick(u"更新周期 (秒)"_s, u"Period (Seconds)"_s);
}

QString HomeEditorTexts::periodText(int period) const
{
    // n is used in both wordings, as neither changes its form with the number: 30 gives "30 秒周期"
    // or "30s period".
    const QString n = QString::number(period);
    return self().pick(n + u" 秒周期"_s, n + u"s period"_s);
}

QString HomeEditorTexts::permissionNeededToScan() const
{
    return self().pick(u"需要相机权限以扫描二维码"_s, u"Camera permission required to scan QR code"_s);
}

QString HomeEditorTexts::pickQrFromAlbum() const
{
    return self().pick(u"从相册选取二维码图片"_s, u"Pick QR Image from Album"_s);
}

QString HomeEditorTexts::pinCredential() const
{
    return self().pick(u"置顶凭据"_s, u"Pin to Top"_s);
}

QString HomeEditorTexts::pinCredentialSub() const
{
    // Names the group by its star, which pinnedGroupLabel() does not contain, so a heading made of
    // that label alone would not match these words.
    return self().pick(u"在列表顶部 ★ 分组优先展示"_s, u"Show first under ★ Pinned section"_s);
}

QString HomeEditorTexts::pinnedGroupLabel() const
{
    return self().pick(u"置顶凭据"_s, u"Pinned"_s);
}

QString HomeEditorTexts::pinnedSuccess() const
{
    return self().pick(u"已置顶凭据"_s, u"Credential pinned"_s);
}

QString HomeEditorTexts::privacyProtected() const
{
    return self().pick(u"隐私保护中"_s, u"Privacy Protected"_s);
}

QString HomeEditorTexts::quickActions() const
{
    return self().pick(u"快捷操作"_s, u"Quick Actions"_s);
}

QString HomeEditorTexts::randomPasswordDesc() const
{
    return self().pick(u"快速生成高强度随机密码并复制"_s, u"Generate strong random password and copy"_s);
}

QString HomeEditorTexts::randomPasswordTitle() const
{
    return self().pick(u"随机密码"_s, u"Random Password"_s);
}

QString HomeEditorTexts::regenerate() const
{
    return self().pick(u"重新生成"_s, u"Regenerate"_s);
}

QString HomeEditorTexts::removePasskey() const
{
    return self().pick(u"移除通行密钥"_s, u"Remove Passkey"_s);
}

QString HomeEditorTexts::removePasskeyConfirmMsg(const QString &site) const
{
    // "After saving" is meant literally: the text suits a flow in which the passkey is gone once
    // the entry is saved, not at the press of the button. The site is put in quotes as passed.
    return self().pick(u"确定要移除「"_s + site + u"」的通行密钥吗？保存后将无法再使用它登录该站点。"_s,
                       u"Remove the passkey for \""_s + site +
                           u"\"? After saving, it can no longer sign in to that site."_s);
}

QString HomeEditorTexts::removePasskeyConfirmTitle() const
{
    return self().pick(u"移除通行密钥？"_s, u"Remove Passkey?"_s);
}

QString HomeEditorTexts::renameFolder() const
{
    return self().pick(u"修改文件夹名"_s, u"Rename Folder"_s);
}

QString HomeEditorTexts::restoreAutoDetect() const
{
    return self().pick(u"恢复自动识别"_s, u"Auto Detect"_s);
}

QString HomeEditorTexts::restoreFromOfflineBackup() const
{
    return self().pick(u"从离线备份恢复"_s, u"Restore from Offline Backup"_s);
}

QString HomeEditorTexts::restoreFromOfflineBackupSub() const
{
    return self().pick(u"检测并导入公共目录或文件中的加密镜像"_s, u"Detect and import encrypted vault backups"_s);
}

QString HomeEditorTexts::retry() const
{
    return self().pick(u"重试"_s, u"Retry"_s);
}

QString HomeEditorTexts::returnHomeManualInput() const
{
    return self().pick(u"返回主页手动输入"_s, u"Return to Home & Enter Manually"_s);
}

QString HomeEditorTexts::save() const
{
    return self().pick(u"保存"_s, u"Save"_s);
}

QString HomeEditorTexts::saveChanges() const
{
    return self().pick(u"保存修改"_s, u"Save Changes"_s);
}

QString HomeEditorTexts::savedNotice(const QString &name) const
{
    return self().pick(u"已保存 "_s + name, u"Saved "_s + name);
}

QString HomeEditorTexts::scanQrCode() const
{
    return self().pick(u"扫描二维码"_s, u"Scan QR Code"_s);
}

QString HomeEditorTexts::scanQrCodeActionDesc() const
{
    // Names both kinds of code that can be scanned, so a change of the supported kinds touches
    // alignQrInFrameHint(), homeScanQrTooltip() and supportsStandardQr() too.
    return self().pick(u"扫描两步验证或通行密钥二维码"_s, u"Scan a 2FA or Passkey QR code"_s);
}

QString HomeEditorTexts::scanQrCodeActionTitle() const
{
    return self().pick(u"扫码添加"_s, u"Scan QR Code"_s);
}

QString HomeEditorTexts::scanQrToImportOther() const
{
    return self().pick(u"使用其他验证器扫描此二维码即可导入"_s, u"Scan this QR code with another app to import"_s);
}

QString HomeEditorTexts::scannerLaunchFailed() const
{
    return self().pick(u"未能调起系统扫码服务，请检查相机权限或改用手动录入"_s,
                       u"Failed to launch system scanner. Please check camera permission or enter manually."_s);
}

QString HomeEditorTexts::searchIconsHint() const
{
    return self().pick(u"搜索图标或服务商..."_s, u"Search icon or provider..."_s);
}

QString HomeEditorTexts::secondsSuffix() const
{
    // There is no leading space in either language, so the caller decides on the gap after the
    // number.
    return self().pick(u"秒"_s, u"s"_s);
}

QString HomeEditorTexts::secretKey() const
{
    return self().pick(u"TOTP两步验证密钥"_s, u"TOTP Secret Key"_s);
}

QString HomeEditorTexts::secretKeyHint() const
{
    return self().pick(u"用于生成 2FA 动态口令"_s, u"Used to generate 2FA dynamic tokens"_s);
}

QString HomeEditorTexts::secureNotes() const
{
    return self().pick(u"备注"_s, u"Notes"_s);
}

QString HomeEditorTexts::secureNotesHint() const
{
    return self().pick(u"可保存备用验证码、安全问答、私密备忘等"_s, u"Backup codes, security questions, notes, etc."_s);
}

QString HomeEditorTexts::selectAtLeastOneCharType() const
{
    return self().pick(u"请至少勾选一种字符类型"_s, u"Please select at least one character type"_s);
}

QString HomeEditorTexts::selectCredentialHint() const
{
    return self().pick(u"选择左侧凭据查看详情"_s, u"Select a credential to view details"_s);
}

QString HomeEditorTexts::selectCredentialSub() const
{
    // Speaks of a list on the left, so it is tied to a layout with the details beside the list.
    return self().pick(u"点击左侧账号即可在此处查看动态验证码、详细信息并进行快速操作"_s,
                       u"Click an account on the left to view 2FA code, details, and actions"_s);
}

QString HomeEditorTexts::selectFolder() const
{
    return self().pick(u"选择文件夹"_s, u"Select Folder"_s);
}

QString HomeEditorTexts::selectIcon() const
{
    return self().pick(u"选择图标"_s, u"Select Icon"_s);
}

QString HomeEditorTexts::selfHealSuccess() const
{
    return self().pick(u"已成功自愈恢复离线凭证库！"_s, u"Offline vault restored successfully!"_s);
}

QString HomeEditorTexts::serviceProvider() const
{
    return self().pick(u"服务提供商"_s, u"Service Provider"_s);
}

QString HomeEditorTexts::serviceProviderHint() const
{
    return self().pick(u"例如：Google, GitHub, 阿里云"_s, u"e.g. Google, GitHub, Microsoft"_s);
}

QString HomeEditorTexts::showQrCode() const
{
    return self().pick(u"显示二维码"_s, u"Show QR Code"_s);
}

QString HomeEditorTexts::showQrCodeSub() const
{
    return self().pick(u"供其他设备扫码快速导入"_s, u"Scan with another device to import"_s);
}

// Sums up a code's settings in one line. The digits and the period are both int and stand side by
// side, so swapped arguments compile and would read "30 digits · 6s".
QString HomeEditorTexts::specText(const QString &algorithm, int digits, int period) const
{
    const QString d = QString::number(digits);
    const QString p = QString::number(period);
    // SHA1, 6 and 30 give "SHA1 · 6 位数 · 30秒" or "SHA1 · 6 digits · 30s". The algorithm goes in as
    // passed, in the same place in both.
    return self().pick(algorithm + u" · "_s + d + u" 位数 · "_s + p + u"秒"_s,
                       algorithm + u" · "_s + d + u" digits · "_s + p + u"s"_s);
}

QString HomeEditorTexts::strengthMedium() const
{
    return self().pick(u"中等"_s, u"Medium"_s);
}

QString HomeEditorTexts::strengthStrong() const
{
    return self().pick(u"强"_s, u"Strong"_s);
}

QString HomeEditorTexts::strengthVeryStrong() const
{
    return self().pick(u"极强"_s, u"Very Strong"_s);
}

QString HomeEditorTexts::strengthWeak() const
{
    return self().pick(u"较弱"_s, u"Weak"_s);
}

QString HomeEditorTexts::supportsStandardQr() const
{
    return self().pick(u"支持两步验证 (TOTP / Google 迁移) 及通行密钥 (Passkey) 二维码"_s,
                       u"Supports 2FA (TOTP / Google Migration) & Passkey QR codes"_s);
}

QString HomeEditorTexts::symbolsChars() const
{
    return self().pick(u"符号 (!@#...)"_s, u"Symbols (!@#...)"_s);
}

QString HomeEditorTexts::torchOff() const
{
    return self().pick(u"轻点关闭手电筒"_s, u"Click to turn off flashlight"_s);
}

QString HomeEditorTexts::torchOn() const
{
    return self().pick(u"轻点开启手电筒"_s, u"Click to turn on flashlight"_s);
}

QString HomeEditorTexts::totpAdvancedDialogTitle() const
{
    return self().pick(u"TOTP高级配置"_s, u"Advanced TOTP Settings"_s);
}

QString HomeEditorTexts::totpAdvancedWarningMsg() const
{
    // States the defaults in words: SHA1, 6 digits, 30 seconds. They have to equal what a new
    // entry starts with. Codes fail when these settings differ from the service's, because both
    // sides compute the code from them.
    return self().pick(
        u"一般情况下请勿修改默认配置（SHA1 / 6位 / 30秒），以免验证码无法通过校验。"_s,
        u"Please do not modify default settings (SHA1 / 6 digits / 30s) unless required, otherwise verification codes may fail."_s);
}

QString HomeEditorTexts::totpAdvancedWarningTitle() const
{
    return self().pick(u"高级配置提醒"_s, u"Advanced Settings Notice"_s);
}

QString HomeEditorTexts::typeHidden() const
{
    return self().pick(u"隐秘 / 密码"_s, u"Hidden / Password"_s);
}

QString HomeEditorTexts::typeText() const
{
    return self().pick(u"普通文本"_s, u"Text"_s);
}

QString HomeEditorTexts::typeUrl() const
{
    return self().pick(u"网址链接"_s, u"URL"_s);
}

QString HomeEditorTexts::unarchive() const
{
    return self().pick(u"移出归档"_s, u"Unarchive"_s);
}

QString HomeEditorTexts::unarchivedNotice(const QString &name) const
{
    // The name stands in the middle in both languages, so the parts around it carry the spaces:
    // "Restored Mail to active list".
    return self().pick(u"已将 "_s + name + u" 恢复至主列表"_s, u"Restored "_s + name + u" to active list"_s);
}

QString HomeEditorTexts::unclassified() const
{
    return self().pick(u"未分类"_s, u"Unclassified"_s);
}

QString HomeEditorTexts::undo() const
{
    return self().pick(u"撤销"_s, u"Undo"_s);
}

QString HomeEditorTexts::unlockVault() const
{
    return self().pick(u"输入主密码解锁"_s, u"Unlock Vault"_s);
}

QString HomeEditorTexts::unpinCredential() const
{
    return self().pick(u"取消置顶"_s, u"Unpin"_s);
}

QString HomeEditorTexts::unpinCredentialSub() const
{
    return self().pick(u"恢复按首字母顺序排列"_s, u"Return to alphabetical order"_s);
}

QString HomeEditorTexts::unpinnedSuccess() const
{
    return self().pick(u"已取消置顶"_s, u"Credential unpinned"_s);
}

QString HomeEditorTexts::uppercaseLetters() const
{
    return self().pick(u"大写 (A-Z)"_s, u"Uppercase (A-Z)"_s);
}

QString HomeEditorTexts::urlCopied() const
{
    return self().pick(u"网址已复制到剪贴板"_s, u"URL copied to clipboard"_s);
}

QString HomeEditorTexts::urlFormatNotice() const
{
    return self().pick(u"网址格式提示"_s, u"URL Format Notice"_s);
}

QString HomeEditorTexts::usePasswordGenerator() const
{
    return self().pick(u"使用强密码生成器"_s, u"Use strong password generator"_s);
}

QString HomeEditorTexts::useRecoveryKey() const
{
    // The length, 24, is part of the words and has to change with the format of the recovery key.
    return self().pick(u"使用 24 位应急恢复密钥"_s, u"Use 24-Digit Recovery Key"_s);
}

QString HomeEditorTexts::useThisPassword() const
{
    return self().pick(u"使用此密码"_s, u"Use This Password"_s);
}

QString HomeEditorTexts::vaultLockedSubtitle() const
{
    return self().pick(
        u"您的云端凭据已启用端到端零知识加密保护。请输入主密码解锁，以查看并同步您的所有动态口令与凭据。"_s,
        u"Your cloud credentials are protected by zero-knowledge encryption. Please enter your master password to unlock and sync."_s);
}

QString HomeEditorTexts::vaultLockedTitle() const
{
    return self().pick(u"保险库已加密锁定"_s, u"Vault Encrypted & Locked"_s);
}

QString HomeEditorTexts::websiteUrl() const
{
    return self().pick(u"网站网址"_s, u"Website URL"_s);
}

QString HomeEditorTexts::websiteUrlHint() const
{
    return self().pick(u"例如：https://example.com/login"_s, u"e.g. https://example.com/login"_s);
}

QString HomeEditorTexts::invalidSecretKey() const
{
    return self().pick(
        u"密钥格式无效：仅支持 Base32 字符（A-Z、2-7），请检查后重新输入"_s,
        u"Invalid secret key: only Base32 characters (A-Z, 2-7) are allowed. Please check and re-enter it."_s);
}

QString HomeEditorTexts::notesCharacterCount(int count) const
{
    const QString n = QString::number(count);
    return self().pick(n + u" 个字符"_s, englishCount(count, u"character", u"characters"));
}

QString HomeEditorTexts::codeUnavailable() const
{
    return self().pick(u"无法生成验证码，请检查密钥"_s, u"Cannot generate a code. Check the secret key."_s);
}

QString HomeEditorTexts::e2eeProtectedBadge() const
{
    return self().pick(u"端到端零知识加密保护"_s, u"Zero-Knowledge E2EE Protected"_s);
}

QString HomeEditorTexts::fieldCopied(const QString &name) const
{
    // The name leads in both languages, so it stays outside pick() and only the ending is chosen.
    // Each ending begins with its own space: PIN gives "PIN 已复制" or "PIN Copied".
    return name + self().pick(u" 已复制"_s, u" Copied"_s);
}

QString HomeEditorTexts::folderStripLabel() const
{
    return self().pick(u"所属文件夹"_s, u"Folder"_s);
}

QString HomeEditorTexts::folderSyncing() const
{
    return self().pick(u"正在同步…"_s, u"Syncing..."_s);
}

QString HomeEditorTexts::goBack() const
{
    // The same words as AddAccountTexts::back(), under another name. Both classes are bases of
    // AppLocalizations, and a second back() would make an unqualified call ambiguous.
    return self().pick(u"返回"_s, u"Back"_s);
}

QString HomeEditorTexts::lockedBadge() const
{
    return self().pick(u"已锁定"_s, u"Locked"_s);
}

QString HomeEditorTexts::manageFolders() const
{
    return self().pick(u"管理"_s, u"Manage"_s);
}

QString HomeEditorTexts::offlineSyncBanner() const
{
    // Promises a sync on reconnect and a retry on a click, so the banner that shows it has to
    // react when clicked.
    return self().pick(u"离线状态，重连后将自动增量同步 · 点击重试"_s,
                       u"Offline, will auto-sync on reconnect · Click to retry"_s);
}

// Tells how many records could not be read and that they are still stored, so it may be shown only
// while the damaged data is kept.
QString HomeEditorTexts::damagedRecordsBanner(int count) const
{
    // Both languages have a form for one and a form for more, since the Chinese says 该记录 for one
    // and 这些记录 for several. The brackets round the condition below are needed: + binds tighter
    // than ?:, and without them the sum would become part of the test.
    if (self().isZh())
        return QString::number(count) + (count == 1 ? u" 条记录已损坏，无法读取。该记录已原样保留，未被删除。"_s
                                                    : u" 条记录已损坏，无法读取。这些记录已原样保留，未被删除。"_s);
    // For 1 the number is inside the literal; any other count, 0 included, gets it in front of the
    // plural sentence. Here ?: needs no brackets, as the whole sum belongs to its last branch: 2
    // begins with "2 records are damaged and cannot be read."
    return count == 1 ? u"1 record is damaged and cannot be read. It is kept as stored, not deleted."_s
                      : QString::number(count) +
                            u" records are damaged and cannot be read. They are kept as stored, not deleted."_s;
}

// For records of an encrypted vault left on the device that can still be opened by signing in
// again. Where the account is gone, sealedRecordsOfDeletedAccountNotice() has to be used, because
// this text sends the user to a sign-in.
QString HomeEditorTexts::sealedRecordsNotice(int count) const
{
    if (self().isZh())
        return u"本机仍保存着加密保险库的 "_s + QString::number(count) +
               u" 条凭据，已加密封存。重新登录该账号并解锁保险库，即可再次查看。"_s;
    // Three places have to agree with the count: record or records, stays or stay, it or them. For
    // one record the sentence is meant to begin "1 record of an encrypted vault stays sealed on
    // this device" and to end in "it". The _s at the end of the split literal covers both halves,
    // as the language joins adjacent literals into one.
    return englishCount(count, u"record", u"records") + u" of an encrypted vault "_s +
           englishFor(count, u"stays", u"stay") +
           u" sealed on this device. Sign in to that account again and unlock "
           u"the vault to see "_s +
           englishFor(count, u"it", u"them") + u"."_s;
}

QString HomeEditorTexts::sealedRecordsOfDeletedAccountNotice(int count) const
{
    // The page and the tile as Settings names them.
    const AppLocalizations &t = self();
    // t is a reference to the full object, so settings() and clearLocalDataTitle() are asked for
    // on the same object as the language and follow a later change of those labels. Chinese names
    // the page first and the tile second.
    if (t.isZh())
        return u"本机仍保存着已注销账号加密保险库的 "_s + QString::number(count) + u" 条凭据，已无法再打开。可在“"_s +
               t.settings() + u"”中通过“"_s + t.clearLocalDataTitle() + u"”移除，本机其他数据也会一并清空。"_s;
    // English turns the order round, the tile first and then the page. The closing words warn that
    // the tile clears all other data on the device as well, so they have to stay as long as it
    // does.
    return englishCount(count, u"record", u"records") + u" of a deleted account's encrypted vault "_s +
           englishFor(count, u"stays", u"stay") + u" sealed on this device and can no longer be opened. \""_s +
           t.clearLocalDataTitle() + u"\" in "_s + t.settings() + u" removes "_s + englishFor(count, u"it", u"them") +
           u", with all other data on this device."_s;
}

QString HomeEditorTexts::restoreLastGoodCopy() const
{
    return self().pick(u"恢复上一份完好的数据"_s, u"Restore Last Good Copy"_s);
}

QString HomeEditorTexts::passwordCopiedShortcut(const QString &name) const
{
    // Says the same as passwordCopied() but, in both languages, with the verb first. The ?: on
    // isZh() builds only the wanted wording, whereas the arguments of pick() are both built before
    // the call.
    return self().isZh() ? u"已复制 "_s + name + u" 密码"_s : u"Copied "_s + name + u" password"_s;
}

QString HomeEditorTexts::pendingSyncBanner(int count) const
{
    // A count of 3 gives "3 条本地变更待同步 · 点击重试". Only the English below needs a choice between change
    // and changes.
    if (self().isZh()) return QString::number(count) + u" 条本地变更待同步 · 点击重试"_s;
    return englishCount(count, u"local change", u"local changes") + u" pending sync · Click to retry"_s;
}

QString HomeEditorTexts::searchCountHint(int count) const
{
    // The number sits in the middle of the placeholder: 42 gives "搜索 42 条凭据…".
    // searchCredentialsHint() is the text without a number.
    return self().isZh() ? u"搜索 "_s + QString::number(count) + u" 条凭据…"_s
                         : u"Search "_s + englishCount(count, u"credential", u"credentials") + u"…"_s;
}

QString HomeEditorTexts::searchCredentialsHint() const
{
    return self().pick(u"搜索凭据、账号或备注…"_s, u"Search credentials, accounts…"_s);
}

QString HomeEditorTexts::tapToViewHint() const
{
    // The brackets belong to the text in both languages, so the caller adds none.
    return self().pick(u"(点击查看)"_s, u"(Click to view)"_s);
}
