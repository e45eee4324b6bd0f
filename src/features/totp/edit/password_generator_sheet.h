#pragma once

#include "core/utils/password_generator.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QSlider;
class StrengthBar;

// The random password generator. In picker mode the confirm button hands the
// password back; stand-alone it copies the password through the clipboard
// guard and closes. Every opening starts from the defaults; nothing is stored.
class PasswordGeneratorSheet : public QWidget
{
    Q_OBJECT
public:
    PasswordGeneratorSheet(bool isPicker, QWidget *parent = nullptr,
                           PasswordGenerator::RandomBelow random = PasswordGenerator::secureRandomBelow);

    // The password when the user confirmed, none otherwise. Stand-alone, the
    // copy is made after the sheet closed and confirmed by a "Copied" toast
    // only when it reached the clipboard.
    static QCoro::Task<std::optional<QString>> show(QWidget *context, bool isPicker = false);

    const QString &password() const { return m_password; }
    const PasswordOptions &options() const { return m_options; }
    bool isCopied() const { return m_copied; }

    void setLength(int length);
    void toggle(PasswordCharSet set);
    void regenerate();
    // Copies through the clipboard guard; shows the check mark for 1.6 s only
    // when the copy reached the clipboard.
    void copy();

    // The whole content, so the sheet opens without scrolling where it fits.
    QSize sizeHint() const override;

private:
    static QCoro::Task<> copyTask(QPointer<PasswordGeneratorSheet> self, QString password);
    void refresh();
    void setCopied(bool copied);

    bool m_isPicker;
    PasswordGenerator::RandomBelow m_random;
    PasswordOptions m_options;
    QString m_password;
    bool m_copied = false;
    QWidget *m_body = nullptr;
    QLabel *m_passwordLabel;
    QPushButton *m_copyButton;
    StrengthBar *m_bar;
    QLabel *m_strengthPill;
    QLabel *m_lengthPill;
    QPushButton *m_minus;
    QPushButton *m_plus;
    QSlider *m_slider;
    QList<QAbstractButton *> m_setCards;
};
