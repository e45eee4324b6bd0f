#pragma once

#include "features/totp/home/logic/home_view_logic.h"

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class AppLocalizations;

class QLabel;
class QLineEdit;
class QVBoxLayout;
class QTimer;

// Every folder with its record count: pick one to filter by, drag rows by
// their handle into a saved display order, rename through RenameFolderDialog.
class FolderManagementDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRenameMarkMs = 1400;

    // Where the dialog reads and changes folders.
    struct Source
    {
        // The counts over all records (archived included), read again after a
        // failed rename so the dialog shows what the vault really holds.
        std::function<QMap<QString, int>()> counts;
        // Renames the folder in every record; true when it succeeded.
        std::function<QCoro::Task<bool>(QString oldName, QString newName)> rename;
    };

    FolderManagementDialog(Source source, std::optional<QString> selectedFolder, QWidget *parent = nullptr);

    // The folder tapped, or none when closed without a choice.
    static QCoro::Task<std::optional<QString>> show(QWidget *context, Source source,
                                                    std::optional<QString> selectedFolder);

    const QStringList &orderedFolders() const { return m_ordered; }
    const QMap<QString, int> &counts() const { return m_counts; }
    const std::optional<QString> &selectedFolder() const { return m_selected; }
    bool isSyncing(const QString &name) const { return m_syncing.contains(name); }
    const std::optional<QString> &lastRenameTarget() const { return m_lastRenameTarget; }

    // A drag ended: `to` counts the target before removal. Saved at once.
    void moveFolder(int from, int to);
    // The line that shows, while a folder is dragged, where it would land;
    // none before the first drag.
    QWidget *dropMarker() const;
    // Asks for a new name and renames.
    QCoro::Task<> handleRename(QString oldName);
    // Renames with a name already chosen (the dialog's second half).
    QCoro::Task<> applyRename(QString oldName, QString newName);

private:
    void applyLocalRename(const QString &from, const QString &to);
    int dropTarget(int globalY) const;
    void showDropMarker(int from, int globalY);
    void hideDropMarker();
    void reloadFromSource();
    void rebuildRows();

    Source m_source;
    QMap<QString, int> m_counts;
    QStringList m_ordered;
    std::optional<QString> m_selected;
    QSet<QString> m_syncing;
    std::optional<QString> m_lastRenameTarget;
    QTimer *m_markTimer;
    QLabel *m_title;
    QVBoxLayout *m_rows;
    QWidget *m_rowsHost;
};

// Asks for a folder's new name: only CJK ideographs, ASCII letters, digits
// and "_", not empty, not an existing name.
class RenameFolderDialog : public QWidget
{
    Q_OBJECT
public:
    RenameFolderDialog(QStringList existingNames, QString currentName, QWidget *parent = nullptr);

    // The new name; none when cancelled, dismissed or confirmed unchanged.
    static QCoro::Task<std::optional<QString>> show(QWidget *context, QStringList existingNames, QString currentName);

    QLineEdit *field() const { return m_field; }
    QString errorText() const;
    void confirm();

private:
    static QString renameErrorText(HomeViewLogic::RenameCheck check, const AppLocalizations &texts);

    QStringList m_existing;
    QString m_current;
    QLineEdit *m_field;
    QLabel *m_error;
    std::optional<HomeViewLogic::RenameCheck> m_shownError;
};
