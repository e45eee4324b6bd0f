#include "widgets/device_owner_password_dialog.h"

#include "core/services/security/security_service.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <QCoroSignal>

#include <openssl/crypto.h>

DeviceOwnerPasswordDialog::DeviceOwnerPasswordDialog(const DeviceOwnerPrompt &prompt, QWidget *parent)
    : QDialog(parent), m_password(new QLineEdit(this)), m_confirm(new QPushButton(prompt.confirmButton, this)),
      m_cancel(new QPushButton(prompt.cancelButton, this))
{
    setWindowTitle(prompt.title);
    setModal(true);
    setMinimumWidth(360);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);

    auto *reason = new QLabel(prompt.localizedReason, this);
    reason->setWordWrap(true);
    layout->addWidget(reason);

    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(prompt.fallbackButton);
    m_password->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_password->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(m_password);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);

    m_confirm->setDefault(true);
    m_confirm->setEnabled(false);
    m_cancel->setAutoDefault(false);
    connect(m_password, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_confirm->setEnabled(!text.isEmpty()); });
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_password->setFocus();
}

DeviceOwnerPasswordDialog::~DeviceOwnerPasswordDialog()
{
    // The field's text must not outlive the dialog when nobody took it.
    m_password->setText(QString());
}

QByteArray DeviceOwnerPasswordDialog::takePassword()
{
    QString typed = m_password->text();
    // Setting a new text also drops the field's undo history of the old one;
    // afterwards `typed` is the only holder left and can be overwritten in place.
    m_password->setText(QString());
    QByteArray password = typed.toUtf8();
    if (!typed.isEmpty()) OPENSSL_cleanse(typed.data(), size_t(typed.size()) * sizeof(QChar));
    return password;
}

QCoro::Task<std::optional<QByteArray>> DeviceOwnerPasswordDialog::ask(DeviceOwnerPrompt prompt)
{
    // Without a parent the dialog cannot be taken away by a window closing
    // under it before it has answered.
    QPointer<QWidget> over = QApplication::activeWindow();
    auto *dialog = new DeviceOwnerPasswordDialog(prompt);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->adjustSize();
    if (over) {
        dialog->winId();
        if (QWindow *handle = dialog->windowHandle()) handle->setTransientParent(over->windowHandle());
        dialog->move(over->geometry().center() - dialog->rect().center());
    }
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    std::optional<QByteArray> password;
    if (result == QDialog::Accepted) password = dialog->takePassword();
    dialog->deleteLater();
    // The window under the prompt takes the keyboard back: left to the
    // desktop, Qt could count no window as active while keys arrived.
    if (over && over->isVisible()) over->activateWindow();
    co_return password;
}

PamAuthenticator::PasswordPrompter DeviceOwnerPasswordDialog::prompter()
{
    return [](DeviceOwnerPrompt prompt) { return ask(std::move(prompt)); };
}

void DeviceOwnerPasswordDialog::installAsOwnerCheck()
{
    SecurityService::instance().setAuthenticator(std::make_shared<PamAuthenticator>(prompter()));
}
