#pragma once

#include <QFrame>
#include <QPolygonF>

class CopyButton;
class QLabel;

// One 54-high field of a record: an icon tile, a label over the value, and
// (unless told otherwise) the merged copy button at its right end. A click on
// the box outside the copy button is reported as activated().
class FieldBox : public QFrame
{
    Q_OBJECT
public:
    enum class Glyph { folder, account, password, passwordShown, link, notes, text, hidden, hiddenShown, passkey };

    FieldBox(const QString &objectName, Glyph glyph, const QString &label, const QString &value,
             const QString &copyButtonName, QWidget *parent = nullptr);

    void setValue(const QString &value);
    QString value() const;
    void setGlyph(Glyph glyph);
    void setValueColour(const QColor &colour);
    QLabel *valueLabel() const { return m_value; }
    CopyButton *copyButton() const { return m_copy; }

signals:
    void activated();
    void longPressed();
    void copyRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph m_glyph;
    QLabel *m_label;
    QLabel *m_value;
    CopyButton *m_copy = nullptr;
    qint64 m_pressedAt = 0;
};

// Draws the small glyphs of the field boxes, menus and banners.
void paintHomeGlyph(class QPainter &p, FieldBox::Glyph glyph, const QRectF &box, const QColor &colour);

// A five-pointed star, point up, with its outer and inner radii: the pinned
// mark of the list, the detail panel's pin button and the menu's pin item.
QPolygonF homeStarPolygon(const QPointF &centre, double outer, double inner);
