#pragma once

#include <QFrame>
#include <QWidget>

class QLabel;
class QPushButton;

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
};

// The empty vault's guide (the quick-action guide of the add flow opens from
// its buttons).
class EmptyVaultView : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyVaultView(QWidget *parent = nullptr);

signals:
    void addRequested();
    void importRequested();
};
