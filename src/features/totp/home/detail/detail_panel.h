#pragma once

#include "core/models/totp_record.h"

#include <QFrame>

class QLabel;
class QPushButton;
class RecordFieldsView;
class TotpClockTicker;

// The two-pane layout's full view of the selected record: a header with the
// brand, title, folder, pin and "More" buttons, then every field including
// the custom fields. Reports the buttons; changes nothing itself.
class DetailPanel : public QFrame
{
    Q_OBJECT
public:
    DetailPanel(TotpRecord record, TotpClockTicker &ticker, QWidget *parent = nullptr);

    // Another id resets what is revealed; the same id keeps it.
    void setRecord(TotpRecord record);
    const TotpRecord &record() const { return m_record; }
    RecordFieldsView *fields() const { return m_fields; }

signals:
    void toggleFavoriteRequested();
    void moreRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshHeader();

    TotpRecord m_record;
    class BrandTile *m_brand;
    QLabel *m_title;
    QLabel *m_folder;
    QPushButton *m_pin;
    QPushButton *m_more;
    RecordFieldsView *m_fields;
};

// What the detail pane shows when nothing is selected.
class DetailPlaceholder : public QFrame
{
    Q_OBJECT
public:
    explicit DetailPlaceholder(QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void relayout();
    QWidget *m_badge;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_tips;
    QWidget *m_tipsGap;
};

// A record's brand tile, resolved once per record.
class BrandTile : public QWidget
{
    Q_OBJECT
public:
    BrandTile(const TotpRecord &record, int size, QWidget *parent = nullptr);
    void setRecord(const TotpRecord &record);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TotpRecord m_record;
    int m_size;
};
