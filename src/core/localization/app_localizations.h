#pragma once

#include "core/localization/app_localizations_account_settings.h"
#include "core/localization/app_localizations_add_account.h"
#include "core/localization/app_localizations_ai_auth.h"
#include "core/localization/app_localizations_home_editor.h"
#include "core/localization/app_localizations_import_backup.h"
#include "core/localization/app_localizations_quick_fill.h"
#include "core/localization/app_localizations_shell.h"
#include "core/localization/app_localizations_sync.h"

#include <QLocale>
#include <QString>

#include <utility>

class QObject;

// The texts of a view tree, in simplified Chinese or English. Every getter
// returns one of two constant texts by isZh(); methods with arguments join
// constant pieces with their arguments (integers as plain decimal digits).
//
// The rows live in one table class per area, each in its own pair of files
// (app_localizations_<area>.h/.cpp); this class only mixes them in. A new
// area adds its table class here and nowhere else.
class AppLocalizations final : public ShellTexts,
                               public HomeEditorTexts,
                               public AccountSettingsTexts,
                               public AiAuthLocalizationsX,
                               public ImportBackupTexts,
                               public AddAccountTexts,
                               public SyncResultTexts,
                               public QuickFillTexts
{
public:
    // Texts for exactly `locale`; any language but Chinese reads English.
    explicit AppLocalizations(const QLocale &locale);

    // The texts installed for the view tree that `context` belongs to (see
    // AppLocalizationsDelegate::install); Chinese when none is installed there.
    // Never fails. `context` may be null.
    static AppLocalizations of(const QObject *context);

    // Simplified Chinese when `zh`, else English: for code without a view that
    // decided the language itself (SessionController::isZh, AppLocaleState).
    static AppLocalizations forLanguage(bool zh);

    const QLocale &locale() const { return m_locale; }

    // True when the locale's language code, lower-cased, equals "zh".
    bool isZh() const { return m_isZh; }

    // `zh` when isZh(), else `en`; what every row is built from.
    QString pick(QString zh, QString en) const { return m_isZh ? std::move(zh) : std::move(en); }

private:
    QLocale m_locale;
    bool m_isZh;
};
