#pragma once

#include "core/models/totp_record.h"
#include "core/services/app/service_timer.h"
#include "features/totp/fullscreen/fullscreen_code_model.h"

#include <QColor>
#include <QDateTime>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AppLifecycle;
class CodeCountdownDashboard;
class CodeDigitsView;
class QLabel;
class QPushButton;
class TotpClockTicker;

// What the fullscreen view asks of its surroundings.
struct TotpFullscreenDependencies
{
    std::function<QDateTime()> clock;  // default: the current local time
    TimerFactory timers;               // default: QTimer
    AppLifecycle *lifecycle = nullptr; // default: the process's adapter
    // Copies a code as a secret. Default: ClipboardGuardService.
    std::function<QCoro::Task<>(QString code)> copySensitive;
};

// One record's live code in large per-digit boxes with a countdown and a copy
// button (code mode), or its otpauth link as a QR code for another
// authenticator (QR mode). The mode is fixed when it opens. Code mode never
// shows the QR: the secret's code appears only when the user asked for it.
class TotpFullscreenDialog : public QWidget
{
    Q_OBJECT
public:
    using Dependencies = TotpFullscreenDependencies;

    static constexpr QRgb kAlertRed = 0xFFEF4444;
    static constexpr QRgb kCopiedGreen = 0xFF10B981;
    static constexpr int kCopiedMs = 2000;
    // The copy button's colour change and its icon's cross-fade.
    static constexpr int kCopyColourMs = 250;
    static constexpr int kCopyIconMs = 200;

    // `landscape`: the window is wider than high (a wider card).
    TotpFullscreenDialog(TotpRecord record, bool initialQrMode, bool landscape, Dependencies dependencies = {},
                         QWidget *parent = nullptr);
    ~TotpFullscreenDialog() override;

    // Opens the dialog over the window of `context`; completes when it closes.
    static QCoro::Task<> show(QWidget *context, TotpRecord record, bool initialQrMode = false,
                              Dependencies dependencies = {});

    bool isQrMode() const { return m_isQrMode; }
    bool justCopied() const { return m_justCopied; }
    TotpClockTicker &ticker() const { return *m_ticker; }
    // The code shown now.
    QString currentCode() const;
    CodeCountdown countdown() const;
    // The primary colour above 5 s, red at 5 s and below.
    QColor alertColour() const;

    // Copies `overrideCode`, else the code at the ticker's time, and shows the
    // copied state for 2 s (also when the copy failed).
    void copyCode(std::optional<QString> overrideCode = std::nullopt);

    // As tall as the content, so that the overlay scrolls only what does not fit.
    QSize sizeHint() const override;

signals:
    void copiedChanged(bool copied);

private:
    QWidget *buildHeader();
    QWidget *buildCodeSection();
    QWidget *buildQrBody();
    void refreshCode();
    void setJustCopied(bool copied);
    void showCopyLabel();
    void paintCopyButton(double mix);

    TotpRecord m_record;
    bool m_isQrMode;
    bool m_landscape;
    Dependencies m_dependencies;
    TotpClockTicker *m_ticker = nullptr;
    QWidget *m_content = nullptr;
    bool m_justCopied = false;
    std::unique_ptr<ServiceTimer> m_copyResetTimer;
    CodeDigitsView *m_digits = nullptr;
    CodeCountdownDashboard *m_dashboard = nullptr;
    QPushButton *m_copyButton = nullptr;
    // The copy button's way between its plain (0) and copied (1) look.
    class QVariantAnimation *m_copyButtonAnimation = nullptr;
    double m_copyButtonMix = 0;
};

// The QR entry point: the same dialog in QR mode.
class TotpQrDialog
{
public:
    TotpQrDialog() = delete;
    static QCoro::Task<> show(QWidget *context, TotpRecord record);
};

// The digit boxes: the code split in two halves with a short bar between,
// scaled down (never up) to the width it gets; tapping copies.
class CodeDigitsView : public QWidget
{
    Q_OBJECT
public:
    explicit CodeDigitsView(QWidget *parent = nullptr);

    void setCode(const QString &code);
    void setCopied(bool copied);
    const CodeDigitLayout &digitLayout() const { return m_layout; }
    // The colour of boxes, characters and bar now (green while copied).
    QColor digitColour() const;
    // Width of the unscaled row of boxes.
    int naturalWidth() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    double scaleFor(int width) const;

    CodeDigitLayout m_layout;
    double m_copiedMix = 0; // 0 normal, 1 green; animated over 200 ms
    class QVariantAnimation *m_animation = nullptr;
};
