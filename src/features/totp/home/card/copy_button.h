#pragma once

#include <QAbstractButton>

class QTimer;

// The merged copy button at the right end of a field box: a copy icon and
// "Copy", or for 1.8 s after a copy a check mark and "Copied" in green.
class CopyButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kCopiedMs = 1800;

    explicit CopyButton(const QString &objectName, QWidget *parent = nullptr);

    // Shows "Copied" for kCopiedMs from now (a second copy restarts the time).
    void markCopied();
    // Drops the mark at once.
    void clearCopied();
    bool isCopied() const { return m_copied; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QTimer *m_timer;
    bool m_copied = false;
    bool m_hovered = false;
};
