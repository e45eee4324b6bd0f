#pragma once

#include <QFrame>
#include <QWidget>

#include <functional>

class AppLocalizations;
class QLabel;
class QPushButton;

// A one-line tinted pill in the accent colour: a small drawn glyph, then a
// text. Drawn rather than an emoji, which the app's fonts lack.
class IconPill : public QFrame
{
    Q_OBJECT
public:
    enum class Glyph { lock, shield };
    using TextOf = std::function<QString(const AppLocalizations &)>;
    IconPill(Glyph glyph, const QString &text, QWidget *parent = nullptr);
    // A text of the tables, read again when the language changes.
    IconPill(Glyph glyph, TextOf text, QWidget *parent = nullptr);
    QLabel *label() const { return m_label; }

private:
    QLabel *m_label;
};

// The notice under the app bar while nobody is signed in: a local, offline
// vault, with the sign-in button.
class OfflineBanner : public QFrame
{
    Q_OBJECT
public:
    explicit OfflineBanner(QWidget *parent = nullptr);
    QPushButton *signInButton() const { return m_signIn; }

signals:
    void signInRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *m_signIn;
};

// The pill that reports local changes waiting for the server (or offline
// state) and retries on a click.
class PendingSyncBanner : public QWidget
{
    Q_OBJECT
public:
    explicit PendingSyncBanner(QWidget *parent = nullptr);
    // `text` is already in the session's language.
    void setText(const QString &text);
    QString text() const;

signals:
    void retryRequested();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_label;
};

// The notice while changes made on this device are sealed under the master
// password the vault had before it was changed on another device: how many,
// what is at stake, and the button that asks for that password.
class PreviousPasswordBanner : public QFrame
{
    Q_OBJECT
public:
    explicit PreviousPasswordBanner(QWidget *parent = nullptr);
    void setCount(int count);
    int count() const { return m_count; }
    QPushButton *actionButton() const { return m_action; }

signals:
    void passwordRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTexts();

    int m_count = 0;
    QLabel *m_title;
    QLabel *m_body;
    QPushButton *m_action;
};

// What replaces the list while the end-to-end encrypted vault is locked.
class LockedVaultView : public QWidget
{
    Q_OBJECT
public:
    explicit LockedVaultView(QWidget *parent = nullptr);

signals:
    void unlockRequested(bool recoveryMode);
    void logoutRequested();
};

// The centred "no match" view with its Clear Search button.
class NoMatchView : public QWidget
{
    Q_OBJECT
public:
    explicit NoMatchView(QWidget *parent = nullptr);
    void setQuery(const QString &query);
    QString queryLine() const;

signals:
    void clearSearchRequested();

private:
    QLabel *m_query;
    QString m_queryText;
};
