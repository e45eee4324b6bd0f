#pragma once

#include <QDateTime>
#include <QSize>
#include <QString>

class TotpRecord;

// The countdown of one code's period at a moment, as the fullscreen view
// shows it. Pure.
struct CodeCountdown
{
    int period = 30;        // the record's period; 30 when below 1
    qint64 periodMs = 0;    // period x 1000
    qint64 remainingMs = 0; // what is left of the current step, 1..periodMs
    double progress = 1;    // remainingMs / periodMs in 0..1, falling during the step
    int secondsLeft = 1;    // remainingMs rounded up to whole seconds, 1..period
    bool expiring = false;  // 5 seconds or fewer left: the red state

    static constexpr int kAlertSeconds = 5;

    static CodeCountdown at(int period, const QDateTime &now);
};

// How the code's characters are laid out in boxes. Pure.
struct CodeDigitLayout
{
    QString first;  // characters before the bar
    QString second; // characters after it
    QSize box;      // the size of each box
    int fontSize = 32;

    static constexpr int kBoxSpacing = 6;
    static constexpr double kBarWidth = 10;
    static constexpr double kBarHeight = 3.5;
    static constexpr int kBarMargin = 8;

    // An empty code shows as "------"; the code splits after half its length,
    // rounded up; box and font sizes step down for longer codes.
    static CodeDigitLayout of(const QString &code);
};

// The header's three tags: "SHA-1" and the like.
QString algorithmTagText(const TotpRecord &record);
