/*
 * Creates or edits one custom field and offers deletion when an existing one is given. Each value
 * type has its own input in a stack, and setType() carries the value over when the type changes.
 * m_logic supplies the starting values, tells whether anything was changed and builds the field to
 * save. Save and delete close the overlay with a list of strings that starts with the action's
 * name, and show() decodes that list into the result. The close button goes through
 * attemptClose(), which show() also hands to showGuarded() as the way to close.
 */
#include "features/totp/edit/custom_field_edit_dialog.h"

#include "core/localization/app_localizations.h"
#include "features/totp/edit/editor_dialogs.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// The clipboard's plain text, or none when it holds no text at all.
std::optional<QString> clipboardText()
{
    // The clipboard owns this object and may return null, so it is checked first and only a copy
    // of the text leaves the function.
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) return std::nullopt;
    return data->text();
}

} // namespace

// m_type takes its value from m_logic, so m_logic must be declared before it in the class: members
// are initialised in declaration order. The value inputs start without a parent and get one when
// they are put into the stack or its text page.
CustomFieldEditDialog::CustomFieldEditDialog(std::optional<VaultCustomField> field, QWidget *parent)
    : QWidget(parent), m_logic(field), m_type(m_logic.initialType()), m_name(new QLineEdit(this)),
      m_nameError(new QLabel(this)), m_typeBox(new QComboBox(this)), m_values(new QStackedWidget(this)),
      m_text(new QPlainTextEdit()), m_clearText(nullptr), m_hidden(new QLineEdit()), m_url(new QLineEdit())
{
    setObjectName(u"custom_field_dialog"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 20);
    layout->setSpacing(8);
    QPushButton *close = nullptr;
    const bool editing = m_logic.isEditMode();
    // The title is a callable because it depends on the mode as well as the language. It captures
    // just the flag, so it does not depend on the dialog's lifetime.
    const TableText title = [editing](const AppLocalizations &texts) {
        return editing ? texts.editCustomField() : texts.newCustomField();
    };
    layout->addWidget(
        EditorWidgets::header(EditorIcon::tune, title, &AppLocalizations::close, u"custom_field"_s, this, &close));
    layout->addSpacing(6);

    layout->addWidget(EditorWidgets::fieldLabel(&AppLocalizations::fieldName, this));
    m_name->setObjectName(u"custom_field_name_input"_s);
    m_name->setText(m_logic.initialName());
    layout->addWidget(m_name);
    m_nameError->setObjectName(u"custom_field_name_error"_s);
    m_nameError->hide();
    layout->addWidget(m_nameError);

    layout->addWidget(EditorWidgets::fieldLabel(&AppLocalizations::fieldType, this));
    m_typeBox->setObjectName(u"custom_field_type_dropdown"_s);
    // Each row stores its enum value as data and gets its text and icon later, by position. The
    // order here must therefore match the types table in the LiveView callback.
    for (const VaultCustomFieldType type :
         {VaultCustomFieldType::text, VaultCustomFieldType::hidden, VaultCustomFieldType::url})
        m_typeBox->addItem(QString(), int(type));
    layout->addWidget(m_typeBox);

    layout->addWidget(EditorWidgets::fieldLabel(&AppLocalizations::fieldValue, this));
    // Text: one or two lines, Enter breaks the line, a clear button.
    auto *textBox = new QWidget();
    auto *textRow = new QHBoxLayout(textBox);
    textRow->setContentsMargins(0, 0, 0, 0);
    m_text->setObjectName(u"custom_field_value_text_input"_s);
    // Otherwise Tab would insert a tab character and the keyboard could not move on from this
    // input.
    m_text->setTabChangesFocus(true);
    // Two lines of text plus 22 pixels: with a line spacing of 17 the input is 56 high.
    m_text->setFixedHeight(m_text->fontMetrics().lineSpacing() * 2 + 22);
    textRow->addWidget(m_text, 1);
    m_clearText = EditorWidgets::iconButton(EditorIcon::clear, &AppLocalizations::clearNotes,
                                            u"custom_field_value_clear"_s, textBox);
    textRow->addWidget(m_clearText, 0, Qt::AlignTop);
    // Pages are added in the order text, hidden, URL. setType() uses the enum's number as the page
    // index, so this order must agree with the enum.
    m_values->addWidget(textBox);
    // Hidden: masked, an eye and a paste button.
    m_hidden->setObjectName(u"custom_field_value_hidden_input"_s);
    QAction *hiddenLock = m_hidden->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_eye = m_hidden->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_eye->setObjectName(u"custom_field_value_eye"_s);
    QAction *pasteHidden = m_hidden->addAction(QIcon(), QLineEdit::TrailingPosition);
    pasteHidden->setObjectName(u"custom_field_value_paste"_s);
    m_values->addWidget(m_hidden);
    // URL: a link icon and a paste button.
    m_url->setObjectName(u"custom_field_value_url_input"_s);
    m_url->setPlaceholderText(u"https://..."_s);
    m_url->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    QAction *urlLink = m_url->addAction(QIcon(), QLineEdit::LeadingPosition);
    QAction *pasteUrl = m_url->addAction(QIcon(), QLineEdit::TrailingPosition);
    pasteUrl->setObjectName(u"custom_field_url_paste"_s);
    m_values->addWidget(m_url);
    layout->addWidget(m_values);
    // The value goes into all three inputs before their change signals are connected, so filling
    // them does not run refresh().
    setValue(m_logic.initialValue());

    layout->addSpacing(10);
    auto *buttons = new QHBoxLayout();
    QPushButton *remove = nullptr;
    // The button exists only when editing; for a new field the pointer stays null, which is why
    // later uses test it.
    if (editing) {
        remove =
            EditorWidgets::button(&AppLocalizations::deleteField, u"outlined"_s, u"custom_field_delete_button"_s, this);
        // Red through the theme, so that a disabled look still applies.
        remove->setProperty("tone", u"danger"_s);
        // Deleting sends a list of one entry and closes directly, without the question about
        // unsaved changes.
        connect(remove, &QPushButton::clicked, this,
                [this] { Overlay::close(this, QVariant::fromValue(QStringList{u"delete"_s})); });
        buttons->addWidget(remove);
    }
    buttons->addStretch(1);
    QPushButton *save =
        EditorWidgets::button(&AppLocalizations::save, u"filled"_s, u"custom_field_save_button"_s, this);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    // What the user typed and chose stays; the words around it, a shown
    // error and the colours follow a switch.
    LiveView::follow(this, [=, this](const AppLocalizations &texts, const AppColors &c) {
        m_name->setAccessibleName(texts.fieldName());
        m_name->setPlaceholderText(texts.fieldNameHint());
        m_nameError->setText(texts.fieldNameRequired());
        m_nameError->setStyleSheet(u"color: %1; font-size: 12px;"_s.arg(c.danger.name()));
        m_typeBox->setAccessibleName(texts.fieldType());
        // Matched to the rows of the type box by position, not by the stored enum value.
        const std::pair<EditorIcon, QString> types[] = {{EditorIcon::textLines, texts.typeText()},
                                                        {EditorIcon::lock, texts.typeHidden()},
                                                        {EditorIcon::link, texts.typeUrl()}};
        for (int i = 0; i < m_typeBox->count() && i < int(std::size(types)); ++i) {
            m_typeBox->setItemIcon(i, EditorIcons::icon(types[i].first, c.textMuted, 18));
            m_typeBox->setItemText(i, types[i].second);
        }
        for (QWidget *input :
             {static_cast<QWidget *>(m_text), static_cast<QWidget *>(m_hidden), static_cast<QWidget *>(m_url)})
            input->setAccessibleName(texts.fieldValue());
        m_text->setPlaceholderText(texts.fieldValueHint());
        m_hidden->setPlaceholderText(texts.fieldValueHint());
        hiddenLock->setIcon(EditorIcons::icon(EditorIcon::lock, c.textMuted, 18));
        pasteHidden->setIcon(EditorIcons::icon(EditorIcon::paste, c.textMuted, 18));
        pasteHidden->setToolTip(texts.paste());
        urlLink->setIcon(EditorIcons::icon(EditorIcon::link, c.textMuted, 18));
        pasteUrl->setIcon(EditorIcons::icon(EditorIcon::paste, c.textMuted, 18));
        pasteUrl->setToolTip(texts.paste());
        if (remove) {
            remove->setIcon(EditorIcons::icon(EditorIcon::bin, c.danger, 16));
        }
        // The eye's icon and tooltip depend on the masking state as well as on language and theme,
        // so refresh() sets them.
        refresh();
    });

    connect(close, &QPushButton::clicked, this, &CustomFieldEditDialog::attemptClose);
    connect(save, &QPushButton::clicked, this, &CustomFieldEditDialog::save);
    connect(m_name, &QLineEdit::returnPressed, this, [this] { m_values->currentWidget()->setFocus(); });
    connect(m_name, &QLineEdit::textChanged, this, &CustomFieldEditDialog::refresh);
    connect(m_text, &QPlainTextEdit::textChanged, this, &CustomFieldEditDialog::refresh);
    connect(m_clearText, &QPushButton::clicked, this, [this] { m_text->clear(); });
    connect(m_eye, &QAction::triggered, this, [this] {
        m_masked = !m_masked;
        refresh();
    });
    // Pasting replaces the whole value instead of inserting at the cursor; without text on the
    // clipboard the input stays as it was.
    const auto paste = [](QLineEdit *target) {
        if (const std::optional<QString> text = clipboardText()) target->setText(*text);
    };
    connect(pasteHidden, &QAction::triggered, this, [this, paste] { paste(m_hidden); });
    connect(pasteUrl, &QAction::triggered, this, [this, paste] { paste(m_url); });
    // activated is sent only for a choice by the user, not for setCurrentIndex(). Setting the row
    // below thus does not reach setType(), and the constructor calls it itself.
    connect(m_typeBox, &QComboBox::activated, this,
            [this](int index) { setType(VaultCustomFieldType(m_typeBox->itemData(index).toInt())); });
    m_typeBox->setCurrentIndex(m_typeBox->findData(int(m_type)));
    // Shows the page for the initial type and fixes the stack's height; until then the stack
    // stands on its first page.
    setType(m_type);
    // Tab follows the form: name, type, value, the buttons, then close (the
    // value inputs were built outside the dialog and joined the chain last).
    QList<QWidget *> order{m_name, m_typeBox, m_text, m_clearText, m_hidden, m_url};
    if (remove) order.append(remove);
    order << save << close;
    // Links each widget to the one before it: nine widgets when editing, eight for a new field.
    // Inputs on the pages not shown stay in the chain, as Qt passes over hidden widgets.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    if (!m_logic.isEditMode()) m_name->setFocus();
}

// Reads the input that belongs to m_type. The other two may hold older text, since typing changes
// only the visible one, so the value should be read through here.
QString CustomFieldEditDialog::value() const
{
    switch (m_type) {
    case VaultCustomFieldType::hidden:
        return m_hidden->text();
    case VaultCustomFieldType::url:
        return m_url->text();
    case VaultCustomFieldType::text:
        break;
    }
    return m_text->toPlainText();
}

// Writes to all three inputs, so whichever page is shown next already has the value.
void CustomFieldEditDialog::setValue(const QString &value)
{
    // setPlainText() resets the undo history and the cursor, so it is skipped when the text is
    // already the same.
    if (m_text->toPlainText() != value) m_text->setPlainText(value);
    m_hidden->setText(value);
    m_url->setText(value);
}

// Switches the type without losing what was typed. For example, "abc" typed as hidden is read from
// m_hidden, copied to all inputs and is then there on the URL page.
void CustomFieldEditDialog::setType(VaultCustomFieldType type)
{
    // This has to be read before m_type changes, because value() picks the input by m_type;
    // afterwards it would return the new page's older text.
    const QString current = value();
    m_type = type;
    setValue(current);
    m_values->setCurrentIndex(int(type));
    // A stack is as tall as its tallest page; one-line inputs keep their height.
    m_values->setFixedHeight(m_values->currentWidget()->sizeHint().height());
    refresh();
}

// Brings everything that depends on the current input and masking up to date. It changes no text
// in the inputs, so it can be called from their change signals without looping, and as often as
// needed.
void CustomFieldEditDialog::refresh()
{
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    const AppLocalizations tr = AppLocalizations::of(this);
    // The error is only taken away here; save() is what shows it. A name of nothing but spaces
    // counts as empty and keeps it.
    if (m_nameError->isVisible() && !m_name->text().trimmed().isEmpty()) m_nameError->hide();
    m_clearText->setVisible(!m_text->toPlainText().isEmpty());
    m_hidden->setEchoMode(m_masked ? QLineEdit::Password : QLineEdit::Normal);
    m_eye->setIcon(EditorIcons::icon(m_masked ? EditorIcon::eyeOff : EditorIcon::eye, c.textMuted, 18));
    m_eye->setToolTip(m_masked ? tr.showPassword() : tr.hidePassword());
}

// build() returning none is presented as a missing name: the error appears, the name gets the
// focus and the dialog stays open.
void CustomFieldEditDialog::save()
{
    const std::optional<VaultCustomField> field =
        m_logic.build(m_name->text(), value(), m_type, QDateTime::currentMSecsSinceEpoch());
    if (!field) {
        m_nameError->show();
        m_name->setFocus();
        return;
    }
    // Five entries in a fixed order: action, id, name, value, type name. show() reads them by
    // position and rejects another length, so both sides must change together.
    Overlay::close(this, QVariant::fromValue(QStringList{u"save"_s, field->id(), field->name(), field->value(),
                                                         vaultCustomFieldTypeWireName(field->type())}));
}

// Compares the inputs as they stand now with the starting field, so text typed and then undone
// does not count as a change. Save and delete close the overlay directly and never come through
// here.
void CustomFieldEditDialog::attemptClose()
{
    EditorWidgets::closeOrAskDiscard(this, m_logic.isDirty(m_name->text(), value(), m_type),
                                     &AppLocalizations::discardFieldChangesTitle,
                                     &AppLocalizations::discardFieldChangesMsg, u"discard_field"_s);
}

QCoro::Task<std::optional<CustomFieldEditResult>> CustomFieldEditDialog::show(QWidget *context,
                                                                              std::optional<VaultCustomField> field)
{
    auto *dialog = new CustomFieldEditDialog(std::move(field), context);
    OverlayOptions options;
    options.maxWidth = 460;
    options.objectName = u"custom_field_overlay"_s;
    // The close callback may be called after the dialog is gone; the guarded pointer is null by
    // then and the call does nothing.
    QPointer<CustomFieldEditDialog> guarded(dialog);
    std::function<void()> attempt = [guarded] {
        if (guarded) guarded->attemptClose();
    };
    QCoro::Task<std::optional<QVariant>> showing =
        EditorWidgets::showGuarded(context, dialog, options, std::move(attempt));
    const std::optional<QVariant> answer = co_await showing;
    if (!answer) co_return std::nullopt;
    const QStringList parts = answer->toStringList();
    // This comes before the length check because a delete answer has just one entry. value(0)
    // gives an empty string for an empty list, where indexing would be invalid.
    if (parts.value(0) == u"delete"_s) co_return CustomFieldEditResult{CustomFieldEditAction::remove, std::nullopt};
    if (parts.size() != 5) co_return std::nullopt;
    CustomFieldEditResult result;
    result.field = VaultCustomField(parts[1], parts[2], parts[3], vaultCustomFieldTypeFromString(parts[4]));
    co_return result;
}
