#pragma once

#include "core/models/totp_record.h"
#include "core/services/app/service_timer.h"
#include "features/totp/home/logic/home_record_index.h"
#include "widgets/app_toast.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

enum class OfflineRestoreOutcome;

#include <functional>
#include <optional>

class AppLifecycle;
class DetailPanel;
class DetailPlaceholder;
class EmptyVaultGuideView;
class AiPendingBanner;
class FolderFilterBar;
class GroupedRecordList;
class IconPill;
class LockedVaultView;
class NoMatchView;
class OfflineBanner;
class PendingSyncBanner;
class PreviousPasswordBanner;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class RecordListModel;
class SessionController;
struct SessionEndedNotice;
class TotpClockTicker;

// What the home screen opens that other screens provide; the app wires them.
// A hook left empty does nothing.
struct HomeScreenHooks
{
    // The record editor: `initial` to edit, none for a new record. The editor
    // saves through the controller and completes with the record as stored,
    // or none when closed without saving.
    std::function<QCoro::Task<std::optional<TotpRecord>>(QWidget *context, QStringList existingFolders,
                                                         std::optional<TotpRecord> initial)>
        openEditor;
    // The fullscreen code view and the QR view of a record.
    std::function<void(QWidget *context, const TotpRecord &record)> openFullscreen;
    std::function<void(QWidget *context, const TotpRecord &record)> openQrCode;
    // The quick-action (add) sheet, the import (migration) flow, the settings
    // page, the quick-fill dialog and the sign-in page.
    std::function<void(QWidget *context)> openQuickActions;
    std::function<void(QWidget *context)> openImport;
    std::function<void(QWidget *context)> openSettings;
    std::function<void(QWidget *context)> openQuickFill;
    std::function<void(QWidget *context)> openSignIn;
    // The vault unlock dialog (master password, or the recovery key); true
    // when the vault was unlocked.
    std::function<QCoro::Task<bool>(QWidget *context, bool recoveryMode)> unlockVault;
    // The empty-vault guide's three imports: the Google Authenticator
    // migration by QR code and the import from other apps (each the number
    // imported), and the restore from an offline backup file (empty counts
    // as cancelled).
    std::function<QCoro::Task<int>(QWidget *context)> importFromGoogleAuthenticatorQr;
    std::function<QCoro::Task<int>(QWidget *context)> showMigrationSheet;
    std::function<QCoro::Task<OfflineRestoreOutcome>(QWidget *context)> restoreFromOfflineBackup;
    // Runs after an import from the guide added records (the review prompt).
    std::function<void(QWidget *context)> onImported;
    // Runs after the editor stored a new or edited record (the review prompt).
    std::function<void(QWidget *context)> onRecordSaved;
};

// The main screen: the active records with live codes, search, the folder
// bar, banners, the locked-vault view, and the one- or two-pane layout with
// the detail panel. Keeps only view state (search text, selection, folder
// filter); every record comes from the controller and every change goes
// through it. UI thread only.
class HomeScreen : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        // The clock of the codes; default: the current local time.
        std::function<QDateTime()> clock;
        // Pauses the clock while the app is hidden; default: the process's.
        AppLifecycle *lifecycle = nullptr;
        // The clock's 100 ms timer; default: QTimer.
        TimerFactory timers;
    };

    HomeScreen(SessionController &controller, QWidget *parent);
    HomeScreen(SessionController &controller, QWidget *parent, Options options);
    ~HomeScreen() override;

    void setHooks(HomeScreenHooks hooks) { m_hooks = std::move(hooks); }
    HomeScreenHooks &hooks() { return m_hooks; }

    // --- View state -------------------------------------------------------
    std::optional<qint64> selectedId() const { return m_selectedId; }
    void setSelectedId(std::optional<qint64> id);
    const std::optional<QString> &folderFilter() const { return m_folderFilter; }
    void setFolderFilter(std::optional<QString> filter);
    QString searchQuery() const { return m_searchQuery; }
    bool isLocked() const;
    bool isTwoPane() const;
    int masterWidth() const;
    // The ids of the records shown, in display order.
    QList<qint64> shownIds() const;
    TotpClockTicker &ticker() { return *m_ticker; }
    const HomeRecordIndex &recordIndex() const { return m_index; }

    // --- Actions ------------------------------------------------------------
    void openSearch();
    void closeSearch();
    void selectNextRecord();
    void selectPreviousRecord();
    void toggleSelection(qint64 id);
    void copyFocusedTotpCode();
    void copyFocusedPassword();
    void showSaved(const QString &title);
    static QCoro::Task<> copyAndTell(QPointer<HomeScreen> self, QString value, AppToast::Text notice, bool asSuccess);
    QCoro::Task<> editRecord(TotpRecord record);
    QCoro::Task<> addRecord();
    QCoro::Task<> deleteRecord(TotpRecord record);
    QCoro::Task<> archiveRecord(TotpRecord record);
    QCoro::Task<> toggleFavoriteRecord(TotpRecord record);
    QCoro::Task<> showActionMenu(qint64 id);
    QCoro::Task<> showAllFoldersManageDialog();
    // The management dialog's rename: true when every record moved.
    QCoro::Task<bool> renameFolder(QString oldName, QString newName);
    QCoro::Task<> unlockVault(bool recoveryMode);
    QCoro::Task<> confirmLogoutFromLockedView();
    // Asks for the master password the vault had before it was changed on
    // another device; the changes it opens are sent.
    QCoro::Task<> enterPreviousPassword();
    void refreshRecords();
    QStringList existingFolders() const;

    // Reads the records again and recomputes what is shown (the controller's
    // notification); refreshView() recomputes from the records already read.
    void rebuild();
    void refreshView();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    static QCoro::Task<> runRefresh(QPointer<HomeScreen> self);
    void onControllerChanged();
    void checkSyncMessage();
    void checkVaultLockPrompt();
    // The service ended the session: tell the user and offer the sign-in.
    void checkSessionEnded();
    static QCoro::Task<> showSessionEnded(QPointer<HomeScreen> self, SessionEndedNotice notice);
    void refreshIndexIfChanged(const QList<TotpRecord> &active, bool force);
    // Sorting and indexing this many records takes the UI thread longer
    // than a frame: a worker does it, and the rows follow when it is done.
    static constexpr qsizetype kIndexOnWorkerFrom = 2000;
    // Compares `active` with the records shown and, when they differ (or
    // with `force`), indexes it, on a worker.
    static QCoro::Task<> indexOnWorker(QPointer<HomeScreen> self, QList<TotpRecord> active, quint64 generation,
                                       bool force);
    void refreshRows();
    void refreshLayout();
    void refreshDetail();
    void refreshTopBar(const QList<TotpRecord> &active);
    void placeFab();
    void placeSearchAdornments();
    void showQuickActions();
    std::optional<TotpRecord> activeRecord(qint64 id) const;

    SessionController &m_controller;
    HomeScreenHooks m_hooks;
    TotpClockTicker *m_ticker;
    HomeRecordIndex m_index;
    RecordListModel *m_model;
    size_t m_recordsFingerprint = 0;
    bool m_indexed = false;
    // The language the index was sorted for (pinyin groups in Chinese).
    bool m_indexedInChinese = false;
    quint64 m_indexGeneration = 0;
    QString m_rowsQuery;
    std::optional<QString> m_rowsFilter;
    bool m_rowsValid = false;
    QList<TotpRecord> m_active;
    bool m_chipsValid = false;
    std::optional<QString> m_chipsFilter;
    bool m_chipsLocked = false;
    int m_chipsSide = 0;

    QString m_searchQuery;
    std::optional<qint64> m_selectedId;
    std::optional<QString> m_folderFilter;
    bool m_vaultLockPromptShown = false;
    int m_pendingRenames = 0;

    // Widgets.
    IconPill *m_lockedBadge = nullptr;
    QWidget *m_searchBox = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_clearSearch = nullptr;
    QLabel *m_keyBadge = nullptr;
    class QAction *m_searchIcon = nullptr;
    QPushButton *m_settings = nullptr;
    OfflineBanner *m_offlineBanner = nullptr;
    PendingSyncBanner *m_pendingBanner = nullptr;
    PreviousPasswordBanner *m_previousPasswordBanner = nullptr;
    bool m_previousPasswordPromptOpen = false;
    QLabel *m_sealedNotice = nullptr;        // records of an encrypted vault kept sealed, signed out
    QLabel *m_damagedBanner = nullptr;       // records whose stored row cannot be read
    QPushButton *m_restoreDamaged = nullptr; // the kept copy that holds them
    AiPendingBanner *m_aiBanner = nullptr;
    class QHBoxLayout *m_aiRow = nullptr;
    FolderFilterBar *m_folderBar = nullptr;
    QStackedWidget *m_content = nullptr;
    LockedVaultView *lockedView();
    EmptyVaultGuideView *emptyView();
    NoMatchView *noMatchView();

    LockedVaultView *m_lockedView = nullptr;
    EmptyVaultGuideView *m_emptyView = nullptr;
    NoMatchView *m_noMatchView = nullptr;
    QWidget *m_recordsPage = nullptr;
    GroupedRecordList *m_list = nullptr;
    QWidget *m_detailHost = nullptr;
    QPointer<DetailPanel> m_detail;
    DetailPlaceholder *m_placeholder = nullptr;
    QPushButton *m_fab = nullptr;
    class QHBoxLayout *m_recordsRow = nullptr;
    class QHBoxLayout *m_topBar = nullptr;
    // The banners' rows: the page's side space, like the bar and the cards.
    class QHBoxLayout *m_offlineRow = nullptr;
    class QHBoxLayout *m_pendingRow = nullptr;
    class QHBoxLayout *m_previousPasswordRow = nullptr;
    class QHBoxLayout *m_restoreRow = nullptr;
    class QHBoxLayout *m_sealedRow = nullptr;
};
