#pragma once

#include "core/services/autofill/quick_fill_model.h"
#include "widgets/app_toast.h"

#include <QDateTime>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

class DesktopAutofillService;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QuickFillListModel;
class SessionController;

// What the palette asks of its surroundings; every default is the real one.
struct DesktopQuickFillDependencies
{
    std::function<QDateTime()> clock;                        // default: now
    std::function<QCoro::Task<bool>(QString)> copySensitive; // default: ClipboardGuardService
    std::function<void(const QString &)> copyPlain;          // default: the system clipboard
    DesktopAutofillService *autofill = nullptr;              // default: DesktopAutofillService::instance()
    // Whether the end-to-end encrypted vault is locked; default: the controller's state.
    std::function<bool()> vaultLocked;
    // Opens the vault unlock dialog over `context`; default: VaultRecoveryDialog.
    std::function<QCoro::Task<>(QWidget *context, SessionController &controller)> unlockVault;
};

// The keyboard-driven quick-fill palette: type a few letters, move with the
// arrow keys, copy the user name, password or current code with one key, or
// have them typed into the window that had the focus. An overlay of the
// app's window; at most one is open. Every successful copy closes it.
class DesktopQuickFillDialog : public QWidget
{
    Q_OBJECT
public:
    using Dependencies = DesktopQuickFillDependencies;

    static constexpr int kMaxWidth = 560;
    static constexpr int kMaxHeight = 520;
    static constexpr int kRowHeight = 54;

    enum class Pill { User, Pass, Otp, Type };

    // Opens the palette over the window of `context` and completes when it
    // closed; does nothing while a palette is open.
    static QCoro::Task<> show(QWidget *context, SessionController &controller, Dependencies dependencies = {});
    static bool isOpen();

    DesktopQuickFillDialog(SessionController &controller, Dependencies dependencies, QWidget *parent = nullptr);
    ~DesktopQuickFillDialog() override;

    const QuickFillModel &model() const { return m_model; }
    bool isLocked() const;
    bool autoTypeAvailable() const { return m_autoTypeAvailable; }

    // The pills of `record`, in the order they are drawn.
    QList<Pill> pillsFor(const TotpRecord &record) const;
    // Where each pill of `record` sits in a row drawn in `rowRect`.
    QList<QPair<Pill, QRect>> pillRects(const TotpRecord &record, const QRect &rowRect) const;
    // The list's place of a row, in the list viewport's coordinates.
    QRect rowRect(int row) const;
    QListView *listView() const { return m_list; }

    QSize sizeHint() const override;

    // Row clicks from the list (a pill or the row itself).
    void activateRow(int row, const QPoint &viewportPos);

signals:
    void autoTypeStateLoaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildUi();
    void rebuild();
    void fitSearchHint();
    void reloadRecords();
    bool handleKey(QKeyEvent *event);
    void onQueryEdited(const QString &text);
    void runPill(Pill pill, const TotpRecord &record);
    void copyUsername(const TotpRecord &record);
    void copyPassword(const TotpRecord &record);
    void copyTotp(const TotpRecord &record);
    void triggerAutoType(const TotpRecord &record);
    void unlock();
    void closePalette();
    QWidget *toastHost() const;

    static QCoro::Task<> loadAutoTypeState(QPointer<DesktopQuickFillDialog> self, DesktopAutofillService *autofill);
    static QCoro::Task<> copySecretThenClose(QPointer<DesktopQuickFillDialog> self,
                                             std::function<QCoro::Task<bool>(QString)> copy, QString secret,
                                             QPointer<QWidget> window, AppToast::Text toast);
    static QCoro::Task<> autoTypeAfterClose(DesktopAutofillService *autofill, QPointer<QWidget> window,
                                            QString password, QString username);

    SessionController &m_controller;
    Dependencies m_dependencies;
    QuickFillModel m_model;
    std::shared_ptr<bool> m_unlockRequested;
    bool m_autoTypeAvailable = false;

    QLineEdit *m_search = nullptr;
    QPushButton *m_close = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_lockedPage = nullptr;
    QPushButton *m_unlock = nullptr;
    QLabel *m_empty = nullptr;
    QListView *m_list = nullptr;
    QuickFillListModel *m_listModel = nullptr;
    QLabel *m_footer = nullptr;
};
