#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

// One option of a choice between two or three (merge or overwrite, device-bound
// or password backup): a title over a subtitle in a rounded box, with a radio
// mark; the chosen one is tinted in its own colour. Checkable and
// auto-exclusive, so siblings behave as a radio group; Space or Enter choose.
class ChoiceCard : public QAbstractButton
{
    Q_OBJECT
public:
    ChoiceCard(const QString &objectName, QColor tint, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &subtitle);
    const QString &title() const { return m_title; }
    const QString &subtitle() const { return m_subtitle; }
    // The title is drawn in the tint even when not chosen (the red overwrite).
    void setTitleTinted(bool tinted);
    // The radio mark at the start, or none (options laid side by side).
    void setShowsRadio(bool shows);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QRect textRect(const QRect &box) const;

    QString m_title;
    QString m_subtitle;
    QColor m_tint;
    bool m_titleTinted = false;
    bool m_showsRadio = true;
};
