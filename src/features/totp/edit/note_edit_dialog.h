#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The multi-line editor of a record's notes. Returns the text exactly as
// typed (no trimming, no limit); it changes nothing itself.
class NoteEditDialog : public QWidget
{
    Q_OBJECT
public:
    NoteEditDialog(const QString &initialText, QWidget *parent = nullptr);

    // The edited text (possibly empty) when saved, none when closed otherwise.
    static QCoro::Task<std::optional<QString>> show(QWidget *context, const QString &text);

    // The close button, Cancel, Escape and a click outside.
    void attemptClose();
    // Puts the clipboard's text in (Paste link).
    void paste();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    QString m_initial;
    QPlainTextEdit *m_editor;
    QLabel *m_counter;
    QPushButton *m_clear;
    // No caret has been placed yet: a paste appends.
    bool m_caretPlaced = false;
};
