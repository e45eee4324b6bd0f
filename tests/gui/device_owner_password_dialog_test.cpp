/*
 * Drives a modal password prompt through its widgets, first built directly and then through the
 * static ask(), which yields a task. Each ask() has its dialog on screen before the task is
 * awaited, so the cases find the window among the application's top-level widgets, type and click
 * in it, and only then run the task to its end to read the answer. Confirming gives the typed
 * bytes; Cancel and Escape give no value.
 */
#include "widgets/device_owner_password_dialog.h"

#include "support/async.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

DeviceOwnerPrompt englishPrompt()
{
    DeviceOwnerPrompt prompt;
    prompt.localizedReason = QStringLiteral("Please verify identity to unlock vault");
    prompt.title = QStringLiteral("Unlock Vault");
    prompt.cancelButton = QStringLiteral("Cancel");
    prompt.fallbackButton = QStringLiteral("Enter Password");
    prompt.confirmButton = QStringLiteral("OK");
    return prompt;
}

// An answered dialog may still be listed while hidden, so only a visible one counts. With none the
// result is null, and the callers stop at their ASSERT_NE.
DeviceOwnerPasswordDialog *openDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<DeviceOwnerPasswordDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

TEST(DeviceOwnerPasswordDialog, ShowsThePromptTextsAndHidesTheInput)
{
    DeviceOwnerPasswordDialog dialog(englishPrompt());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Unlock Vault"));
    EXPECT_EQ(dialog.passwordField()->placeholderText(), QStringLiteral("Enter Password"));
    EXPECT_EQ(dialog.passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dialog.confirmButton()->text(), QStringLiteral("OK"));
    EXPECT_FALSE(dialog.confirmButton()->isEnabled());
    dialog.passwordField()->insert(QStringLiteral("pässwörd"));
    EXPECT_TRUE(dialog.confirmButton()->isEnabled());

    const QByteArray taken = dialog.takePassword();
    // Eight characters become ten bytes, since ä and ö take two each in UTF-8.
    EXPECT_EQ(taken, QStringLiteral("pässwörd").toUtf8());
    EXPECT_TRUE(dialog.passwordField()->text().isEmpty());
}

TEST(DeviceOwnerPasswordDialog, AskAnswersThePasswordOrNoneOnCancel)
{
    auto accepted = DeviceOwnerPasswordDialog::ask(englishPrompt());
    DeviceOwnerPasswordDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());
    QTest::keyClicks(dialog->passwordField(), QStringLiteral("hunter2"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(runSync(std::move(accepted)), std::optional<QByteArray>(QByteArray("hunter2")));

    auto cancelled = DeviceOwnerPasswordDialog::ask(englishPrompt());
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->passwordField(), QStringLiteral("typed then cancelled"));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // Text was typed before Cancel, so this also shows that it doesn't reach the caller.
    EXPECT_EQ(runSync(std::move(cancelled)), std::nullopt);

    auto escaped = DeviceOwnerPasswordDialog::ask(englishPrompt());
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(runSync(std::move(escaped)), std::nullopt);
}

TEST(DeviceOwnerPasswordDialog, EnterWithAnEmptyFieldDoesNotSubmit)
{
    auto answer = DeviceOwnerPasswordDialog::ask(englishPrompt());
    DeviceOwnerPasswordDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog->passwordField(), Qt::Key_Return);
    // The task stays pending after the refused Return, and the x typed next becomes its answer.
    EXPECT_TRUE(dialog->isVisible());
    QTest::keyClicks(dialog->passwordField(), QStringLiteral("x"));
    QTest::keyClick(dialog->passwordField(), Qt::Key_Return);
    EXPECT_EQ(runSync(std::move(answer)), std::optional<QByteArray>(QByteArray("x")));
}

} // namespace
