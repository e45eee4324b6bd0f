/*
 * Builds the wording that importers, backups, the migration guide and the health report show or
 * write, in Chinese and English. Most methods form both versions and pass them to pick(), Chinese
 * first and English second, and the AppLocalizations object reached through self() returns the one
 * for its language. Texts with values join them in by concatenation, and the English side handles
 * singular and plural by comparing with 1 or through the englishCount helpers. Code that has no
 * AppLocalizations at hand starts at current(), which reads the language from AppLocaleState. The
 * methods keep no state of their own, so a result depends on the object's language and the
 * arguments.
 */
#include "core/localization/app_localizations_import_backup.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/localization/english_count.h"

using namespace Qt::Literals::StringLiterals;

// Casts down from this part to the full class, where pick() and the texts of the other parts are.
// The cast is unchecked, so it holds only while the object really is the ImportBackupTexts base of
// an AppLocalizations; the protected default constructor keeps outside code from simply creating a
// bare one. It needs the complete class, which is why it is defined here and not in the header,
// where AppLocalizations is only declared.
const AppLocalizations &ImportBackupTexts::self() const
{
    return static_cast<const AppLocalizations &>(*this);
}

// Reads the language at the moment of the call and returns the texts by value, so the caller owns
// its object and can carry it into other work without going back to AppLocaleState.
AppLocalizations ImportBackupTexts::current()
{
    return AppLocalizations::forLanguage(AppLocaleState::isZh());
}

QString ImportBackupTexts::importTextLabel(const QString &fileName) const
{
    // A null or empty name would leave empty brackets, so a generic word stands in, already in the
    // right language: no name gives "2FA Text (Text)", while "codes.txt" gives "2FA Text
    // (codes.txt)". A name of spaces is not empty and is shown as it is.
    const QString name = fileName.isEmpty() ? importTextFallbackName() : fileName;
    return self().pick(u"通用两步验证文本 ("_s + name + u')', u"2FA Text ("_s + name + u')');
}

QString ImportBackupTexts::importCsvLabel(const QString &fileName) const
{
    // Same rule as importTextLabel() with its own fallback: an empty name gives "Generic CSV
    // (Table)".
    const QString name = fileName.isEmpty() ? importTableFallbackName() : fileName;
    return self().pick(u"通用 CSV 账户表 ("_s + name + u')', u"Generic CSV ("_s + name + u')');
}

// The number follows the text in both languages, so it is appended once after pick(): wire type 3
// gives "Unsupported Protobuf wire type: 3".
QString ImportBackupTexts::protoUnsupportedWireType(int wireType) const
{
    return self().pick(u"不支持的 Protobuf Wire Type: "_s, u"Unsupported Protobuf wire type: "_s) +
           QString::number(wireType);
}

// Both arguments go in unchanged. The caller has to cut the card number down to its last digits
// first, since a full number passed here would be shown in full, and empty digits would give "Anna
// (*)".
QString ImportBackupTexts::cardNameWithLastDigits(const QString &cardholder, const QString &lastDigits) const
{
    return self().pick(cardholder + u" (尾号 "_s + lastDigits + u')', cardholder + u" (*"_s + lastDigits + u')');
}

QString ImportBackupTexts::passwordHistoryFieldName(const QString &date) const
{
    // Without a date the bare label is returned, which avoids an empty pair of brackets. The label
    // comes from passwordHistory() in the right language already, and the date suffix is the same
    // in both, so no second pick() is needed.
    if (date.isEmpty()) return passwordHistory();
    return passwordHistory() + u" ("_s + date + u')';
}

QString ImportBackupTexts::importSkippedSummary(int count, const QString &reason) const
{
    const QString n = QString::number(count);
    // Only a count of exactly 1 takes the singular: 1 gives "1 entry skipped: ", while 0 and 2
    // give "0 entries skipped: " and "2 entries skipped: ". The reason follows directly, so it
    // should be a phrase that reads on after a colon, as the skipReason texts are.
    return self().pick(u"已跳过 "_s + n + u" 条："_s + reason,
                       n + (count == 1 ? u" entry skipped: "_s : u" entries skipped: "_s) + reason);
}

// The index is printed as given, with nothing added, so callers pass a number counted from 1; a
// zero-based index would show "batch 0 of 2". Nothing checks it against the total.
QString ImportBackupTexts::importBatchLabel(const QString &label, int index, int total) const
{
    const QString i = QString::number(index);
    const QString n = QString::number(total);
    return self().pick(label + u"（第 "_s + i + u" 批，共 "_s + n + u" 批）"_s,
                       label + u" (batch "_s + i + u" of "_s + n + u')');
}

QString ImportBackupTexts::qrCodesFound(int count) const
{
    const QString n = QString::number(count);
    // The English singular is a whole sentence of its own; other counts, 0 included, use the
    // plural, so 0 reads "0 QR codes found in the image". Chinese needs no plural form and uses
    // one pattern for every count.
    return self().pick(u"图片中识别到 "_s + n + u" 个二维码"_s,
                       count == 1 ? u"1 QR code found in the image"_s : n + u" QR codes found in the image"_s);
}

// Counts groups of entries that share a secret, not the entries in them. The number goes into the
// Chinese text by hand, while englishCount() puts number and noun together for the English one;
// the other counted health lines work the same way.
QString ImportBackupTexts::healthDuplicateFailed(int groups) const
{
    const QString n = QString::number(groups);
    return self().pick(u"检测到 "_s + n + u" 组重复密钥，建议核对并精简"_s,
                       englishCount(groups, u"duplicate group", u"duplicate groups") + u" detected"_s);
}

QString ImportBackupTexts::healthBase32Failed(int keys) const
{
    const QString n = QString::number(keys);
    return self().pick(u"检测到 "_s + n + u" 项非标准或过短密钥"_s,
                       englishCount(keys, u"non-standard key", u"non-standard keys") + u" found"_s);
}

QString ImportBackupTexts::healthWeakPasswordFailed(int count) const
{
    const QString n = QString::number(count);
    return self().pick(u"检测到 "_s + n + u" 项过短或弱密码，建议升级"_s,
                       englishCount(count, u"weak password", u"weak passwords") + u" detected"_s);
}

// As with duplicates, the count is of groups: three accounts with one shared password make one
// group.
QString ImportBackupTexts::healthReuseFailed(int groups) const
{
    const QString n = QString::number(groups);
    return self().pick(u"检测到 "_s + n + u" 组多账号复用相同密码"_s,
                       englishCount(groups, u"reused password group", u"reused password groups") + u" found"_s);
}

QString ImportBackupTexts::healthCoverageFailed(int count) const
{
    const QString n = QString::number(count);
    // Noun and verb both change with the number in English, so the same count goes to
    // englishCount() for the noun and to englishFor() for the verb: 1 reads "1 password-only entry
    // lacks 2FA", 3 reads "3 password-only entries lack 2FA". Passing different values would break
    // the agreement.
    return self().pick(n + u" 项仅保存密码的凭据尚未绑定 2FA"_s,
                       englishCount(count, u"password-only entry", u"password-only entries") +
                           englishFor(count, u" lacks 2FA", u" lack 2FA"));
}

QString ImportBackupTexts::importFileEmpty() const
{
    return self().pick(u"文件内容为空"_s, u"File content is empty."_s);
}

QString ImportBackupTexts::importUnrecognizedFormat() const
{
    return self().pick(u"未识别的文件格式：未能从中解析出有效的两步验证 (TOTP) 数据"_s,
                       u"Unrecognized file format: no valid 2FA (TOTP) credentials could be parsed."_s);
}

// Product names with no Chinese form are given twice, so this reads the same in both languages.
QString ImportBackupTexts::importSourceAegis() const
{
    return self().pick(u"Aegis Authenticator"_s, u"Aegis Authenticator"_s);
}

QString ImportBackupTexts::importSourceTwoFas() const
{
    return self().pick(u"2FAS 验证器"_s, u"2FAS Authenticator"_s);
}

QString ImportBackupTexts::importSourceBitwarden() const
{
    return self().pick(u"Bitwarden 密码库"_s, u"Bitwarden Vault"_s);
}

QString ImportBackupTexts::importSourceBitwardenCsv() const
{
    return self().pick(u"Bitwarden CSV 密码库"_s, u"Bitwarden CSV"_s);
}

QString ImportBackupTexts::importSourceOwnBackup() const
{
    return self().pick(u"Orvane 备份文件"_s, u"Orvane Backup"_s);
}

QString ImportBackupTexts::importSourceOwnEncryptedBackup() const
{
    return self().pick(u"Orvane 加密备份"_s, u"Orvane Encrypted Backup"_s);
}

QString ImportBackupTexts::importSourceGoogle() const
{
    return self().pick(u"Google 身份验证器"_s, u"Google Authenticator"_s);
}

// Stands in for a missing file name inside the brackets of importTextLabel(), so it is a single
// word and not a sentence.
QString ImportBackupTexts::importTextFallbackName() const
{
    return self().pick(u"文本"_s, u"Text"_s);
}

QString ImportBackupTexts::importTableFallbackName() const
{
    return self().pick(u"表格"_s, u"Table"_s);
}

// The limit is typed into both languages here and again in clipboardTooLarge(). Changing the size
// an import accepts means editing all four strings, since none of them reads the value from code.
QString ImportBackupTexts::importFileTooLarge() const
{
    return self().pick(u"文件过大（超过 20 MB），无法导入"_s, u"The file is too large (over 20 MB) to import."_s);
}

QString ImportBackupTexts::importFileUnreadable() const
{
    return self().pick(u"无法读取所选文件"_s, u"The selected file could not be read."_s);
}

QString ImportBackupTexts::unnamedAccount() const
{
    return self().pick(u"未命名账号"_s, u"Unnamed Account"_s);
}

// Ends in a colon and a space because the cause is appended by the caller: with
// jsonNestedTooDeep() it reads "Invalid JSON format: values are nested too deeply to be read".
QString ImportBackupTexts::invalidJsonPrefix() const
{
    return self().pick(u"无法解析为合法 JSON: "_s, u"Invalid JSON format: "_s);
}

QString ImportBackupTexts::csvTooFewRows() const
{
    return self().pick(u"CSV 表格内容不足以解析（缺少表头或数据行）"_s,
                       u"CSV file must include both a header row and at least one data row."_s);
}

// Quotes sample column names that users will copy into their files, so the names listed have to
// stay among those the CSV reader accepts.
QString ImportBackupTexts::csvMissingSecretColumn() const
{
    return self().pick(u"未在 CSV 表头中找到密钥列 (如 secret, totp, otpauth)"_s,
                       u"Missing secret column in CSV header (expected e.g. secret, totp, otpauth)."_s);
}

// The result is plain text with no link back to its language. A note written into a record
// therefore keeps the wording of the language used for that import; the same goes for the other
// notes and field names here.
QString ImportBackupTexts::csvImportedNotes() const
{
    return self().pick(u"从 CSV 表格导入"_s, u"Imported from CSV"_s);
}

QString ImportBackupTexts::csvDefaultName() const
{
    return self().pick(u"CSV 导入账号"_s, u"CSV Account"_s);
}

QString ImportBackupTexts::textImportedNotes() const
{
    return self().pick(u"从通用文本提取导入"_s, u"Imported from text"_s);
}

QString ImportBackupTexts::bitwardenRootNotObject() const
{
    return self().pick(u"Bitwarden JSON 格式无效：根节点必须为对象"_s,
                       u"Invalid Bitwarden JSON: root node must be an object"_s);
}

// Names the export format by the label the user has to look for in Bitwarden. The second step of
// the guide's Bitwarden card gives the same choice, so the two should change together.
QString ImportBackupTexts::bitwardenEncryptedAdvice() const
{
    return self().pick(
        u"检测到 Bitwarden 加密导出文件。由于该文件经由您的主密码客户端加密，请在 Bitwarden 导出时选择文件格式为「.json (未加密)」后再导入。"_s,
        u"Encrypted Bitwarden export detected. Please export Bitwarden vault as \".json (unencrypted)\" before importing."_s);
}

// The word items is the key in the exported JSON, so it stays untranslated in both languages; db,
// entries and services in the messages further down are treated the same way.
QString ImportBackupTexts::bitwardenMissingItems() const
{
    return self().pick(u"未在文件中找到 items 条目列表"_s, u"Missing \"items\" list in file"_s);
}

QString ImportBackupTexts::bitwardenCsvEmpty() const
{
    return self().pick(u"CSV 内容为空"_s, u"CSV content is empty"_s);
}

QString ImportBackupTexts::bitwardenDefaultAccount() const
{
    return self().pick(u"Bitwarden 账号"_s, u"Bitwarden Account"_s);
}

QString ImportBackupTexts::customFieldDefaultName() const
{
    return self().pick(u"自定义字段"_s, u"Custom Field"_s);
}

QString ImportBackupTexts::alternativeUrl() const
{
    return self().pick(u"备用网址"_s, u"Alternative URL"_s);
}

QString ImportBackupTexts::passwordHistory() const
{
    return self().pick(u"历史密码"_s, u"Password History"_s);
}

QString ImportBackupTexts::secureNote() const
{
    return self().pick(u"安全备忘"_s, u"Secure Note"_s);
}

QString ImportBackupTexts::cardholder() const
{
    return self().pick(u"持卡人"_s, u"Cardholder"_s);
}

QString ImportBackupTexts::cardBrand() const
{
    return self().pick(u"卡种"_s, u"Brand"_s);
}

QString ImportBackupTexts::cardNumber() const
{
    return self().pick(u"卡号"_s, u"Card Number"_s);
}

QString ImportBackupTexts::cardExpires() const
{
    return self().pick(u"有效期"_s, u"Expires"_s);
}

QString ImportBackupTexts::cardCvv() const
{
    return self().pick(u"安全码 (CVV)"_s, u"CVV"_s);
}

QString ImportBackupTexts::bankCardName() const
{
    return self().pick(u"银行卡"_s, u"Bank Card"_s);
}

// The Chinese text equals that of bankCardName(), while the English ones differ ("Card" and "Bank
// Card"). Code must not tell a card's name from its issuer by comparing these strings.
QString ImportBackupTexts::bankCardIssuer() const
{
    return self().pick(u"银行卡"_s, u"Card"_s);
}

QString ImportBackupTexts::identityFullName() const
{
    return self().pick(u"姓名"_s, u"Full Name"_s);
}

QString ImportBackupTexts::identityEmail() const
{
    return self().pick(u"电子邮箱"_s, u"Email"_s);
}

QString ImportBackupTexts::identityPhone() const
{
    return self().pick(u"联系电话"_s, u"Phone"_s);
}

QString ImportBackupTexts::identityCompany() const
{
    return self().pick(u"公司组织"_s, u"Company"_s);
}

// One label covers general identity numbers; passport and driving licence numbers have labels of
// their own, so several can stand side by side in one record without sharing a name.
QString ImportBackupTexts::identityNumber() const
{
    return self().pick(u"证件号码"_s, u"ID / SSN"_s);
}

QString ImportBackupTexts::identityDefault() const
{
    return self().pick(u"身份档案"_s, u"Identity"_s);
}

QString ImportBackupTexts::otherItem() const
{
    return self().pick(u"其他凭据"_s, u"Other Item"_s);
}

QString ImportBackupTexts::aegisRootNotObject() const
{
    return self().pick(u"Aegis 文件格式错误：根节点必须为对象"_s,
                       u"Aegis file format error: root node must be an object"_s);
}

// The format label matches the first step of the guide's Aegis and 2FAS card; keep both in step
// when the wording changes.
QString ImportBackupTexts::aegisEncryptedAdvice() const
{
    return self().pick(
        u"检测到加密的 Aegis 备份文件。由于该文件已被主密码加密，请在 Aegis 导出时选择「纯文本 (Plaintext JSON)」格式后再导入。"_s,
        u"Encrypted Aegis backup file detected. Please export as \"Plaintext JSON\" in Aegis before importing."_s);
}

QString ImportBackupTexts::aegisMissingDb() const
{
    return self().pick(u"未在文件中找到 db 数据节点"_s, u"Missing \"db\" node in file"_s);
}

// The entries list sits inside the db object, so this message points one level deeper than
// aegisMissingDb() and tells the user that db itself was found.
QString ImportBackupTexts::aegisMissingEntries() const
{
    return self().pick(u"未在 db 节点下找到 entries 记录列表"_s, u"Missing \"entries\" list under db node"_s);
}

QString ImportBackupTexts::aegisImportedNotes() const
{
    return self().pick(u"从 Aegis Authenticator 导入"_s, u"Imported from Aegis Authenticator"_s);
}

QString ImportBackupTexts::twoFasRootNotObject() const
{
    return self().pick(u"2FAS 文件格式错误：根节点必须为对象"_s,
                       u"2FAS file format error: root node must be an object"_s);
}

QString ImportBackupTexts::twoFasEncryptedAdvice() const
{
    return self().pick(
        u"检测到带密码加密的 2FAS 备份文件。请在 2FAS 导出时选择「无密码 / 未加密」格式后再导入。"_s,
        u"Encrypted 2FAS backup detected. Please select \"Unencrypted\" format in 2FAS export before importing."_s);
}

QString ImportBackupTexts::twoFasMissingServices() const
{
    return self().pick(u"未在文件中找到 services 服务列表"_s, u"Missing \"services\" list in file"_s);
}

QString ImportBackupTexts::twoFasImportedNotes() const
{
    return self().pick(u"从 2FAS 验证器导入"_s, u"Imported from 2FAS Authenticator"_s);
}

// The scheme named here, otpauth-migration, carries a Google export of several accounts and is
// different from the otpauth scheme of a single account, which skipReasonLink() is about.
QString ImportBackupTexts::googleBadScheme() const
{
    return self().pick(u"非法的 Google 迁移二维码：Scheme 必须为 otpauth-migration://"_s,
                       u"Invalid Google migration QR code: scheme must be otpauth-migration://"_s);
}

QString ImportBackupTexts::googleInvalidLink() const
{
    return self().pick(u"非法的 Google 迁移链接"_s, u"Invalid Google migration link."_s);
}

QString ImportBackupTexts::googleMissingData() const
{
    return self().pick(u"迁移数据缺失：未找到 data 参数"_s,
                       u"Missing migration data: \"data\" query parameter not found."_s);
}

// A prefix that needs a cause after it. googleBase64Invalid() starts in lower case in English so
// that the two join into one sentence: "Failed to Base64 decode Google migration payload: invalid
// characters or length".
QString ImportBackupTexts::googleBase64FailedPrefix() const
{
    return self().pick(u"Google 迁移数据 Base64 解码失败: "_s, u"Failed to Base64 decode Google migration payload: "_s);
}

QString ImportBackupTexts::googleBase64Invalid() const
{
    return self().pick(u"包含非法字符或长度无效"_s, u"invalid characters or length"_s);
}

QString ImportBackupTexts::googleImportedNotes() const
{
    return self().pick(u"从 Google 身份验证器迁移导入"_s, u"Imported from Google Authenticator"_s);
}

// A varint stores seven bits of the number in each byte and uses the top bit to say that more
// follow, so a damaged run of bytes can go on past what 64 bits hold.
QString ImportBackupTexts::protoVarintOverflow() const
{
    return self().pick(u"Varint 溢出或数据损坏"_s, u"Protobuf varint overflow or corrupt data."_s);
}

// Concerns a declared length that reaches past the bytes present: a field announcing 50 bytes with
// 20 left, for instance.
QString ImportBackupTexts::protoLengthOutOfBounds() const
{
    return self().pick(u"Protobuf 长度超出缓冲区边界"_s, u"Protobuf length exceeds buffer bounds."_s);
}

// For a field that should take exactly eight bytes; protoInvalidFixed32() is the counterpart for
// four.
QString ImportBackupTexts::protoInvalidFixed64() const
{
    return self().pick(u"非法的 64 位定长数据"_s, u"Invalid 64-bit Protobuf field."_s);
}

QString ImportBackupTexts::protoInvalidLengthDelimited() const
{
    return self().pick(u"非法的 Length-delimited 数据"_s, u"Invalid length-delimited Protobuf field."_s);
}

QString ImportBackupTexts::protoInvalidFixed32() const
{
    return self().pick(u"非法的 32 位定长数据"_s, u"Invalid 32-bit Protobuf field."_s);
}

// Another prefix that expects the cause after it. The Protobuf messages above are full sentences,
// so they can follow it or be shown alone.
QString ImportBackupTexts::googleParseFailedPrefix() const
{
    return self().pick(u"解析 Google 迁移码失败: "_s, u"Failed to parse Google migration code: "_s);
}

// Names two possible causes in one message, wrong password or altered file, so the user is not
// told which one applies. backupLegacyFailed() differs in speaking of a corrupted file and not of
// a tampered one.
QString ImportBackupTexts::backupV3Failed() const
{
    return self().pick(u"解密失败，密码不正确或备份文件已被篡改"_s,
                       u"Decryption failed: incorrect password or tampered backup file"_s);
}

QString ImportBackupTexts::backupLegacyFailed() const
{
    return self().pick(u"解密失败，密码不正确或备份文件已损坏"_s,
                       u"Decryption failed: incorrect password or corrupted file"_s);
}

// Speaks of the device key and not of a password, because there is no password here that the user
// could correct and try again.
QString ImportBackupTexts::backupRescueFailed() const
{
    return self().pick(u"解密失败，设备密钥不匹配或镜像已损坏"_s,
                       u"Decryption failed: device key mismatch or file corrupted"_s);
}

QString ImportBackupTexts::backupMissingSignature() const
{
    return self().pick(u"备份文件格式无效，未找到正确的加密标识"_s,
                       u"Invalid backup format: missing encryption signature"_s);
}

QString ImportBackupTexts::backupPayloadInvalid() const
{
    return self().pick(u"备份内容格式不符合规范"_s, u"Backup payload format is invalid"_s);
}

QString ImportBackupTexts::backupFileEmpty() const
{
    return self().pick(u"所选备份文件内容为空 (0 KB)"_s, u"Selected backup file is empty (0 KB)"_s);
}

QString ImportBackupTexts::backupWriteFailed() const
{
    return self().pick(u"备份文件写入失败"_s, u"Failed to write the backup file"_s);
}

// Gives the way out together with the failure: a backup under a custom password does not need the
// device identifier.
QString ImportBackupTexts::backupDeviceIdUnavailable() const
{
    return self().pick(
        u"无法读取本机设备标识，不能创建本机专属备份。请改用自定义密码加密备份。"_s,
        u"This device's identifier is not available, so a device-bound backup cannot be made. Please set a custom password for the backup instead."_s);
}

QString ImportBackupTexts::backupEmptyPassword() const
{
    return self().pick(u"备份密码不能为空"_s, u"The backup password must not be empty"_s);
}

QString ImportBackupTexts::csvWriteFailed() const
{
    return self().pick(u"CSV 文件写入失败"_s, u"Failed to write the CSV file"_s);
}

QString ImportBackupTexts::deviceBoundBackupTitle() const
{
    return self().pick(u"本机专属备份（免密）"_s, u"Device-Bound Backup (Keyless)"_s);
}

QString ImportBackupTexts::deviceBoundBackupSub() const
{
    return self().pick(
        u"使用本机应用的设备标识自动 AES-256 加密，只能在本机恢复；请勿将其视为硬件级保护。"_s,
        u"Encrypted with AES-256 under this installation's device identifier; it opens only on this device. It is not a hardware-protected key."_s);
}

QString ImportBackupTexts::deviceBoundVerified() const
{
    return self().pick(u"已通过本机设备标识解密"_s, u"Opened with this device's identifier"_s);
}

// The skip reasons are phrases without a closing full stop, and in English they start in lower
// case unless a name such as Steam comes first. They are placed after importSkippedSummary() or
// unsupportedAccountPrefix(), as in "2 entries skipped: counter-based (HOTP) entry; only
// time-based TOTP is supported".
QString ImportBackupTexts::skipReasonHotp() const
{
    return self().pick(u"计数器型 (HOTP) 凭据，本应用仅支持基于时间的 TOTP"_s,
                       u"counter-based (HOTP) entry; only time-based TOTP is supported"_s);
}

// The accepted lengths are written out in both texts, so support for another length, say 7 digits,
// has to be added here as well.
QString ImportBackupTexts::skipReasonDigits() const
{
    return self().pick(u"验证码位数本应用无法显示（仅支持 6 位或 8 位）"_s,
                       u"a code length the app cannot show (only 6 or 8 digits)"_s);
}

// States the accepted range of 10 to 120 seconds in words only; a change to the limits in code
// does not reach this text.
QString ImportBackupTexts::skipReasonPeriod() const
{
    return self().pick(u"刷新周期本应用无法使用（仅支持 10 至 120 秒）"_s,
                       u"a time step the app cannot use (only 10 to 120 seconds)"_s);
}

QString ImportBackupTexts::skipReasonSteam() const
{
    return self().pick(u"Steam 令牌，本应用无法生成 Steam 验证码"_s,
                       u"Steam Guard token; the app cannot show Steam codes"_s);
}

QString ImportBackupTexts::skipReasonSecret() const
{
    return self().pick(u"密钥不是有效的 Base32 文本"_s, u"the secret is not valid Base32"_s);
}

QString ImportBackupTexts::skipReasonLink() const
{
    return self().pick(u"无法解析的 otpauth 链接"_s, u"an otpauth link that cannot be read"_s);
}

QString ImportBackupTexts::skipReasonKind() const
{
    return self().pick(u"本应用不支持的验证码类型"_s, u"a kind of code the app does not support"_s);
}

QString ImportBackupTexts::skipReasonEntry() const
{
    return self().pick(u"条目中有无法读取的值"_s, u"an entry with values that cannot be read"_s);
}

QString ImportBackupTexts::skipReasonNoSecret() const
{
    return self().pick(u"条目中没有两步验证密钥"_s, u"an entry without a 2FA secret"_s);
}

// The 1 MB is fixed text too and has to follow ImportRules::kMaxLinkBytes by hand.
QString ImportBackupTexts::skipReasonLinkTooLong() const
{
    return self().pick(u"超过 1 MB 的链接（任何账户的链接都不会这么长）"_s,
                       u"a link longer than 1 MB (no account's link is that long)"_s);
}

// The name is the same in both languages, so it is returned directly without going through pick();
// badgeTotpOnly() does the same.
QString ImportBackupTexts::importSourceProton() const
{
    return u"Proton Authenticator"_s;
}

QString ImportBackupTexts::protonImportedNotes() const
{
    return self().pick(u"从 Proton Authenticator 导入"_s, u"Imported from Proton Authenticator"_s);
}

// Used as a field name in the record, so it tells the user why the field is there: the original
// 2FA data is kept although no code is shown for it.
QString ImportBackupTexts::keptTotpFieldName() const
{
    return self().pick(u"原两步验证数据（本应用无法显示）"_s, u"Original 2FA data (not shown here)"_s);
}

QString ImportBackupTexts::keptTotpPreviewNote() const
{
    return self().pick(u"两步验证数据另存为隐藏字段"_s, u"2FA data kept in a hidden field"_s);
}

QString ImportBackupTexts::codeNotShownHere() const
{
    return self().pick(u"本应用无法显示此验证码"_s, u"This code cannot be shown here"_s);
}

QString ImportBackupTexts::clipboardRecognising() const
{
    return self().pick(u"正在识别剪贴板内容…"_s, u"Reading the clipboard…"_s);
}

// Uses the same 20 MB as importFileTooLarge(), but speaks of the clipboard, since a paste has no
// file the user could look for.
QString ImportBackupTexts::clipboardTooLarge() const
{
    return self().pick(u"剪贴板内容过大（超过 20 MB），无法导入"_s,
                       u"The clipboard holds too much (over 20 MB) to import."_s);
}

// The cause named is the other program and not the content, so the advice is to copy again instead
// of changing the data.
QString ImportBackupTexts::clipboardUnreadable() const
{
    return self().pick(
        u"未能读取剪贴板：持有内容的程序没有响应，请重新复制后再试"_s,
        u"The clipboard could not be read: the program holding it did not answer. Copy it again and retry."_s);
}

// The Chinese colon is full width and takes no space, while the English one brings its own
// trailing space. Callers append the reason directly and must not add a space.
QString ImportBackupTexts::unsupportedAccountPrefix() const
{
    return self().pick(u"无法添加该账户："_s, u"This account cannot be added: "_s);
}

QString ImportBackupTexts::jsonNestedTooDeep() const
{
    return self().pick(u"数据嵌套层级过深，无法读取"_s, u"values are nested too deeply to be read"_s);
}

QString ImportBackupTexts::restoreNotABackup() const
{
    return self().pick(u"所选文件不是本应用的备份文件"_s, u"The selected file is not a backup of this app."_s);
}

QString ImportBackupTexts::identityAddress() const
{
    return self().pick(u"地址"_s, u"Address"_s);
}

QString ImportBackupTexts::identityUserName() const
{
    return self().pick(u"用户名"_s, u"Username"_s);
}

QString ImportBackupTexts::identityPassport() const
{
    return self().pick(u"护照号码"_s, u"Passport Number"_s);
}

QString ImportBackupTexts::identityLicense() const
{
    return self().pick(u"驾照号码"_s, u"License Number"_s);
}

// Unlike most of the other reasons this one begins with a verb in English, so it needs a subject
// before the colon: "This account cannot be added: uses an algorithm the app cannot compute (such
// as MD5)".
QString ImportBackupTexts::skipReasonAlgorithm() const
{
    return self().pick(u"使用本应用无法计算的算法 (如 MD5)"_s,
                       u"uses an algorithm the app cannot compute (such as MD5)"_s);
}

// A health check has a title, a line for the good result and one for the bad. The bad lines that
// take a count stand near the top of the file; those for the rescue backup and the encryption have
// no count and follow their good lines here.
QString ImportBackupTexts::healthDuplicateTitle() const
{
    return self().pick(u"重复凭据检测"_s, u"Duplicate Credentials"_s);
}

QString ImportBackupTexts::healthDuplicateOk() const
{
    return self().pick(u"未检测到相同密钥的冗余重复项"_s, u"No duplicate secrets found"_s);
}

QString ImportBackupTexts::healthBase32Title() const
{
    return self().pick(u"Base32 格式与算法规范"_s, u"Base32 & RFC Compliance"_s);
}

QString ImportBackupTexts::healthBase32Ok() const
{
    return self().pick(u"所有令牌均符合 RFC 6238 行业安全规范"_s, u"All tokens comply with RFC 6238 standards"_s);
}

QString ImportBackupTexts::healthRescueTitle() const
{
    return self().pick(u"离线防卸载急救镜像"_s, u"Offline Rescue Backup"_s);
}

QString ImportBackupTexts::healthRescueOk() const
{
    return self().pick(u"持久化加密急救镜像已完全同步"_s, u"Rescue backup is fully synchronized"_s);
}

QString ImportBackupTexts::healthRescueFailed() const
{
    return self().pick(u"离线镜像待同步更新，建议立即一键自愈"_s, u"Rescue backup pending synchronization"_s);
}

QString ImportBackupTexts::healthEncryptionTitle() const
{
    return self().pick(u"端到端加密保护"_s, u"End-to-End Encryption"_s);
}

QString ImportBackupTexts::healthEncryptionOk() const
{
    return self().pick(u"主密钥状态正常，数据受本地强加密保护"_s, u"Master key active and secure"_s);
}

QString ImportBackupTexts::healthEncryptionFailed() const
{
    return self().pick(u"保险库未解锁或密钥受限"_s, u"Vault locked or key restricted"_s);
}

QString ImportBackupTexts::healthWeakPasswordTitle() const
{
    return self().pick(u"弱密码排查"_s, u"Weak Passwords"_s);
}

QString ImportBackupTexts::healthWeakPasswordOk() const
{
    return self().pick(u"所有已保存密码均具备足够长度与复杂度"_s, u"All saved passwords meet strength guidelines"_s);
}

QString ImportBackupTexts::healthReuseTitle() const
{
    return self().pick(u"密码复用检查"_s, u"Password Reuse"_s);
}

QString ImportBackupTexts::healthReuseOk() const
{
    return self().pick(u"不同账号均使用独立密码，无撞库风险"_s, u"No reused passwords across accounts"_s);
}

QString ImportBackupTexts::healthCoverageTitle() const
{
    return self().pick(u"双因素保护覆盖率"_s, u"2FA Coverage"_s);
}

QString ImportBackupTexts::healthCoverageOk() const
{
    return self().pick(u"全部密码凭据均已绑定 TOTP 动态口令保护"_s, u"All password accounts have 2FA enabled"_s);
}

QString ImportBackupTexts::deviceBoundDecryptedNotice(const QString &file, int count) const
{
    const QString n = QString::number(count);
    // The file name takes the first line and the result the second, split by the newline inside
    // the text. With "a.bak" and 1 the second line ends "Contains 1 2FA account."; an empty name
    // has no fallback here and leaves "File: " alone on its line.
    return self().pick(u"文件："_s + file + u"\n已通过本机的设备标识自动解密，共包含 "_s + n + u" 条两步验证数据。"_s,
                       u"File: "_s + file + u"\nOpened with this device's identifier. Contains "_s +
                           englishCount(count, u"2FA account", u"2FA accounts") + u"."_s);
}

QString ImportBackupTexts::accountPasswordKind() const
{
    return self().pick(u"账号密码"_s, u"Password"_s);
}

QString ImportBackupTexts::badgeTotpOnly() const
{
    return u"2FA"_s;
}

QString ImportBackupTexts::importSkippedTitle() const
{
    return self().pick(u"部分条目未导入"_s, u"Some entries were left out"_s);
}

QString ImportBackupTexts::importReadingFile() const
{
    return self().pick(u"正在读取并识别文件…"_s, u"Reading and recognising the file…"_s);
}

// Shares its Chinese text with backupFileEmpty(), but the English one says "file" and not "backup
// file", so the two cannot be merged without changing what English users read.
QString ImportBackupTexts::selectedFileEmpty() const
{
    return self().pick(u"所选备份文件内容为空 (0 KB)"_s, u"Selected file is empty (0 KB)"_s);
}

QString ImportBackupTexts::googleNoRecords() const
{
    return self().pick(u"未在 Google 迁移二维码中识别到任何两步验证记录"_s,
                       u"No 2FA records found in Google migration QR"_s);
}

// Gives the same text as importSourceGoogle() in both languages; rename them together, or one
// source will appear under two names.
QString ImportBackupTexts::googleImportLabel() const
{
    return self().pick(u"Google 身份验证器"_s, u"Google Authenticator"_s);
}

// Tells the user that no QR code was recognised in the picture, which also fits a picture that
// opens normally but contains none.
QString ImportBackupTexts::importQrImageUnreadable() const
{
    return self().pick(u"未能在所选图片中识别到二维码"_s, u"No QR code found in the selected image"_s);
}

QString ImportBackupTexts::migrationGuideTitle() const
{
    return self().pick(u"主流验证器搬家指南"_s, u"Authenticator Migration Guide"_s);
}

QString ImportBackupTexts::migrationGuideSubtitle() const
{
    return self().pick(u"一文搞定从各大应用迁移到 Orvane TOTP"_s,
                       u"Easily migrate your accounts from other authenticators"_s);
}

// This text promises that parsing happens on the device and that plain secrets are not uploaded. A
// change that sends import data elsewhere would make it untrue and has to revise it.
QString ImportBackupTexts::migrationGuideSecurityNote() const
{
    return self().pick(
        u"零知识安全承诺：Orvane TOTP 的所有导入解析与格式转换全流程均在您的设备芯片本地运行，明文密钥绝不上传任何服务器。"_s,
        u"Zero-Knowledge Security: All parsing and conversion in Orvane TOTP runs locally on-device. Plaintext keys are never sent to any server."_s);
}

// Title, badge and steps are looked up separately by the same card number, so a reordering or a
// new card has to be made in all three methods. Pass 0 to 3: here and in the badge any other
// number falls to the Microsoft card, whereas the steps clamp it, so -1 would join the Microsoft
// title to Google's steps.
QString ImportBackupTexts::migrationGuideCardTitle(int card) const
{
    switch (card) {
    case 0:
        return self().pick(u"Google Authenticator (谷歌身份验证器)"_s, u"Google Authenticator"_s);
    case 1:
        return self().pick(u"Bitwarden 密码库"_s, u"Bitwarden Vault"_s);
    case 2:
        // Both names are the same in either language, so no choice is needed.
        return u"Aegis / 2FAS Authenticator"_s;
    default:
        return self().pick(u"Microsoft Authenticator (微软身份验证器)"_s, u"Microsoft Authenticator"_s);
    }
}

QString ImportBackupTexts::migrationGuideCardBadge(int card) const
{
    switch (card) {
    case 0:
        return self().pick(u"推荐 · 扫码一键迁移"_s, u"Recommended · One-Click QR"_s);
    case 1:
        return self().pick(u"文件导入"_s, u"File Import"_s);
    case 2:
        return self().pick(u"开源验证器"_s, u"Open Source"_s);
    default:
        return self().pick(u"封闭生态说明"_s, u"Ecosystem Notice"_s);
    }
}

// Clamps both numbers, answers the two steps that contain the title of a settings item, and takes
// the others from the tables. The return value is a new QString, so callers do not depend on the
// tables.
QString ImportBackupTexts::migrationGuideStep(int card, int step) const
{
    // Rows are cards and columns are steps, and the English table must keep the same layout
    // because one pair of indexes serves both. Literals with no comma between them join into one
    // step, as in the last card's second step. A comma lost between two steps would merge them,
    // move the next one forward and leave the row's last pointer null.
    static const char16_t *const zh[4][3] = {
        {u"在手机上打开 Google Authenticator，点击右上角个人头像或菜单。",
         u"点击「转移账号」 -> 「导出账号」，验证指纹后，屏幕将生成包含全部账号的二维码。",
         u"单设备用户可直接截屏！在本 App 扫码页点击「选择二维码图片」，选取该截图即可批量导入。"},
        {u"在电脑网页版或客户端登录 Bitwarden，进入「工具」 -> 「导出密码库」。",
         u"文件格式务必选择「.json (未加密)」或「.csv」，并导出保存至本地。",
         u"打开本 App 设置中的「第三方应用迁移导入」，选取刚导出的文件，系统将自动提取所有 TOTP 记录。"},
        {u"Aegis 用户：在 Aegis 设置中点击「导出」，务必选择「纯文本 (Plaintext JSON)」格式。",
         u"2FAS 用户：在 2FAS 设置中点击「备份与恢复」 -> 「导出备份」，选择「未加密」导出 .2fas 文件。",
         u"在本 App 设置中直接选取导出的 .json 或 .2fas 文件，智能识别引擎将秒级完成入库。"},
        {u"为什么不支持一键导出？微软出于生态绑定策略，故意不开放任何明文导出与二维码转移功能。",
         u"建议换绑方案：在后续平时登录各大服务（如 "
         u"GitHub、AWS、微软账号、公司内部系统）时，进入各网站的安全设置页面，选择“更换/重置两步验证”。",
         u"使用 Orvane TOTP 扫描新生成的二维码，完成无缝替换。"},
    };
    static const char16_t *const en[4][3] = {
        {u"Open Google Authenticator on your phone, tap your profile avatar or menu.",
         u"Tap \"Transfer accounts\" -> \"Export accounts\", verify biometrics to display export QR.",
         u"Take a screenshot! In this app, click \"Choose a QR Code Picture\" on the scanner to import the screenshot "
         u"directly."},
        {u"Log into Bitwarden web or desktop, go to \"Tools\" -> \"Export vault\".",
         u"Select \".json (unencrypted)\" or \".csv\" format and save locally.",
         u"Open \"Third-Party Migration\" in this App's Settings and pick the file to import all TOTP records."},
        {u"Aegis: In Aegis Settings tap \"Export\", make sure to choose \"Plaintext JSON\" format.",
         u"2FAS: In 2FAS Settings tap \"Backup & Restore\" -> \"Export backup\", choose \"Unencrypted\" .2fas file.",
         u"Select the exported .json or .2fas file in this App's Settings to import automatically."},
        {u"Why no 1-tap export? Microsoft restricts export and does not provide plaintext or QR transfer.",
         u"Recommended approach: When logging into services (GitHub, AWS, Microsoft, etc.), go to security settings "
         u"and select \"Reset/Change 2FA\".",
         u"Scan the newly generated QR code with Orvane TOTP to replace seamlessly."},
    };
    // Keeps the indexes inside the 4 by 3 tables, as an outside value would read past them: card 7
    // becomes 3 and step -1 becomes 0. A table that grows needs these upper bounds raised too.
    const int c = qBound(0, card, 3);
    const int s = qBound(0, step, 2);
    // The steps that send the user to the settings page name its import item
    // by the item's own title, so that the two always agree.
    const QString item = self().thirdPartyMigration();
    // Has to run before the table lookup, because this sentence contains a title known only at run
    // time and a fixed literal cannot hold it. To reword the Bitwarden card's last step, edit it
    // here. The title already comes in the object's language, so one value serves both versions.
    if (c == 1 && s == 2)
        return self().pick(
            u"打开本 App 设置中的「"_s + item + u"」，选取刚导出的文件，系统将自动提取所有 TOTP 记录。"_s,
            u"Open \""_s + item + u"\" in this app's Settings and pick the file to import all TOTP records."_s);
    // The same treatment for the last step of the Aegis and 2FAS card, tested on the clamped
    // values, so step 5 of card 2 also arrives here.
    if (c == 2 && s == 2)
        return self().pick(u"在本 App 设置的「"_s + item +
                               u"」中选取导出的 .json 或 .2fas 文件，智能识别引擎将秒级完成入库。"_s,
                           u"Pick the exported .json or .2fas file under \""_s + item +
                               u"\" in this app's Settings to import it automatically."_s);
    // fromUtf16() gets no length and reads up to the terminating zero that string literals have.
    // Both languages are converted on each call and pick() returns one.
    return self().pick(QString::fromUtf16(zh[c][s]), QString::fromUtf16(en[c][s]));
}

// Names both the cause and the remedy, so the user knows that the import can be started again
// after unlocking.
QString ImportBackupTexts::importNeedsUnlockedVault() const
{
    return self().pick(u"加密保险库已锁定，请先解锁再导入"_s,
                       u"The encrypted vault is locked. Unlock it before importing."_s);
}
