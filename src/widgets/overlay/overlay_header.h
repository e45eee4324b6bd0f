#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// The head row of a dialog or sheet: a 28 px icon, the title over a muted
// subtitle (left out when empty), and a close button at the end that closes
// the overlay holding the row without a result. Margins are the caller's
// (setContentsMargins).
class OverlayHeader : public QWidget
{
    Q_OBJECT
public:
    OverlayHeader(const QIcon &icon, const QString &title, const QString &subtitle, const QString &closeObjectName,
                  QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    // Null when the row was built without a subtitle.
    QLabel *subtitleLabel() const { return m_subtitle; }
    QPushButton *closeButton() const { return m_close; }
    // A dialog that follows the theme draws its icon again.
    void setIcon(const QIcon &icon);

private:
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QPushButton *m_close = nullptr;
};
