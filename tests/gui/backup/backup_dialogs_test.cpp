/*
 * Checks the backup password rules as plain functions, then drives the export, import and
 * device-bound confirmation dialogs through mouse, key and field input. Each dialog test follows
 * one path: show() opens the dialog over the fixture's window and returns a pending task, the test
 * acts on child widgets found by object name, and runSync() collects the config the dialog ends
 * with. An accepted dialog gives a config, a dismissed one an empty optional. The inputs have to
 * come before runSync(), because the task ends only once the dialog is answered.
 */
#include "core/localization/app_localizations_delegate.h"
#include "features/backup/backup_password_rules.h"
#include "features/backup/device_bound_import_confirm_dialog.h"
#include "features/backup/export_password_dialog.h"
#include "features/backup/import_password_dialog.h"
#include "widgets/overlay/overlay_layer.h"

#include "support/async.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Expected texts come from the same English locale that SetUp installs on the window, so the tests
// compare against the app's own strings and survive a change of wording.
const AppLocalizations kEnglishTexts{QLocale(QLocale::English)};

TEST(BackupPasswordRules, ExportAndImportChecks)
{
    // The two rules are judged apart. "12345" twice fails only the length check, and an empty pair
    // still counts as matching. "123456" against "123456 " fails only the confirmation, so neither
    // side is trimmed before comparing.
    const struct
    {
        QString password;
        QString confirmation;
        bool passwordOk;
        bool confirmationOk;
    } rows[] = {
        {u"12345"_s, u"12345"_s, false, true},
        {u"123456"_s, u"123456"_s, true, true},
        {u"123456"_s, u"123456 "_s, true, false},
        {u"      "_s, u"      "_s, true, true}, // counted as typed, not trimmed
        {u""_s, u""_s, false, true},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(!BackupPasswordRules::exportPasswordError(row.password, kEnglishTexts).has_value(), row.passwordOk)
            << row.password.toStdString();
        EXPECT_EQ(
            !BackupPasswordRules::exportConfirmationError(row.password, row.confirmation, kEnglishTexts).has_value(),
            row.confirmationOk);
    }
    // The table only shows that an error exists; these lines pin which one. Import asks for
    // nothing but a non-empty password, so a single space passes where export would refuse it as
    // too short.
    EXPECT_EQ(BackupPasswordRules::exportPasswordError(u"12345"_s, kEnglishTexts), kEnglishTexts.passwordMinLength6());
    EXPECT_EQ(BackupPasswordRules::importPasswordError(u""_s, kEnglishTexts),
              kEnglishTexts.pleaseEnterDecryptPassword());
    EXPECT_FALSE(BackupPasswordRules::importPasswordError(u" "_s, kEnglishTexts).has_value());
}

class BackupDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(960, 680);
        AppLocalizationsDelegate::install(&window, QLocale(QLocale::English));
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Dialogs closed with deleteLater() linger until their deferred delete is delivered.
    // Delivering it here removes them while the window, a member of the fixture, is still alive.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // A missing widget is recorded with its name, but the null is still returned. Callers that use
    // the result directly depend on the name being right and the dialog being open already.
    template <typename T = QPushButton> T *find(const QString &name) const
    {
        T *found = window.findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    void type(const QString &field, const QString &text) { find<QLineEdit>(field)->setText(text); }
    void click(const QString &name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }

    QWidget window;
};

TEST_F(BackupDialogTest, DeviceBoundExportIgnoresTypedPasswords)
{
    // QCoro tasks start running at once, so the dialog's widgets can be used as soon as show()
    // returns, without waiting for the task.
    auto task = ExportPasswordDialog::show(&window);
    click(u"btn_export_mode_password"_s);
    EXPECT_EQ(find(u"btn_export_backup_confirm"_s)->text(), kEnglishTexts.confirmExport());
    // "abc" is under the six-character minimum and would be refused in password mode. The later
    // confirm succeeds only if device mode skips that check and drops the typed text from the
    // result.
    type(u"field_export_password"_s, u"abc"_s);
    click(u"btn_export_mode_device"_s);
    EXPECT_FALSE(find<QLineEdit>(u"field_export_password"_s)->isVisible());
    EXPECT_EQ(find(u"btn_export_backup_confirm"_s)->text(), kEnglishTexts.exportBackupNow());
    click(u"btn_export_backup_confirm"_s);
    const std::optional<ExportConfig> config = runSync(std::move(task));
    ASSERT_TRUE(config.has_value());
    EXPECT_TRUE(config->isDeviceBound);
    EXPECT_FALSE(config->password.has_value());
}

TEST_F(BackupDialogTest, PasswordExportValidatesOnSubmit)
{
    auto task = ExportPasswordDialog::show(&window);
    click(u"btn_export_mode_password"_s);
    // Switching modes keeps what was typed.
    type(u"field_export_password"_s, u"12345"_s);
    click(u"btn_export_mode_device"_s);
    click(u"btn_export_mode_password"_s);
    EXPECT_EQ(find<QLineEdit>(u"field_export_password"_s)->text(), u"12345"_s);
    type(u"field_export_password_confirm"_s, u"12345"_s);
    click(u"btn_export_backup_confirm"_s);
    EXPECT_EQ(find<QLabel>(u"field_export_password_error"_s)->text(), kEnglishTexts.passwordMinLength6());
    // A refused submit must leave the dialog open, since the rest of the test corrects the same
    // fields and the same task is still pending.
    EXPECT_NE(window.findChild<ExportPasswordDialog *>(), nullptr);

    type(u"field_export_password"_s, u"123456"_s);
    type(u"field_export_password_confirm"_s, u"123456 "_s);
    click(u"btn_export_backup_confirm"_s);
    EXPECT_EQ(find<QLabel>(u"field_export_password_confirm_error"_s)->text(), kEnglishTexts.passwordsDoNotMatchError());
    // The second submit fails for another reason, so the length error from the first one must be
    // gone and only the confirmation error shown.
    EXPECT_TRUE(find<QLabel>(u"field_export_password_error"_s)->isHidden());

    // The eye shows the text; the result is the text as typed.
    click(u"field_export_password_eye"_s);
    EXPECT_EQ(find<QLineEdit>(u"field_export_password"_s)->echoMode(), QLineEdit::Normal);
    type(u"field_export_password_confirm"_s, u"123456"_s);
    click(u"btn_export_backup_confirm"_s);
    const std::optional<ExportConfig> config = runSync(std::move(task));
    ASSERT_TRUE(config.has_value());
    EXPECT_FALSE(config->isDeviceBound);
    EXPECT_EQ(config->password, u"123456"_s);
}

TEST_F(BackupDialogTest, ImportDialogChecksOnlyEmptiness)
{
    auto task = ImportPasswordDialog::show(&window);
    click(u"btn_import_backup_confirm"_s);
    EXPECT_EQ(find<QLabel>(u"field_import_password_error"_s)->text(), kEnglishTexts.pleaseEnterDecryptPassword());
    type(u"field_import_password"_s, u" "_s);
    // Choosing overwrite is what turns merge off in the result; the device-bound test below gets
    // merge as true without choosing anything.
    click(u"btn_import_backup_overwrite"_s);
    click(u"btn_import_backup_confirm"_s);
    const std::optional<ImportConfig> config = runSync(std::move(task));
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->password, u" "_s);
    EXPECT_FALSE(config->merge);
}

TEST_F(BackupDialogTest, DeviceBoundConfirmationGivesAnEmptyPassword)
{
    auto task = DeviceBoundImportConfirmDialog::show(&window, u"totp_device_secure_1.txt"_s, 12);
    EXPECT_EQ(find<QLabel>(u"device_bound_import_notice"_s)->text(),
              kEnglishTexts.deviceBoundDecryptedNotice(u"totp_device_secure_1.txt"_s, 12));
    EXPECT_FALSE(find<QLabel>(u"device_bound_import_notice"_s)->text().contains(u"hardware"_s));
    click(u"btn_device_import_confirm"_s);
    const std::optional<ImportConfig> config = runSync(std::move(task));
    ASSERT_TRUE(config.has_value());
    // QString compares null and empty as equal, so this holds for either form of an empty
    // password.
    EXPECT_EQ(config->password, QString());
    EXPECT_TRUE(config->merge);
}

TEST_F(BackupDialogTest, DismissingGivesNothing)
{
    {
        auto task = ExportPasswordDialog::show(&window);
        QTest::keyClick(window.findChild<ExportPasswordDialog *>(), Qt::Key_Escape);
        EXPECT_FALSE(runSync(std::move(task)).has_value());
    }
    {
        auto task = ImportPasswordDialog::show(&window);
        type(u"field_import_password"_s, u"secret"_s);
        // A click on the barrier, outside the panel.
        OverlayEntry *entry = OverlayEntry::topOf(OverlayLayer::hostFor(&window));
        ASSERT_NE(entry, nullptr);
        QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_FALSE(runSync(std::move(task)).has_value());
    }
    {
        auto task = DeviceBoundImportConfirmDialog::show(&window, u"f"_s, 1);
        click(u"btn_device_import_cancel"_s);
        EXPECT_FALSE(runSync(std::move(task)).has_value());
    }
}

} // namespace
