#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

class QPainter;

// One card of the quick-action sheet and the empty-vault guide: an icon tile,
// a bold title with a description under it, and a chevron; the whole card is
// one button whose accessible name is "title, description".
class ActionCard : public QAbstractButton
{
    Q_OBJECT
public:
    using IconPainter = std::function<void(QPainter &, const QRectF &box, const QColor &colour)>;

    struct Style
    {
        QColor accent;
        QColor iconBackground; // invalid: the accent at 12 %
        bool highlightBorder = false;
    };

    ActionCard(const QString &objectName, IconPainter icon, Style style, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &description);
    // Colours that follow the theme are handed again when it changes.
    void setCardStyle(Style style);
    const QString &title() const { return m_title; }
    const QString &description() const { return m_description; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QFont titleFont() const;
    QFont descriptionFont() const;
    int textWidth(int width) const;

    IconPainter m_icon;
    Style m_style;
    QString m_title;
    QString m_description;
    bool m_hovered = false;
};
