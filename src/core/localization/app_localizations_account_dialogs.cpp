/*
 * Words the vault setup, vault disabling and vault health dialogs, the review prompt and the
 * version pill. of() lets AppLocalizations find the language of a view tree, the constructor keeps
 * just the resulting flag, and the rows choose their text by it. A later change of language does
 * not reach an existing object, so a view builds a new one to get the other texts.
 */
#include "core/localization/app_localizations.h"

#include "core/localization/app_localizations_account_dialogs.h"
#include "core/localization/english_count.h"

using namespace Qt::Literals::StringLiterals;

// Copies the flag and keeps no reference, so the temporary AppLocalizations that of() passes may
// die right after the call.
AccountDialogTexts::AccountDialogTexts(const AppLocalizations &texts) : m_zh(texts.isZh()) {}

AccountDialogTexts AccountDialogTexts::of(const QObject *context)
{
    return AccountDialogTexts(AppLocalizations::of(context));
}

QString AccountDialogTexts::vaultSetupTitle() const
{
    return pick(u"开启凭证数据加密"_s, u"Enable Credential Encryption"_s);
}

QString AccountDialogTexts::vaultSetupStep1() const
{
    return pick(u"第 1/2 步：设置加密主密码"_s, u"Step 1/2: Set Master Password"_s);
}

QString AccountDialogTexts::vaultSetupInfo() const
{
    return pick(
        u"开启后，所有认证凭证将在本机通过 AES-256 强加密后再同步至云端。服务器不掌握密钥，即使数据库被拖库或管理员也绝对无法查看明文。"_s,
        u"All authentication credentials will be strongly encrypted locally with AES-256 before syncing to cloud. The server holds zero keys."_s);
}

// The minimum of 8 is written again in vaultSetupTooShort. Both rows, in both languages, have to
// follow the length that setup enforces.
QString AccountDialogTexts::vaultSetupPasswordLabel() const
{
    return pick(u"加密主密码 (至少 8 位)"_s, u"Master Password (min 8 chars)"_s);
}

QString AccountDialogTexts::vaultSetupPasswordHint() const
{
    return pick(u"请输入高强度加密主密码"_s, u"Enter strong master password"_s);
}

QString AccountDialogTexts::vaultSetupConfirmLabel() const
{
    return pick(u"确认主密码"_s, u"Confirm Master Password"_s);
}

QString AccountDialogTexts::vaultSetupConfirmHint() const
{
    return pick(u"请再次输入主密码"_s, u"Re-enter master password"_s);
}

QString AccountDialogTexts::vaultSetupNext() const
{
    return pick(u"下一步：获取应急恢复密钥"_s, u"Next: Get Recovery Key"_s);
}

QString AccountDialogTexts::vaultSetupTooShort() const
{
    return pick(u"加密主密码长度至少为 8 位"_s, u"Master password must be at least 8 characters"_s);
}

QString AccountDialogTexts::vaultSetupKeyTitle() const
{
    return pick(u"备份应急恢复密钥"_s, u"Backup Recovery Key"_s);
}

QString AccountDialogTexts::vaultSetupKeySub() const
{
    return pick(u"第 2/2 步：极端情况下的唯一找回手段"_s, u"Step 2/2: The ONLY way to recover if forgotten"_s);
}

QString AccountDialogTexts::vaultSetupCopyKey() const
{
    return pick(u"复制恢复密钥"_s, u"Copy Key"_s);
}

QString AccountDialogTexts::vaultSetupKeyWarning() const
{
    return pick(
        u"警示：若遗忘主密码且更换设备，此密钥是找回您的两步验证资产的唯一途径！服务端没有任何后门能够重置或解密您的数据。"_s,
        u"WARNING: If you forget your master password and switch devices, this key is the ONLY way to recover your vault. There is no backdoor."_s);
}

// The 24 is the length of the recovery key. It also stands in vaultDisableRecoveryLabel and in the
// Chinese of vaultDisableEnterRecoveryKey, so a key of another length means editing these rows
// together.
QString AccountDialogTexts::vaultSetupAcknowledge() const
{
    return pick(u"我已将 24 位应急恢复密钥妥善抄写或安全备份"_s,
                u"I have safely backed up the 24-character recovery key"_s);
}

QString AccountDialogTexts::vaultSetupFinish() const
{
    return pick(u"完成并开启凭证数据加密"_s, u"Finish & Enable Encryption"_s);
}

QString AccountDialogTexts::vaultSetupKeyCopied() const
{
    return pick(u"已复制应急恢复密钥到剪贴板"_s, u"Recovery key copied to clipboard"_s);
}

QString AccountDialogTexts::vaultSetupEnabled() const
{
    return pick(u"🎉 凭证数据加密已成功开启！"_s, u"🎉 Credential Encryption enabled!"_s);
}

QString AccountDialogTexts::vaultSetupAcknowledgeFirst() const
{
    return pick(u"请先勾选确认已妥善备份应急恢复密钥"_s, u"Please confirm you have saved the recovery key"_s);
}

QString AccountDialogTexts::vaultSetupQuitTitle() const
{
    return pick(u"恢复密钥尚未备份"_s, u"Recovery key not saved yet"_s);
}

// Rests on two facts about setup: encryption is already on when this question is asked, and the
// key is not shown again. Quitting therefore does not undo the encryption, it just loses sight of
// the key.
QString AccountDialogTexts::vaultSetupQuitBody() const
{
    return pick(
        u"加密已经开启，这把应急恢复密钥只显示这一次。现在退出将无法再次查看它。确定要退出吗？"_s,
        u"Encryption is already on and this recovery key is shown only once. If you quit now you cannot see it again. Quit anyway?"_s);
}

QString AccountDialogTexts::vaultSetupQuitStay() const
{
    return pick(u"返回备份"_s, u"Back to the key"_s);
}

QString AccountDialogTexts::vaultSetupQuitAnyway() const
{
    return pick(u"仍然退出"_s, u"Quit anyway"_s);
}

QString AccountDialogTexts::vaultDisablePasswordLabel() const
{
    return pick(u"输入主密码以验证身份"_s, u"Enter Master Password"_s);
}

QString AccountDialogTexts::vaultDisableRecoveryLabel() const
{
    return pick(u"输入 24 位应急恢复密钥"_s, u"24-Character Recovery Key"_s);
}

QString AccountDialogTexts::vaultDisablePasswordHint() const
{
    return pick(u"请输入主密码"_s, u"Enter master password"_s);
}

// This row and vaultDisableUsePassword word the switch between the two ways of proving identity.
// Each names the way it leads to, not the one in use.
QString AccountDialogTexts::vaultDisableUseRecoveryKey() const
{
    return pick(u"忘记密码？使用应急恢复密钥"_s, u"Forgot password? Use Recovery Key"_s);
}

QString AccountDialogTexts::vaultDisableUsePassword() const
{
    return pick(u"使用主密码验证"_s, u"Verify with Master Password"_s);
}

QString AccountDialogTexts::vaultDisableEnterRecoveryKey() const
{
    return pick(u"请输入 24 位应急恢复密钥"_s, u"Please enter recovery key"_s);
}

// The Chinese equals vaultDisablePasswordHint while the English adds "Please", so the two rows
// cannot share one text.
QString AccountDialogTexts::vaultDisableEnterPassword() const
{
    return pick(u"请输入主密码"_s, u"Please enter master password"_s);
}

QString AccountDialogTexts::vaultHealthTitle() const
{
    return pick(u"保险库体检与自愈"_s, u"Vault Health & Diagnosis"_s);
}

QString AccountDialogTexts::vaultHealthSub() const
{
    return pick(u"全链路持久化、合规性与灾备自检"_s, u"Integrity & disaster recovery check"_s);
}

QString AccountDialogTexts::vaultHealthAttention() const
{
    return pick(u"建议进行自愈优化"_s, u"Optimization Recommended"_s);
}

QString AccountDialogTexts::vaultHealthOptimal() const
{
    return pick(u"保险库状态极佳"_s, u"Vault in Optimal Condition"_s);
}

QString AccountDialogTexts::vaultHealthSelfHeal() const
{
    return pick(u"一键自愈"_s, u"Self-Heal"_s);
}

QString AccountDialogTexts::vaultHealthHealing() const
{
    return pick(u"自愈中..."_s, u"Healing..."_s);
}

QString AccountDialogTexts::vaultHealthSelfHealDone() const
{
    return pick(u"自愈完成：急救镜像已同步就绪"_s, u"Self-healing complete: Rescue backup synced"_s);
}

// Takes the place of a verdict while the vault is locked. The encrypted records cannot be examined
// then, so neither vaultHealthOptimal nor vaultHealthAttention would mean anything.
QString AccountDialogTexts::vaultHealthLocked() const
{
    return pick(
        u"保险库已锁定。解锁后才能检查加密的凭证，锁定时的检查结果不可信。"_s,
        u"The vault is locked. Unlock it to examine the encrypted records; a check of a locked vault would tell nothing."_s);
}

QString AccountDialogTexts::reviewPromptTitle() const
{
    return pick(u"用着顺手吗？"_s, u"Enjoying Orvane?"_s);
}

QString AccountDialogTexts::reviewPromptPositive() const
{
    return pick(u"非常顺手，去商店打分鼓励"_s, u"Love it — Rate on Store"_s);
}

QString AccountDialogTexts::reviewPromptFeedback() const
{
    return pick(u"遇到问题 / 提改进建议"_s, u"Report Issue / Suggest Feature"_s);
}

QString AccountDialogTexts::reviewPromptLater() const
{
    return pick(u"以后再说"_s, u"Maybe Later"_s);
}

QString AccountDialogTexts::reviewPromptThanks() const
{
    return pick(u"感谢你的认可与支持！"_s, u"Thank you for supporting Orvane!"_s);
}

// Names the app to search for, so that the user can still leave a rating when the store page does
// not open.
QString AccountDialogTexts::reviewPromptOpenFailed() const
{
    return pick(u"无法打开商店页面，请稍后在应用商店中搜索 Orvane 评分"_s,
                u"Could not open the store page. Please search for Orvane in your app store to rate it."_s);
}

QString AccountDialogTexts::vaultHealthProtected(int count) const
{
    // Serves the Chinese text alone, which needs no plural: 3 gives "已严密保护 3 个令牌资产". The English
    // gets both word forms through englishCount.
    const QString n = QString::number(count);
    // pick() takes finished texts, so both languages are joined on each call and one of them is
    // dropped.
    return pick(u"已严密保护 "_s + n + u" 个令牌资产"_s,
                englishCount(count, u"token", u"tokens") + u" strictly protected"_s);
}

// Zero and negative counts get no wording of their own, so the caller decides from which count on
// the prompt makes sense.
QString AccountDialogTexts::reviewPromptBody(int count) const
{
    const QString n = QString::number(count);
    return pick(u"你已安全托管 "_s + n +
                    u" 个身份凭据！作为一款零广告、零追踪的免费工具，你的好评或吐槽都能帮我们做得更好。"_s,
                u"You now safeguard "_s + englishCount(count, u"credential", u"credentials") +
                    u" here! As a free, zero-tracking tool, your rating or feedback means a lot to us."_s);
}

// The "v" is added here, so version has to come without one: "3.3.0" with toolkit "Qt" gives
// "v3.3.0 · Qt Native Edition".
QString AccountDialogTexts::aboutVersionPill(const QString &version, const QString &toolkit) const
{
    // The same in both languages.
    return u"v"_s + version + u" · "_s + toolkit + u" Native Edition"_s;
}
