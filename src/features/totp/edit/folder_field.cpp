/*
 * Lets the user type a folder name or pick an existing one, from a list under the field or from a
 * dialog with all of them. Focus, clicks, the arrow and typing set `m_wantShown`, and
 * rebuildList() then recreates the rows or hides the list; nothing else fills it. A click on a
 * folder ends in choose(), which writes the name into the line edit. The "more" row closes the
 * list and awaits the dialog in a detached task, whose answer also goes through choose().
 * changed() reports typed and chosen text alike.
 */
#include "features/totp/edit/folder_field.h"

#include "core/localization/app_localizations.h"
#include "core/utils/folder_name_rules.h"
#include "features/totp/edit/editor_dialogs.h"
#include "features/totp/edit/folder_suggestions.h"
#include "widgets/centered_scroll.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/utils/detached_task.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kFolderRowSheet = u"QPushButton { text-align: left; border: none; border-radius: 8px; padding: 8px 10px; "
                                u"background: transparent; font-weight: 500; }"
                                u"QPushButton:hover { background: palette(midlight); }"_s;

// A row of the folder lists: a folder's name, or a text of the tables. The
// "more" row is drawn in the accent.
QPushButton *folderRow(EditorIcon icon, const TableText &text, const QString &objectName, QWidget *parent,
                       bool accent = false)
{
    auto *row = new QPushButton(parent);
    row->setObjectName(objectName);
    // The field keeps the keyboard focus while a row is clicked, so the
    // list does not close under the click.
    row->setFocusPolicy(Qt::NoFocus);
    row->setCursor(Qt::PointingHandCursor);
    LiveView::follow(row, [row, icon, text, accent](const AppLocalizations &texts, const AppColors &colours) {
        const QString shown = text.in(texts);
        row->setText(shown);
        row->setAccessibleName(shown);
        row->setIcon(EditorIcons::icon(icon, accent ? colours.accent : colours.textMuted, 18));
        if (!accent) {
            row->setStyleSheet(kFolderRowSheet);
            return;
        }
        // name() alone would drop the alpha, hence HexArgb. The added rule follows the base sheet
        // and wins over its colours, while the more specific hover rule still applies.
        QColor tint = colours.accent;
        tint.setAlphaF(0.08f);
        row->setStyleSheet(kFolderRowSheet + u"QPushButton { color: %1; background: %2; }"_s.arg(
                                                 colours.accent.name(), tint.name(QColor::HexArgb)));
    });
    return row;
}

} // namespace

// The layout is created on `m_list`, and members are initialised in the order of their
// declaration, so `m_list` must stay declared before `m_listLayout`.
FolderField::FolderField(QStringList existingFolders, const QString &text, QWidget *parent)
    : QWidget(parent), m_existing(std::move(existingFolders)), m_edit(new QLineEdit(this)), m_list(new QFrame(this)),
      m_listLayout(new QVBoxLayout(m_list))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    m_edit->setObjectName(u"input_folder"_s);
    m_edit->setValidator(FolderUtils::inputFormatter(m_edit));
    // Set before textChanged is connected below, so the opening text neither opens the list nor
    // emits changed().
    m_edit->setText(text);
    EditorWidgets::followIcon(m_edit->addAction(QIcon(), QLineEdit::LeadingPosition), EditorIcon::folder,
                              &AppColors::textMuted);
    QAction *arrow = nullptr;
    // Without folders there is no arrow, and `arrow` stays null for the callback below.
    if (!m_existing.isEmpty()) {
        arrow = m_edit->addAction(QIcon(), QLineEdit::TrailingPosition);
        arrow->setObjectName(u"folder_dropdown_button"_s);
        EditorWidgets::followIcon(arrow, EditorIcon::chevronDown, &AppColors::textMuted);
        connect(arrow, &QAction::triggered, this, [this] { setListShown(!isListShown()); });
    }
    layout->addWidget(m_edit);

    // The style sheet below selects the frame by this name; rename both together.
    m_list->setObjectName(u"folder_suggestions"_s);
    auto *shadow = new QGraphicsDropShadowEffect(m_list);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    m_list->setGraphicsEffect(shadow);
    // Labels, hint and colours follow the language and the theme; the folder
    // typed stays as it is.
    LiveView::follow(this, [this, arrow, shadow](const AppLocalizations &texts, const AppColors &colours) {
        m_edit->setAccessibleName(texts.folder());
        m_edit->setPlaceholderText(texts.folderHint());
        if (arrow) arrow->setToolTip(texts.selectFolder());
        m_list->setStyleSheet(
            u"QFrame#folder_suggestions { background: %1; border: 1px solid %2; border-radius: 10px; }"_s.arg(
                colours.surface.name(), colours.outline.name()));
        shadow->setColor(QColor(0, 0, 0, colours.dark ? 120 : 40));
    });
    m_listLayout->setContentsMargins(6, 6, 6, 6);
    m_listLayout->setSpacing(2);
    m_list->setMaximumHeight(240);
    m_list->hide();
    layout->addWidget(m_list);

    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        // Typing reopens a list that was closed, provided there are folders to offer.
        m_wantShown = !m_existing.isEmpty();
        rebuildList();
        emit changed();
    });
}

bool FolderField::isListShown() const
{
    // isVisibleTo() ignores whether the field itself is on screen, so the answer is the list's own
    // state even before the window is shown.
    return m_list->isVisibleTo(this);
}

bool FolderField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::MouseButtonPress:
            // A field that already has the focus gets no new FocusIn, so the press reopens a list
            // closed by the arrow or a choice. When one click causes both events, the check saves
            // a second rebuild.
            if (!isListShown()) setListShown(true);
            break;
        case QEvent::FocusOut:
            setListShown(false);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FolderField::setListShown(bool shown)
{
    // With no existing folders the wish is dropped here, so the list cannot open.
    m_wantShown = shown && !m_existing.isEmpty();
    rebuildList();
}

void FolderField::rebuildList()
{
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        // A row may be the one being clicked: it goes after its click, and
        // nameless so that nothing finds it in the meantime.
        if (QWidget *row = item->widget()) {
            row->hide();
            row->setObjectName(QString());
            row->deleteLater();
        }
        // takeAt() hands over the layout item, which is separate from the row widget and has to be
        // deleted here.
        delete item;
    }
    m_rows.clear();
    if (!m_wantShown) {
        m_list->hide();
        return;
    }
    const FolderSuggestions suggestions = FolderSuggestions::compute(m_existing, m_edit->text());
    for (qsizetype i = 0; i < suggestions.shown.size(); ++i) {
        const QString name = suggestions.shown.at(i);
        QPushButton *row = folderRow(EditorIcon::folder, name, u"folder_suggestion_"_s + QString::number(i), m_list);
        connect(row, &QPushButton::clicked, this, [this, name] { choose(name); });
        m_listLayout->addWidget(row);
        m_rows.append(name);
    }
    if (suggestions.hasMore) {
        QPushButton *more =
            folderRow(EditorIcon::dots, &AppLocalizations::moreFolders, u"folder_suggestion_more"_s, m_list, true);
        connect(more, &QPushButton::clicked, this, &FolderField::openAll);
        m_listLayout->addWidget(more);
    }
    // Nothing to suggest hides the frame, which would otherwise remain as an empty box of margins.
    m_list->setVisible(!suggestions.shown.isEmpty());
}

void FolderField::choose(const QString &name)
{
    m_wantShown = false;
    // A different text runs the textChanged handler, which asks for the list again; the
    // setListShown(false) below therefore has to come after it.
    m_edit->setText(name);
    m_edit->setCursorPosition(int(name.size()));
    setListShown(false);
    // Also covers choosing the name already in the field, where setText() changes nothing and
    // textChanged stays silent.
    emit changed();
}

void FolderField::openAll()
{
    setListShown(false);
    // The task gets a QPointer, as the field may be destroyed while the dialog is open; it is
    // checked again after the wait.
    startDetached(openAllTask(QPointer<FolderField>(this)), "folder field: all folders");
}

QCoro::Task<> FolderField::openAllTask(QPointer<FolderField> self)
{
    if (!self) co_return;
    const QStringList folders = self->m_existing;
    const std::optional<QString> chosen = co_await showAllFolders(self, folders);
    // No choice leaves the typed text as it is.
    if (!self || !chosen) co_return;
    self->choose(*chosen);
}

QCoro::Task<std::optional<QString>> FolderField::showAllFolders(QWidget *context, QStringList folders)
{
    auto *dialog = new QWidget(context);
    dialog->setObjectName(u"all_folders_dialog"_s);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(10);
    QPushButton *close = nullptr;
    layout->addWidget(EditorWidgets::header(EditorIcon::folder, &AppLocalizations::selectFolder,
                                            &AppLocalizations::close, u"all_folders"_s, dialog, &close));
    QScrollArea *scroll = createVerticalScrollArea(dialog);
    auto *listHost = new QWidget(scroll);
    listHost->setObjectName(u"scroll_content"_s);
    auto *list = new QVBoxLayout(listHost);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (i > 0) {
            auto *divider = new QFrame(listHost);
            divider->setProperty("role", u"divider"_s);
            list->addWidget(divider);
        }
        const QString name = folders.at(i);
        QPushButton *row = folderRow(EditorIcon::folder, name, u"folder_select_"_s + QString::number(i), listHost);
        // folderRow() turns focus off for the sake of the line edit; here there is none to
        // protect, and the rows must be reachable by Tab.
        row->setFocusPolicy(Qt::StrongFocus);
        // The folder's name is the dialog's answer; Cancel and the close button below pass no
        // value.
        QObject::connect(row, &QPushButton::clicked, dialog, [dialog, name] { Overlay::close(dialog, name); });
        list->addWidget(row);
    }
    // Takes up the spare height, so a few rows stay at the top of the 320 px area instead of
    // spreading out.
    list->addStretch(1);
    scroll->setWidget(listHost);
    scroll->setFixedHeight(320);
    layout->addWidget(scroll);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    QPushButton *cancel = EditorWidgets::button(&AppLocalizations::cancel, u"text"_s, u"all_folders_cancel"_s, dialog);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { Overlay::close(dialog); });
    QObject::connect(close, &QPushButton::clicked, dialog, [dialog] { Overlay::close(dialog); });

    OverlayOptions options;
    options.maxWidth = 400;
    options.objectName = u"all_folders_overlay"_s;
    const std::optional<QVariant> answer = co_await Overlay::show(context, dialog, options);
    if (!answer) co_return std::nullopt;
    co_return answer->toString();
}
