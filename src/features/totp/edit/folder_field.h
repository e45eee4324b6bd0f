#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QFrame;
class QLineEdit;
class QVBoxLayout;

// The editor's folder input: only folder characters can be typed or pasted,
// and the existing folders that match the text drop down under it (at most
// 5 rows, or 4 and "More..." which opens the list of all folders).
class FolderField : public QWidget
{
    Q_OBJECT
public:
    FolderField(QStringList existingFolders, const QString &text, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    bool isListShown() const;
    // The names the list shows now (without "More...").
    QStringList shownRows() const { return m_rows; }

    // The dialog of every folder; the chosen name, or none.
    static QCoro::Task<std::optional<QString>> showAllFolders(QWidget *context, QStringList folders);

signals:
    // The text changed (typed, or chosen from a list).
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setListShown(bool shown);
    void rebuildList();
    void choose(const QString &name);
    void openAll();
    static QCoro::Task<> openAllTask(QPointer<FolderField> self);

    QStringList m_existing;
    QLineEdit *m_edit;
    QFrame *m_list;
    QVBoxLayout *m_listLayout;
    QStringList m_rows;
    bool m_wantShown = false;
};
