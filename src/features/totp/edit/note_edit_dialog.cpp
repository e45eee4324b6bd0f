/*
 * Edits a record's notes in an overlay and returns the text only when it is saved. Each change of
 * text goes through one refresh that updates the character count and the clear button. Close and
 * Cancel share one path that compares the text with the initial one before the dialog goes away,
 * and the overlay is given that same path as its close attempt. Whether the user has placed a
 * caret is tracked by an event filter, because it decides where a paste lands.
 */
#include "features/totp/edit/note_edit_dialog.h"

#include "core/localization/app_localizations.h"
#include "features/totp/edit/edit_dialog_logic.h"
#include "features/totp/edit/editor_dialogs.h"
#include "widgets/live_view.h"
#include "widgets/theme/app_theme.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

NoteEditDialog::NoteEditDialog(const QString &initialText, QWidget *parent)
    : QWidget(parent), m_initial(initialText), m_editor(new QPlainTextEdit(this)), m_counter(new QLabel(this)),
      m_clear(nullptr)
{
    setObjectName(u"note_edit_dialog"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 20);
    layout->setSpacing(10);
    QPushButton *close = nullptr;
    layout->addWidget(EditorWidgets::header(EditorIcon::notes, &AppLocalizations::editNotes, &AppLocalizations::close,
                                            u"note_dialog"_s, this, &close));

    m_editor->setObjectName(u"note_dialog_editor"_s);
    m_editor->setPlainText(initialText);
    m_editor->setTabChangesFocus(true);
    // Room for seven lines plus 24, held between 180 and 320: a line spacing of 20 gives 164 and
    // is raised to 180, while 30 gives 234 and is kept.
    const int lines = m_editor->fontMetrics().lineSpacing() * 7 + 24;
    m_editor->setMinimumHeight(std::clamp(lines, 180, 320));
    m_editor->setMaximumHeight(320);
    // Mouse presses arrive at the viewport and key presses at the editor itself, so the filter is
    // needed on both.
    m_editor->viewport()->installEventFilter(this);
    m_editor->installEventFilter(this);
    layout->addWidget(m_editor);

    auto *row = new QHBoxLayout();
    m_counter->setObjectName(u"note_dialog_counter"_s);
    m_counter->setProperty("role", u"caption"_s);
    row->addWidget(m_counter);
    row->addStretch(1);
    QPushButton *paste = EditorWidgets::button(&AppLocalizations::paste, u"link"_s, u"note_dialog_paste"_s, this);
    row->addWidget(paste);
    m_clear = EditorWidgets::button(&AppLocalizations::clearNotes, u"link"_s, u"note_dialog_clear"_s, this);
    row->addWidget(m_clear);
    layout->addLayout(row);

    layout->addSpacing(6);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    QPushButton *cancel =
        EditorWidgets::button(&AppLocalizations::cancel, u"outlined"_s, u"note_dialog_cancel_button"_s, this);
    QPushButton *save = EditorWidgets::button(&AppLocalizations::save, u"filled"_s, u"note_dialog_save_button"_s, this);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    // The notes typed stay as they are; the words around them, the count and
    // the colours follow a switch.
    LiveView::follow(this, [this, paste](const AppLocalizations &texts, const AppColors &colours) {
        m_editor->setAccessibleName(texts.editNotes());
        m_editor->setPlaceholderText(texts.secureNotesHint());
        m_editor->setStyleSheet(
            u"QPlainTextEdit { border: 1px solid %1; } QPlainTextEdit:focus { border: 2px solid %2; }"_s.arg(
                colours.outline.name(), QColor(0xEE, 0x6C, 0x38).name()));
        paste->setIcon(EditorIcons::icon(EditorIcon::paste, colours.accent, 16));
        m_clear->setIcon(EditorIcons::icon(EditorIcon::bin, colours.accent, 16));
        // The counter's wording is translated text built in refresh(), so a language switch has to
        // run it again.
        refresh();
    });

    connect(m_editor, &QPlainTextEdit::textChanged, this, &NoteEditDialog::refresh);
    connect(close, &QPushButton::clicked, this, &NoteEditDialog::attemptClose);
    connect(cancel, &QPushButton::clicked, this, &NoteEditDialog::attemptClose);
    connect(save, &QPushButton::clicked, this, [this] { Overlay::close(this, m_editor->toPlainText()); });
    connect(paste, &QPushButton::clicked, this, &NoteEditDialog::paste);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_editor->clear(); });
    refresh();
    m_editor->setFocus();
}

bool NoteEditDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Any click or key in the editor places a caret: from then on a paste
    // goes where the caret is.
    if ((watched == m_editor->viewport() && event->type() == QEvent::MouseButtonPress) ||
        (watched == m_editor && event->type() == QEvent::KeyPress))
        m_caretPlaced = true;
    // The event is only observed; passing it on lets the editor handle the click or key as usual.
    return QWidget::eventFilter(watched, event);
}

void NoteEditDialog::refresh()
{
    const AppLocalizations tr = AppLocalizations::of(this);
    const QString text = m_editor->toPlainText();
    // The size counts UTF-16 units, so an emoji outside the basic plane adds 2.
    m_counter->setText(tr.notesCharacterCount(int(text.size())));
    m_clear->setVisible(!text.isEmpty());
}

void NoteEditDialog::paste()
{
    const QString pasted = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    const QTextCursor cursor = m_editor->textCursor();
    // A position of -1 tells NotePaste that there is no caret. Otherwise the selection's bounds
    // are passed, which are equal when nothing is selected.
    const int start = m_caretPlaced ? cursor.selectionStart() : -1;
    const int end = m_caretPlaced ? cursor.selectionEnd() : -1;
    const std::optional<NotePaste> result = NotePaste::apply(m_editor->toPlainText(), start, end, pasted);
    if (!result) return;
    // Replacing the whole text moves the cursor back to the start and drops the undo history, so
    // the caret has to be set again from the result.
    m_editor->setPlainText(result->text);
    QTextCursor caret = m_editor->textCursor();
    caret.setPosition(result->caret);
    m_editor->setTextCursor(caret);
    // The next paste now goes in at the caret set above, even if the user has not clicked or
    // typed.
    m_caretPlaced = true;
    m_editor->setFocus();
}

void NoteEditDialog::attemptClose()
{
    // The comparison is by content: text that was changed and then typed back counts as unchanged.
    EditorWidgets::closeOrAskDiscard(this, m_editor->toPlainText() != m_initial,
                                     &AppLocalizations::discardNotesChangesTitle,
                                     &AppLocalizations::discardNotesChangesMsg, u"discard_notes"_s);
}

QCoro::Task<std::optional<QString>> NoteEditDialog::show(QWidget *context, const QString &text)
{
    auto *dialog = new NoteEditDialog(text, context);
    OverlayOptions options;
    options.maxWidth = 540;
    options.objectName = u"note_edit_overlay"_s;
    QPointer<NoteEditDialog> guarded(dialog);
    // The overlay keeps this callback, so it holds a guarded pointer and does nothing once the
    // dialog is gone.
    std::function<void()> attempt = [guarded] {
        if (guarded) guarded->attemptClose();
    };
    QCoro::Task<std::optional<QVariant>> showing =
        EditorWidgets::showGuarded(context, dialog, options, std::move(attempt));
    const std::optional<QVariant> answer = co_await showing;
    // Closed without saving. Saved notes that are empty still come back as a value, so clearing
    // them is not mistaken for a cancel.
    if (!answer) co_return std::nullopt;
    co_return answer->toString();
}
