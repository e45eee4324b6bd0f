#pragma once

#include <QSet>
#include <QStringList>
#include <QWidget>

class QLabel;

// The narrow letter index along the list's right edge: a press or drag over
// a letter jumps the list to its group (once per letter while held), a large
// bubble shows the letter under the pointer, and the group at the top of the
// list is highlighted.
class AlphabetIndexBar : public QWidget
{
    Q_OBJECT
public:
    explicit AlphabetIndexBar(QWidget *parent = nullptr);

    void setLetters(const QStringList &letters, const QSet<QString> &available);
    void setActiveLetter(const QString &letter);
    const QString &activeLetter() const { return m_active; }
    const QStringList &letters() const { return m_letters; }

    // Row height and label step for the current height (at most 18 a row; a
    // label every k rows when rows are below 14).
    double rowHeight() const;
    int labelStep() const;
    // The letter at a vertical position inside the bar, or empty.
    QString letterAt(double y) const;
    // The letters that get a label: when rows are too small for all, the
    // letters with records first, then others where room is left.
    QStringList labelledLetters() const;

    QSize sizeHint() const override { return {22, 200}; }

signals:
    void letterSelected(const QString &letter);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void interact(double y);
    void endInteraction();
    QRectF barRect() const;
    QList<bool> labelled() const;

    QStringList m_letters;
    QSet<QString> m_available;
    QString m_active;
    QString m_lastSelected;
    bool m_interacting = false;
    QLabel *m_bubble = nullptr;
};
