#pragma once

#include "features/account/account_dialog_kit.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class SessionController;

// The last barrier before the local vault is wiped: what is on the device,
// a warning that fits where the data also lives, the export offer, and the
// typed keyword with an agreement. Records still waiting to be pushed are not
// safe in the cloud, so they get the offline warning, never the reassuring
// cloud notice.
class ClearLocalDataDialog : public AccountDialogFrame
{
    Q_OBJECT
public:
    ClearLocalDataDialog(SessionController &controller, std::function<void()> exportFirst, QWidget *parent = nullptr);

    static constexpr int kMaxWidth = 400;

    // True after the data was cleared, false after Cancel or the export offer,
    // none otherwise. A click beside it does nothing.
    static QCoro::Task<std::optional<bool>> show(QWidget *context, SessionController &controller,
                                                 std::function<void()> exportFirst);

    // "清空" exactly, or "CLEAR" in any case, after trimming.
    static bool isKeywordMatched(const QString &typed);
    // The offline warning instead of the cloud notice: offline, signed out,
    // or records waiting to be pushed.
    static bool warnsOffline(const SessionController &controller);

    std::optional<QString> errorText() const;
    bool isClearing() const { return m_clearing; }

    QCoro::Task<> confirmClear();

private:
    void rebuildFigures();
    void refresh();
    void setError(std::optional<AccountDialogKit::Text> text);

    SessionController &m_controller;
    std::function<void()> m_exportFirst;
    bool m_clearing = false;
    std::optional<AccountDialogKit::Text> m_error;

    QWidget *m_figures = nullptr;
    QLineEdit *m_keyword = nullptr;
    QCheckBox *m_agree = nullptr;
    QLabel *m_errorLine = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
    QProgressBar *m_spinner = nullptr;
};
