// The import and backup dialogs follow a live switch: opened in Chinese on
// the light theme, then the window switched to English and the app to dark
// while they show. Every text (the state-dependent ones included: a count,
// an error under a field) is in the new language, and no colour of the
// brightness left stays in a style sheet.

#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/utils/detached_task.h"
#include "features/backup/csv_export_warning_dialog.h"
#include "features/backup/device_bound_import_confirm_dialog.h"
#include "features/backup/export_format_sheet.h"
#include "features/backup/export_password_dialog.h"
#include "features/backup/import_password_dialog.h"
#include "features/backup/rescue_backup_prompt_dialog.h"
#include "features/import/batch_import_preview_sheet.h"
#include "features/import/batch_import_selection.h"
#include "features/import/migration_guide_dialog.h"
#include "features/import/third_party_migration_sheet.h"
#include "gui/live_switch_checks.h"
#include "support/wait_until.h"
#include "widgets/app_icons.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The starting language. Expected texts are built from the same two locales that the window gets,
// so both sides of a comparison read the same rows.
const QLocale kImportLiveZh(QLocale::Chinese, QLocale::China);
const QLocale kImportLiveEn(QLocale::English, QLocale::UnitedStates);

using ImportLiveText = std::function<QString(const AppLocalizations &)>;

// What a named widget says: a label's text, a field's hint, a button's text
// (a painted card's title when it has none).
QString importLiveTextOf(QWidget *widget)
{
    // The order of the casts does not matter, as none of these Qt classes derives from another.
    if (auto *label = qobject_cast<QLabel *>(widget)) return label->text();
    // Reads the hint and not the content: typed text is the same in both languages and would prove
    // nothing about the switch.
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) return edit->placeholderText();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text().isEmpty() ? button->accessibleName() : button->text();
    // A widget of another type gives a readable mismatch instead of an empty string. A null
    // pointer ends here too, since qobject_cast passes null through, so a widget that vanished
    // after the switch fails its comparison without a crash.
    return u"(not a text widget)"_s;
}

// An empty secret is left out of the changes, so the record keeps the default instead of having an
// empty one set.
TotpRecord importLiveCandidate(const QString &issuer, const QString &name, const QString &secret)
{
    TotpRecordChanges changes;
    changes.issuer = issuer;
    changes.name = name;
    if (!secret.isEmpty()) changes.secret = secret;
    return TotpRecord().copyWith(changes);
}

// Two TOTP records and one login. The preview case counts on this mix: its password filter holds
// exactly one record, and the total is 3.
QList<TotpRecord> importLiveCandidates()
{
    return {importLiveCandidate(u"GitHub"_s, u"octocat"_s, u"JBSWY3DPEHPK3PXP"_s),
            importLiveCandidate(u"Netflix"_s, u"family"_s, QString()).copyWith({.password = u"s3cret-pass"_s}),
            importLiveCandidate(u"Discord"_s, u"gamer"_s, u"MFZWIZLTOQ======"_s)};
}

// Used both to open the preview and to build the expected line, so the two cannot drift apart. At
// namespace scope the lambdas of the table can use it without a capture.
const QList<ImportSkip> kImportLiveSkipped{ImportSkip{ImportSkipReason::hotp, 2}};

// One dialog under test. The expected texts are functions of a localisation rather than strings,
// so the same row is checked first in Chinese and then in English.
struct ImportLiveCase
{
    // Printed in the trace of a failure, to tell which dialog of the loop it belongs to.
    const char *name;
    // Opens the dialog over the window; it stays open until the test closes it.
    std::function<void(QWidget *window)> open;
    // The object name of the dialog's own widget.
    QString root;
    // Puts the dialog in a state whose texts are derived (an error, a count).
    std::function<void(QWidget *root)> act;
    // Named widgets and the row each must show.
    QList<std::pair<QString, ImportLiveText>> texts;
};

// Returns void because the ASSERT macros leave the function they stand in with a plain return. A
// failure here therefore ends this helper, while the caller carries on.
void importLiveClick(QWidget *root, const QString &name)
{
    auto *button = root->findChild<QAbstractButton *>(name);
    ASSERT_TRUE(button) << name.toStdString();
    // A click without a position goes to the middle of the widget, so the button needs a size from
    // the layout first.
    ASSERT_EVENTUALLY(!button->rect().isEmpty());
    QTest::mouseClick(button, Qt::LeftButton);
}

// An empty braces entry in the place of the act leaves that function unset, and the test then
// checks the dialog as it opened. Object names such as "dialog_title" recur between dialogs, so
// rows are looked up below the dialog's root and not below the window.
QList<ImportLiveCase> importLiveCases()
{
    return {
        {"the CSV warning",
         [](QWidget *window) { startDetached(CsvExportWarningDialog::show(window), "test CSV warning"); },
         u"csv_export_warning_dialog"_s,
         {},
         {{u"dialog_title"_s, [](const AppLocalizations &t) { return t.warning(); }},
          {u"csv_export_warning_body"_s, [](const AppLocalizations &t) { return t.csvExportWarning(); }},
          {u"btn_csv_export_warning_cancel"_s, [](const AppLocalizations &t) { return buttonLabel(t.cancel()); }},
          {u"btn_csv_export_warning_confirm"_s,
           [](const AppLocalizations &t) { return buttonLabel(t.iKnowRiskContinueExport()); }}}},
        {"the export format sheet",
         [](QWidget *window) { startDetached(ExportFormatSheet::show(window), "test format sheet"); },
         u"export_format_sheet"_s,
         {},
         {{u"dialog_title"_s, [](const AppLocalizations &t) { return t.chooseExportFormat(); }},
          {u"btn_export_format_encrypted"_s, [](const AppLocalizations &t) { return t.aesBackupRecommended(); }},
          {u"btn_export_format_csv"_s, [](const AppLocalizations &t) { return t.exportPlaintextCsv(); }}}},
        {"the export dialog with a refused password",
         [](QWidget *window) { startDetached(ExportPasswordDialog::show(window), "test export dialog"); },
         u"export_password_dialog"_s,
         [](QWidget *root) {
             // Chooses password mode before filling in its two fields.
             importLiveClick(root, u"btn_export_mode_password"_s);
             // Three characters are below the minimum of six, and the second field differs from
             // the first, so a single confirm raises both errors that the rows expect.
             root->findChild<QLineEdit *>(u"field_export_password"_s)->setText(u"abc"_s);
             root->findChild<QLineEdit *>(u"field_export_password_confirm"_s)->setText(u"abd"_s);
             // The refusal is what keeps the dialog open; the language and the theme are switched
             // while both errors show.
             importLiveClick(root, u"btn_export_backup_confirm"_s);
         },
         {{u"dialog_title"_s, [](const AppLocalizations &t) { return t.exportBackupSettings(); }},
          {u"btn_export_mode_device"_s, [](const AppLocalizations &t) { return t.deviceBoundBackupTitle(); }},
          {u"btn_export_mode_password"_s, [](const AppLocalizations &t) { return t.crossDeviceBackup(); }},
          {u"field_export_password"_s, [](const AppLocalizations &t) { return t.passwordMinLengthHint(); }},
          {u"field_export_password_error"_s, [](const AppLocalizations &t) { return t.passwordMinLength6(); }},
          {u"field_export_password_confirm_error"_s,
           [](const AppLocalizations &t) { return t.passwordsDoNotMatchError(); }},
          {u"btn_export_backup_confirm"_s, [](const AppLocalizations &t) { return buttonLabel(t.confirmExport()); }}}},
        {"the import dialog with an empty password",
         [](QWidget *window) { startDetached(ImportPasswordDialog::show(window), "test import dialog"); },
         u"import_password_dialog"_s,
         [](QWidget *root) { importLiveClick(root, u"btn_import_backup_confirm"_s); },
         {{u"dialog_title"_s, [](const AppLocalizations &t) { return t.importTotpBackup(); }},
          {u"btn_import_backup_merge"_s, [](const AppLocalizations &t) { return t.mergeImportTitle(); }},
          {u"btn_import_backup_overwrite"_s, [](const AppLocalizations &t) { return t.overwriteAllTitle(); }},
          {u"field_import_password"_s, [](const AppLocalizations &t) { return t.enterPasswordSetOnExport(); }},
          {u"field_import_password_error"_s, [](const AppLocalizations &t) { return t.pleaseEnterDecryptPassword(); }},
          {u"btn_import_backup_confirm"_s, [](const AppLocalizations &t) { return buttonLabel(t.confirmDecrypt()); }}}},
        {"the device-bound import dialog",
         [](QWidget *window) {
             // The file name and the count return in the expected notice, so the dialog must put
             // the same arguments into the new language's text and not just swap a fixed string.
             startDetached(DeviceBoundImportConfirmDialog::show(window, u"backup.txt"_s, 12), "test device import");
         },
         u"device_bound_import_dialog"_s,
         {},
         {{u"dialog_title"_s, [](const AppLocalizations &t) { return t.deviceBoundVerified(); }},
          {u"dialog_subtitle"_s, [](const AppLocalizations &t) { return t.keylessAuthSuccess(); }},
          {u"device_bound_import_notice"_s,
           [](const AppLocalizations &t) { return t.deviceBoundDecryptedNotice(u"backup.txt"_s, 12); }},
          {u"btn_device_import_confirm"_s, [](const AppLocalizations &t) { return buttonLabel(t.confirmImport()); }}}},
        {"the rescue prompt",
         [](QWidget *window) {
             // Placed on the overlay directly, without a task that waits for an answer. The
             // overlay host is the widget's parent, and the width limit comes from the dialog's
             // own constant.
             OverlayOptions options;
             options.maxWidth = RescueBackupPromptDialog::kMaxWidth;
             Overlay::open(window, new RescueBackupPromptDialog(OverlayLayer::hostFor(window)), options);
         },
         u"rescue_backup_prompt_dialog"_s,
         {},
         {{u"dialog_title"_s, [](const AppLocalizations &t) { return t.foundLocalVault(); }},
          {u"rescue_backup_prompt_body"_s, [](const AppLocalizations &t) { return t.restoreOldDataDesc(); }},
          {u"btn_rescue_prompt_restore"_s,
           [](const AppLocalizations &t) { return buttonLabel(t.oneKeyRestoreOldData()); }}}},
        {"the migration source sheet",
         [](QWidget *window) {
             // The same direct way onto the overlay, here with a view made by a factory function.
             OverlayOptions options;
             options.maxWidth = ThirdPartyMigrationSheet::kMaxWidth;
             Overlay::open(window, ThirdPartyMigrationSheet::createSourceView(OverlayLayer::hostFor(window)), options);
         },
         u"migration_source_sheet"_s,
         {},
         {{u"migration_source_title"_s, [](const AppLocalizations &t) { return t.chooseMigrationSource(); }},
          {u"btn_migration_google_qr"_s, [](const AppLocalizations &t) { return t.importFromGoogle(); }},
          {u"btn_migration_guide"_s, [](const AppLocalizations &t) { return t.migrationGuide(); }}}},
        {"the migration guide",
         [](QWidget *window) { startDetached(MigrationGuideDialog::show(window), "test guide"); },
         u"migration_guide"_s,
         {},
         {{u"migration_guide_title"_s, [](const AppLocalizations &t) { return t.migrationGuideTitle(); }},
          {u"btn_migration_guide_close"_s, [](const AppLocalizations &t) { return t.close(); }}}},
        {"the batch preview after a change of selection",
         [](QWidget *window) {
             // Three candidates plus a group of two skipped entries: the source line counts only
             // the 3, and the skipped ones have a line of their own.
             startDetached(
                 BatchImportPreviewSheet::show(window, {}, importLiveCandidates(), u"Aegis"_s, kImportLiveSkipped),
                 "test preview");
         },
         u"batch_import_preview"_s,
         [](QWidget *root) {
             // Narrows the view to the one login, so the next click acts on that record alone.
             importLiveClick(root, u"chip_import_filter_password"_s);
             // Everything starts selected, so this click deselects the login: 3 - 1 = 2. That is
             // why the rows expect 2 of 3 selected, a confirm button for 2, and a toggle that
             // offers to select all again.
             importLiveClick(root, u"btn_import_select_all"_s);
         },
         {{u"batch_import_title"_s, [](const AppLocalizations &t) { return t.batchImportTitle(); }},
          {u"batch_import_source"_s, [](const AppLocalizations &t) { return t.batchImportSource(u"Aegis"_s, 3); }},
          {u"batch_import_skipped"_s,
           [](const AppLocalizations &t) { return importSkippedText(kImportLiveSkipped, t); }},
          {u"batch_import_selected_count"_s, [](const AppLocalizations &t) { return t.selectedItemsCount(2, 3); }},
          {u"btn_import_select_all"_s, [](const AppLocalizations &t) { return buttonLabel(t.selectAll()); }},
          {u"btn_import_strategy_overwrite"_s, [](const AppLocalizations &t) { return t.overwriteRestore(); }},
          {u"btn_import_confirm"_s, [](const AppLocalizations &t) { return buttonLabel(t.confirmImportCount(2)); }}}},
    };
}

// Gives each test a shown window in Chinese on the light theme, the state from which the switches
// start.
class ImportBackupLiveSwitchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The theme belongs to the whole application, not to the window, so a test cannot rely on
        // what an earlier one left behind.
        AppTheme::apply(qApp, AppThemeMode::light);
        window.resize(960, 680);
        // Installed before the window shows and before a dialog opens, so a dialog finds the
        // Chinese texts from its first moment.
        AppLocalizationsDelegate::install(&window, kImportLiveZh);
        window.show();
        QApplication::setActiveWindow(&window);
        // The tests wait for visible widgets and click on them, which needs a window that is
        // really on screen. A fatal failure in SetUp makes GoogleTest skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override
    {
        // Both tests end in the dark theme; this puts the application back for whatever runs next.
        AppTheme::apply(qApp, AppThemeMode::light);
        // Widgets released with deleteLater are destroyed only when their event is delivered. The
        // null receiver delivers it for all objects, now, while the window still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A member, so it outlives TearDown and is destroyed with the fixture.
    QWidget window;
};

} // namespace

// Runs each dialog through the same steps: open in Chinese on light, bring it into its state,
// check the rows, switch the language, check again, switch the theme, close. The dialog is never
// reopened in between, so a text or colour fixed at construction shows up as a failure.
TEST_F(ImportBackupLiveSwitchTest, EveryDialogFollowsTheLanguageAndTheThemeWhileOpen)
{
    // Independent of the window, so the expected texts do not change when its language is
    // switched.
    const AppLocalizations zh(kImportLiveZh);
    const AppLocalizations en(kImportLiveEn);
    for (const ImportLiveCase &c : importLiveCases()) {
        SCOPED_TRACE(c.name);
        // The previous case ended in English and dark, so both are set back before the next dialog
        // opens.
        AppLocalizationsDelegate::install(&window, kImportLiveZh);
        liveswitch::switchTheme(false);
        c.open(&window);
        // Turns null by itself when the dialog is destroyed, which the last step of the loop waits
        // for.
        QPointer<QWidget> root;
        // The dialog may not be there as soon as the opener returns, so the lookup is repeated
        // until it is found, visible and laid out. Clicks and text checks need all three.
        ASSERT_EVENTUALLY((root = window.findChild<QWidget *>(c.root)) && root->isVisible() && !root->rect().isEmpty());
        if (c.act) c.act(root);
        // This first pass proves that the dialog did start in Chinese and that the act produced
        // its errors or counts. Without it, a dialog that was in English all along would pass.
        for (const auto &[name, text] : c.texts) {
            auto *widget = root->findChild<QWidget *>(name);
            ASSERT_TRUE(widget) << name.toStdString();
            EXPECT_EQ(importLiveTextOf(widget), text(zh)) << name.toStdString();
        }

        // From here on nothing is clicked or typed again: derived texts such as an error or a
        // count have to be rebuilt from the state the dialog holds.
        liveswitch::switchLanguage(&window, kImportLiveEn);
        for (const auto &[name, text] : c.texts)
            EXPECT_EQ(importLiveTextOf(root->findChild<QWidget *>(name)), text(en)) << name.toStdString();
        // The rows name only some of the widgets; this scan from the root is meant for the others.
        const QStringList chinese = liveswitch::chineseTexts(root);
        EXPECT_TRUE(chinese.isEmpty()) << chinese.join(u" | "_s).toStdString();

        // The theme changes after the language, so style sheets written anew during the language
        // switch are put to the test as well.
        liveswitch::switchTheme(true);
        const QStringList stale = liveswitch::staleColours(root, true);
        EXPECT_TRUE(stale.isEmpty()) << stale.join(u" | "_s).toStdString();

        // Closing and destruction can be apart in time. Waiting for the pointer to clear keeps the
        // old dialog out of the next round and shows that the closed one is not kept alive.
        Overlay::close(root);
        ASSERT_EVENTUALLY(!root);
    }
}

// The fields and the option rows take the theme's colours of the moment.
TEST_F(ImportBackupLiveSwitchTest, OptionRowsTakeTheNewThemesColours)
{
    // Opened on the light theme from SetUp, so the first step of the loop below is a real change.
    startDetached(ExportFormatSheet::show(&window), "test format sheet");
    QPointer<QPushButton> row;
    ASSERT_EVENTUALLY((row = window.findChild<QPushButton *>(u"btn_export_format_csv"_s)) && row->isVisible());
    // Going back and forth catches a row that follows only the first switch, or that keeps the old
    // colours beside the new ones only on one of the two ways.
    for (const bool dark : {true, false, true}) {
        SCOPED_TRACE(dark ? "to dark" : "to light");
        liveswitch::switchTheme(dark);
        // Taken from the theme for the requested brightness and not read from the row, so a row
        // that stayed behind cannot agree with itself.
        const AppColors colours = AppTheme::colors(dark);
        EXPECT_TRUE(row->styleSheet().contains(colours.surfaceVariant.name())) << row->styleSheet().toStdString();
        EXPECT_TRUE(row->styleSheet().contains(colours.outline.name())) << row->styleSheet().toStdString();
    }
    // Gets the row and not the dialog. The row is a child widget, so its pointer clears once the
    // sheet that holds it has been destroyed.
    Overlay::close(row);
    ASSERT_EVENTUALLY(!row);
}
