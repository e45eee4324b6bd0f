#pragma once

#include "core/models/desktop_autofill_capabilities.h"

#include <QWidget>

#include <QCoroTask>

class QAbstractButton;
class QLabel;
class SessionController;

// The desktop quick-fill options (the settings page's provider tile opens
// them): the global hotkey switch, the opt-in auto-type switch and a button
// that opens the palette. Reads the capabilities and both preferences first;
// nothing opens when `parent` is gone by then. Returns at once.
void showQuickFillOptions(QWidget *parent, SessionController &controller);

// The options' content; show() opens it over the window of `context` and
// completes when it closed.
class QuickFillOptionsDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 420;

    static QCoro::Task<> show(QWidget *context, SessionController &controller);

    QuickFillOptionsDialog(DesktopAutofillCapabilities capabilities, bool hotkeyEnabled, bool autoTypeEnabled,
                           QWidget *parent = nullptr);

    QAbstractButton *hotkeySwitch() const { return m_hotkey; }
    QAbstractButton *autoTypeSwitch() const { return m_autoType; }

signals:
    // "Open Quick Fill" was pressed; the options close first.
    void openQuickFillRequested();
    // A switch finished storing its new value.
    void preferenceStored();

private:
    // A switch beside its heading over a caption; the labels' texts are the caller's.
    struct SwitchRow
    {
        QWidget *row;
        QLabel *heading;
        QLabel *sub;
    };
    SwitchRow switchRow(QAbstractButton *toggle);

    DesktopAutofillCapabilities m_capabilities;
    QAbstractButton *m_hotkey = nullptr;
    QAbstractButton *m_autoType = nullptr;
};
