#pragma once

#include "core/models/totp_record.h"
#include "core/utils/totp_period_code_cache.h"
#include "features/totp/home/logic/home_view_logic.h"

#include <QPointer>
#include <QWidget>

class CopyButton;
class QTimer;
class TotpClockTicker;

// The live code of one record with its countdown: masked until tapped, shown
// for 10 s, and a copy button. Only this strip follows the clock; the code is
// computed once per time step through its own period cache.
class CodeStrip : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString shownText READ shownText)
public:
    // card: a 28-point ring that stays orange, 54 high. panel: a 36-point
    // progress circle that turns red in the last 5 s, 64 high.
    enum class Variant { card, panel };
    static constexpr int kRevealMs = 10'000;

    CodeStrip(TotpRecord record, TotpClockTicker &ticker, Variant variant, QWidget *parent = nullptr);

    void setRecord(TotpRecord record);
    // The code of the last tick (dashes when it cannot be computed).
    const QString &code() const { return m_code; }
    const HomeViewLogic::CodeTiming &timing() const { return m_timing; }
    bool isRevealed() const { return m_revealed; }
    // The mask or the grouped code, as drawn; for a record whose codes the
    // app cannot show (TotpRecord::codeShownHere), the text that says so.
    QString shownText() const;
    // Why this record's code cannot be shown here; empty when it can.
    QString notShownReason() const;
    // True while the countdown is drawn red (the panel's last 5 s).
    bool isExpiring() const;

    void toggleReveal();
    // Masks at once and stops the reveal timer.
    void mask();
    CopyButton *copyButton() const { return m_copyButton; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {160, sizeHint().height()}; }

signals:
    // The copy button was pressed with the code of the current tick.
    void copyRequested(const QString &code);
    // The reveal flag changed by a tap (for the light haptic tap hosts give).
    void revealToggled(bool revealed);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onTick(const QDateTime &now);
    void applyShownHere();

    TotpRecord m_record;
    QPointer<TotpClockTicker> m_ticker;
    Variant m_variant;
    TotpPeriodCodeCache m_cache;
    HomeViewLogic::CodeTiming m_timing;
    QString m_code;
    bool m_revealed = false;
    QTimer *m_revealTimer;
    CopyButton *m_copyButton;
};
