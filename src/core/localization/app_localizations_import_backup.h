#pragma once

#include <QString>

class AppLocalizations;

// Rows of import, export, backup and the vault health report: parser errors
// and advice, source labels, the notes and field names importers write, the
// backup service's failures and the health check lines. Part of
// AppLocalizations. Code without a view reaches them through
// ImportBackupTexts::current().
class ImportBackupTexts
{
public:
    // The texts in AppLocaleState's language. Take it on the UI thread and
    // hand it to work that runs elsewhere.
    static AppLocalizations current();

    QString importFileEmpty() const;
    QString importUnrecognizedFormat() const;
    QString importSourceAegis() const;
    QString importSourceTwoFas() const;
    QString importSourceBitwarden() const;
    QString importSourceBitwardenCsv() const;
    QString importSourceOwnBackup() const;
    QString importSourceOwnEncryptedBackup() const;
    QString importSourceGoogle() const;
    QString importTextFallbackName() const;
    QString importTableFallbackName() const;
    QString importFileTooLarge() const;
    QString importFileUnreadable() const;
    QString unnamedAccount() const;
    QString invalidJsonPrefix() const;
    QString csvTooFewRows() const;
    QString csvMissingSecretColumn() const;
    QString csvImportedNotes() const;
    QString csvDefaultName() const;
    QString textImportedNotes() const;
    QString bitwardenRootNotObject() const;
    QString bitwardenEncryptedAdvice() const;
    QString bitwardenMissingItems() const;
    QString bitwardenCsvEmpty() const;
    QString bitwardenDefaultAccount() const;
    QString customFieldDefaultName() const;
    QString alternativeUrl() const;
    QString passwordHistory() const;
    QString secureNote() const;
    QString cardholder() const;
    QString cardBrand() const;
    QString cardNumber() const;
    QString cardExpires() const;
    QString cardCvv() const;
    QString bankCardName() const;
    QString bankCardIssuer() const;
    QString identityFullName() const;
    QString identityEmail() const;
    QString identityPhone() const;
    QString identityCompany() const;
    QString identityNumber() const;
    QString identityDefault() const;
    QString otherItem() const;
    QString aegisRootNotObject() const;
    QString aegisEncryptedAdvice() const;
    QString aegisMissingDb() const;
    QString aegisMissingEntries() const;
    QString aegisImportedNotes() const;
    QString twoFasRootNotObject() const;
    QString twoFasEncryptedAdvice() const;
    QString twoFasMissingServices() const;
    QString twoFasImportedNotes() const;
    QString googleBadScheme() const;
    QString googleInvalidLink() const;
    QString googleMissingData() const;
    QString googleBase64FailedPrefix() const;
    QString googleBase64Invalid() const;
    QString googleImportedNotes() const;
    QString protoVarintOverflow() const;
    QString protoLengthOutOfBounds() const;
    QString protoInvalidFixed64() const;
    QString protoInvalidLengthDelimited() const;
    QString protoInvalidFixed32() const;
    QString googleParseFailedPrefix() const;
    QString backupV3Failed() const;
    QString backupLegacyFailed() const;
    QString backupRescueFailed() const;
    QString backupMissingSignature() const;
    QString backupPayloadInvalid() const;
    QString backupFileEmpty() const;
    QString backupWriteFailed() const;
    QString backupDeviceIdUnavailable() const;
    QString backupEmptyPassword() const;
    QString csvWriteFailed() const;
    // The device-bound backup's option and confirmation: they name the
    // installation's device identifier and never promise a hardware key.
    QString deviceBoundBackupTitle() const;
    QString deviceBoundBackupSub() const;
    QString deviceBoundVerified() const;
    // "文件：" name, then the count / "File: " name ... "Contains N 2FA accounts."
    QString deviceBoundDecryptedNotice(const QString &file, int count) const;
    QString skipReasonHotp() const;
    // The batch preview, migration sheet and guide.
    QString accountPasswordKind() const;
    QString badgeTotpOnly() const;
    QString importSkippedTitle() const;
    QString importReadingFile() const;
    QString selectedFileEmpty() const;
    QString googleNoRecords() const;
    QString googleImportLabel() const;
    QString migrationGuideTitle() const;
    QString migrationGuideSubtitle() const;
    QString migrationGuideSecurityNote() const;
    // Cards 0..3 (Google, Bitwarden, Aegis and 2FAS, Microsoft), steps 0..2.
    QString migrationGuideCardTitle(int card) const;
    QString migrationGuideCardBadge(int card) const;
    QString migrationGuideStep(int card, int step) const;
    QString importQrImageUnreadable() const;
    // An import asked for while the end-to-end encrypted vault is locked.
    QString importNeedsUnlockedVault() const;
    QString skipReasonAlgorithm() const;
    // Why an import left an entry out: a code the app cannot show exactly.
    QString skipReasonDigits() const;
    QString skipReasonPeriod() const;
    QString skipReasonSteam() const;
    QString skipReasonSecret() const;
    QString skipReasonLink() const;
    QString skipReasonKind() const;
    // An entry whose values are of a kind no reader understands (a list
    // where a number belongs): left out, the rest of its file still read.
    QString skipReasonEntry() const;
    // An entry of an export that carries no 2FA secret the reader could use.
    QString skipReasonNoSecret() const;
    // A link longer than any account's (ImportRules::kMaxLinkBytes), left
    // out unread.
    QString skipReasonLinkTooLong() const;
    QString importSourceProton() const;
    QString protonImportedNotes() const;
    // The hidden field that keeps an item's 2FA text the app cannot show
    // (Steam, 7 digits, ...), and the preview's line for such an item.
    QString keptTotpFieldName() const;
    QString keptTotpPreviewNote() const;
    // The code box of a record whose codes the app cannot show (another
    // client's 7 digits, a 5 s step, an unknown hash).
    QString codeNotShownHere() const;
    // The bar over a large paste while it is recognised.
    QString clipboardRecognising() const;
    // A paste larger than an import reads (the files' 20 MB), refused unread.
    QString clipboardTooLarge() const;
    // The program holding the clipboard did not hand its text over.
    QString clipboardUnreadable() const;
    // "无法添加该账户：" / "This account cannot be added: ", before a skip reason.
    QString unsupportedAccountPrefix() const;
    // JSON text refused before decoding, after invalidJsonPrefix().
    QString jsonNestedTooDeep() const;
    // A file picked for restore that is no backup of this app.
    QString restoreNotABackup() const;
    // Identity values of a Bitwarden item beside name, e-mail, phone, company, ID.
    QString identityAddress() const;
    QString identityUserName() const;
    QString identityPassport() const;
    QString identityLicense() const;
    // "label（第 1 批，共 2 批）" / "label (batch 1 of 2)".
    QString importBatchLabel(const QString &label, int index, int total) const;
    // "图片中识别到 N 个二维码" / "1 QR code found in the image", "N QR codes ...".
    QString qrCodesFound(int count) const;
    QString healthDuplicateTitle() const;
    QString healthDuplicateOk() const;
    QString healthBase32Title() const;
    QString healthBase32Ok() const;
    QString healthRescueTitle() const;
    QString healthRescueOk() const;
    QString healthRescueFailed() const;
    QString healthEncryptionTitle() const;
    QString healthEncryptionOk() const;
    QString healthEncryptionFailed() const;
    QString healthWeakPasswordTitle() const;
    QString healthWeakPasswordOk() const;
    QString healthReuseTitle() const;
    QString healthReuseOk() const;
    QString healthCoverageTitle() const;
    QString healthCoverageOk() const;

    // "通用两步验证文本 (N)" / "2FA Text (N)"; N is the file name or "Text".
    QString importTextLabel(const QString &fileName) const;
    // "通用 CSV 账户表 (N)" / "Generic CSV (N)"; N is the file name or "Table".
    QString importCsvLabel(const QString &fileName) const;
    // "不支持的 Protobuf Wire Type: N" / "Unsupported Protobuf wire type: N".
    QString protoUnsupportedWireType(int wireType) const;
    // "Anna (尾号 1234)" / "Anna (*1234)".
    QString cardNameWithLastDigits(const QString &cardholder, const QString &lastDigits) const;
    // "历史密码 (date)" / "Password History (date)"; without a date the bare label.
    QString passwordHistoryFieldName(const QString &date) const;
    // "已跳过 N 条：reason" / "N entries skipped: reason".
    QString importSkippedSummary(int count, const QString &reason) const;

    QString healthDuplicateFailed(int groups) const;
    QString healthBase32Failed(int keys) const;
    QString healthWeakPasswordFailed(int count) const;
    QString healthReuseFailed(int groups) const;
    QString healthCoverageFailed(int count) const;

protected:
    ImportBackupTexts() = default;

private:
    const AppLocalizations &self() const;
};
