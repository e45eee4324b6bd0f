#pragma once

#include "core/models/totp_record.h"

#include <QFrame>

class QPushButton;
class RecordFieldsView;
class TotpClockTicker;

// The selected card of the one-pane layout: the card's header over the
// record's fields (folder, account, password, live code, website, passkeys,
// notes).
class ExpandedCard : public QFrame
{
    Q_OBJECT
public:
    ExpandedCard(TotpRecord record, TotpClockTicker &ticker, QWidget *parent = nullptr);

    void setRecord(TotpRecord record);
    // Space between the row's edges and the card's frame.
    void setInsets(const QMargins &insets);
    const TotpRecord &record() const { return m_record; }
    RecordFieldsView *fields() const { return m_fields; }

signals:
    void headerTapped();
    void moreRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    TotpRecord m_record;
    class QLabel *m_title;
    class QLabel *m_subtitle;
    class BrandTile *m_brand;
    QPushButton *m_more;
    QMargins m_insets;
    RecordFieldsView *m_fields;
};
