/*
 * Two modal dialogs, one listing the folders with their counts and one asking for a new folder
 * name, each opened by a static show() coroutine that resolves to the string handed to
 * Overlay::close. The list keeps its state in members (order, counts, selection, renames in
 * progress, last rename), and rebuildRows() redraws every row from them, so a change is made to
 * the state first and then drawn. A drag goes from the handle's callbacks through dropTarget() to
 * moveFolder(), which saves the new order. A rename is applied locally at once, then awaited from
 * the source, and on failure the list is read from the source again. Code after a co_await checks
 * that the dialog still exists before it touches a member.
 */
#include "features/totp/home/folders/folder_dialogs.h"

#include "core/localization/app_localizations.h"
#include "core/utils/detached_task.h"
#include "core/utils/folder_name_rules.h"
#include "core/utils/folder_utils.h"
#include "features/totp/home/logic/home_view_logic.h"
#include "widgets/centered_scroll.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The accent marks the selected folder, a row whose rename is in progress and the drop line; green
// is kept for a rename that just succeeded.
const QColor kFolderAccent(0xFFEE6C38);
const QColor kGreen(0xFF10B981);

// The drag handle of a folder row: a press starts a drag, each move shows
// where the folder would land, and the release over another row moves it
// there. Positions are global, so the rows' scrolling does not matter.
class DragHandle : public QLabel
{
public:
    // All three must be set: the handlers below call them without checking for an empty function.
    struct Callbacks
    {
        std::function<void()> started;
        std::function<void(int globalY)> moved;
        std::function<void(int globalY)> dropped;
    };

    DragHandle(Callbacks callbacks, QWidget *parent)
        : QLabel(QStringLiteral("⋮⋮"), parent), m_callbacks(std::move(callbacks))
    {
        setObjectName(QStringLiteral("folder_drag_handle"));
        setCursor(Qt::SizeVerCursor);
        setFixedWidth(22);
        setAlignment(Qt::AlignCenter);
        setProperty("role", QStringLiteral("muted"));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        m_callbacks.started();
    }
    // With mouse tracking off, Qt sends moves only while a button is held, and the pressed widget
    // keeps receiving them outside its own bounds, so the drag can be followed over the other
    // rows.
    void mouseMoveEvent(QMouseEvent *event) override
    {
        event->accept();
        m_callbacks.moved(int(event->globalPosition().y()));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Accepting keeps the release from passing up to the FolderRow, where a release inside the
        // row counts as a tap and would close the dialog with that folder.
        event->accept();
        m_callbacks.dropped(int(event->globalPosition().y()));
    }

private:
    Callbacks m_callbacks;
};

// The dragged row rises: its shadow grows from nothing to an elevation of
// 8 over 200 ms; the drop ends it at once.
void liftRow(QWidget *row, bool lifted)
{
    if (!lifted) {
        // Setting no effect deletes the installed shadow, and the animation is the shadow's child,
        // so a drop in the middle of the rise stops it too.
        row->setGraphicsEffect(nullptr);
        return;
    }
    auto *shadow = new QGraphicsDropShadowEffect(row);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 70));
    shadow->setBlurRadius(0);
    row->setGraphicsEffect(shadow);
    // Parented to the shadow, so the animation can't outlive the object whose blur it changes.
    auto *rise = new QVariantAnimation(shadow);
    rise->setStartValue(0.0);
    rise->setEndValue(16.0);
    rise->setDuration(200);
    rise->setEasingCurve(QEasingCurve::InOutCubic);
    QObject::connect(rise, &QVariantAnimation::valueChanged, shadow,
                     [shadow](const QVariant &value) { shadow->setBlurRadius(value.toReal()); });
    rise->start(QAbstractAnimation::DeleteWhenStopped);
}

// A row that acts as one large button. The tap counts on release and only inside the row, so
// moving the pointer off before letting go cancels it.
class FolderRow : public QFrame
{
public:
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
    }
};

} // namespace

// Takes a first snapshot of the counts and derives the display order from it. A source without a
// counts function gives an empty list.
FolderManagementDialog::FolderManagementDialog(Source source, std::optional<QString> selectedFolder, QWidget *parent)
    : QWidget(parent), m_source(std::move(source)), m_selected(std::move(selectedFolder)), m_markTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("folder_management_dialog"));
    m_counts = m_source.counts ? m_source.counts() : QMap<QString, int>();
    m_ordered = FolderUtils::sortFolders(m_counts.keys());
    m_markTimer->setSingleShot(true);
    m_markTimer->setInterval(kRenameMarkMs);
    // Ends the green mark of a finished rename; the rows hold no state of their own, so they have
    // to be rebuilt to lose it.
    connect(m_markTimer, &QTimer::timeout, this, [this] {
        m_lastRenameTarget.reset();
        rebuildRows();
    });

    const AppLocalizations texts = AppLocalizations::of(parent);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(14);
    auto *header = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("folder_management_title"));
    QFont f = m_title->font();
    f.setPixelSize(18);
    f.setBold(true);
    m_title->setFont(f);
    header->addWidget(m_title, 1);
    auto *close = new QPushButton(QStringLiteral("✕"), this);
    close->setObjectName(QStringLiteral("btn_folder_management_close"));
    close->setProperty("variant", QStringLiteral("icon"));
    connect(close, &QPushButton::clicked, this, [this] { Overlay::close(this); });
    header->addWidget(close);
    column->addLayout(header);

    QScrollArea *scroll = createVerticalScrollArea(this);
    m_rowsHost = new QWidget;
    m_rowsHost->setObjectName(QStringLiteral("scroll_content"));
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(6, 6, 6, 6);
    m_rows->setSpacing(4);
    // The scroll area takes ownership of the host, which was created without a parent.
    scroll->setWidget(m_rowsHost);
    scroll->setProperty("role", QStringLiteral("box"));
    scroll->setMinimumHeight(120);
    column->addWidget(scroll, 1);
    // The rows carry words of the tables and the theme's colours.
    LiveView::follow(this, [this, close](const AppLocalizations &t, const AppColors &) {
        close->setToolTip(t.close());
        close->setAccessibleName(t.close());
        // The constructor body leaves the title text and the rows to this call, since both depend
        // on the language and the rows also on the colours.
        rebuildRows();
    });
}

// Throws away every row and builds new ones from the members. Each row's callbacks hold its name
// and index as they were at this moment, so any change of m_ordered has to be followed by a call
// here.
void FolderManagementDialog::rebuildRows()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool dark = AppTheme::isDark();
    const AppColors c = AppTheme::colors(dark);
    m_title->setText(texts.allFolders() + QStringLiteral(" (") + QString::number(m_ordered.size()) + u')');
    // takeAt() hands over the layout item but not its widget, so both are freed. The widget goes
    // through deleteLater() because this can run inside a handler of the very row being removed,
    // as when a drop calls moveFolder(). The trailing stretch has no widget.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    if (m_ordered.isEmpty()) {
        auto *empty = new QLabel(texts.allFolders(), m_rowsHost);
        empty->setAlignment(Qt::AlignCenter);
        empty->setProperty("role", QStringLiteral("muted"));
        empty->setContentsMargins(0, 36, 0, 36);
        m_rows->addWidget(empty);
        return;
    }
    for (int i = 0; i < m_ordered.size(); ++i) {
        const QString name = m_ordered[i];
        // An empty optional equals no name, so without a selection no row is marked; the
        // comparison for the renamed row works the same way.
        const bool selected = m_selected == name;
        const bool syncing = m_syncing.contains(name);
        const bool renamed = m_lastRenameTarget == name;
        auto *row = new FolderRow;
        row->setParent(m_rowsHost);
        row->setObjectName(QStringLiteral("folder_item_") + name);
        row->setCursor(Qt::PointingHandCursor);
        row->setFixedHeight(48);
        QColor tint = Qt::transparent;
        // One tint per row, the most recent news first: a finished rename hides a running one, and
        // that hides the selection. Otherwise the tint stays transparent.
        if (renamed) {
            tint = kGreen;
            tint.setAlphaF(dark ? 0.14f : 0.09f);
        } else if (syncing) {
            tint = kFolderAccent;
            tint.setAlphaF(dark ? 0.10f : 0.06f);
        } else if (selected) {
            tint = kFolderAccent;
            tint.setAlphaF(0.08f);
        }
        // The id selector keeps the background on the row itself instead of its child labels and
        // buttons. Alpha is passed on the 0 to 255 scale, so 0.08 arrives as 20.
        row->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(%2,%3,%4,%5); border-radius: 10px; }")
                               .arg(row->objectName())
                               .arg(tint.red())
                               .arg(tint.green())
                               .arg(tint.blue())
                               .arg(tint.alpha()));
        row->onTap = [this, name] { Overlay::close(this, QVariant(name)); };
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(10, 4, 4, 4);
        layout->setSpacing(8);
        auto *icon = new QLabel(QStringLiteral("▸"), row);
        icon->setStyleSheet(QStringLiteral("color:%1;").arg(selected ? kFolderAccent.name() : c.textMuted.name()));
        layout->addWidget(icon);
        auto *label = new QLabel(name, row);
        // Names are shown literally, even if they contain something that looks like rich text.
        label->setTextFormat(Qt::PlainText);
        // The name's own width is ignored and it gets what the other cells leave over, so a long
        // name can't push the count, the button and the handle out of the row.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QFont f = label->font();
        f.setWeight(selected ? QFont::Bold : QFont::Medium);
        label->setFont(f);
        if (selected) label->setStyleSheet(QStringLiteral("color:%1;").arg(kFolderAccent.name()));
        layout->addWidget(label, 1);
        auto *count = new QLabel(texts.itemCount(m_counts.value(name)), row);
        count->setObjectName(QStringLiteral("folder_count_") + name);
        count->setStyleSheet(QStringLiteral("background:%1; border-radius:9px; padding:1px 8px; font-size:12px;")
                                 .arg(c.surfaceVariant.name()));
        layout->addWidget(count);
        auto *rename =
            new QPushButton(syncing ? QStringLiteral("⟳") : (renamed ? QStringLiteral("✓") : QStringLiteral("✎")), row);
        rename->setObjectName(QStringLiteral("btn_rename_folder_") + name);
        rename->setProperty("variant", QStringLiteral("icon"));
        rename->setFixedSize(32, 32);
        rename->setToolTip(syncing ? texts.folderSyncing() : texts.renameFolder());
        rename->setAccessibleName(rename->toolTip());
        if (renamed) rename->setStyleSheet(QStringLiteral("color:%1;").arg(kGreen.name()));
        // handleRename() also refuses a syncing name; disabling the button shows this to the user.
        rename->setEnabled(!syncing);
        // A slot can't await, so the coroutine is started detached. It takes its own copy of the
        // name, because the button may be deleted by a rebuild while the rename is still going on.
        connect(rename, &QPushButton::clicked, this,
                [this, name] { startDetached(handleRename(name), "rename folder"); });
        layout->addWidget(rename);
        DragHandle::Callbacks drag;
        drag.started = [row] { liftRow(row, true); };
        drag.moved = [this, i](int globalY) { showDropMarker(i, globalY); };
        // The target is a gap counted with the dragged row still in place, so the gaps on both
        // sides of it mean no move: for row 2 these are targets 2 and 3. The row is lowered and
        // the line hidden first, so that a drop without a move also cleans up.
        drag.dropped = [this, i, row](int globalY) {
            liftRow(row, false);
            hideDropMarker();
            const int target = dropTarget(globalY);
            if (target != i && target != i + 1) moveFolder(i, target);
        };
        auto *handle = new DragHandle(std::move(drag), row);
        layout->addWidget(handle);
        m_rows->addWidget(row);
    }
    // Takes up the spare height so that a few rows stay at the top. It comes last, which keeps
    // layout index and folder index equal.
    m_rows->addStretch();
}

// Turns a global pointer height into an insertion index from 0 to the number of folders. The
// middle of each row decides: with 48 pixel rows, a pointer 20 pixels into row 1 gives 1, and one
// 30 pixels into it gives 2, before the next row.
int FolderManagementDialog::dropTarget(int globalY) const
{
    // The row under the pointer is the target; below the last row counts
    // as the end.
    for (int r = 0; r < m_rows->count(); ++r) {
        QWidget *w = m_rows->itemAt(r)->widget();
        // The stretch at the end is a layout item without a widget.
        if (!w) continue;
        // Mapped anew on each call, so the current scroll position is already included.
        const int top = w->mapToGlobal(QPoint(0, 0)).y();
        if (globalY < top + w->height() / 2) return r;
    }
    return int(m_ordered.size());
}

// Looked up by object name instead of being kept in a member. The line is a child of the host but
// not in its layout, so rebuildRows() leaves it alone and later drags reuse it.
QWidget *FolderManagementDialog::dropMarker() const
{
    return m_rowsHost->findChild<QWidget *>(QStringLiteral("folder_drop_marker"), Qt::FindDirectChildrenOnly);
}

void FolderManagementDialog::showDropMarker(int from, int globalY)
{
    const int target = dropTarget(globalY);
    // The same test as on the drop, so a line shows only where letting go would move something.
    // The check for an empty list also keeps the index of the last row below from becoming -1.
    if (target == from || target == from + 1 || m_ordered.isEmpty()) {
        hideDropMarker();
        return;
    }
    QWidget *marker = dropMarker();
    if (!marker) {
        marker = new QFrame(m_rowsHost);
        marker->setObjectName(QStringLiteral("folder_drop_marker"));
        // The line lies over the rows and must not catch the mouse events meant for them.
        marker->setAttribute(Qt::WA_TransparentForMouseEvents);
        marker->setStyleSheet(QStringLiteral("background:%1; border-radius:1px;").arg(kFolderAccent.name()));
    }
    // A line in the gap before the target row, or after the last one.
    const int gap = m_rows->spacing();
    const bool atEnd = target >= int(m_ordered.size());
    QWidget *row = m_rows->itemAt(atEnd ? int(m_ordered.size()) - 1 : target)->widget();
    // Centres the 2 pixel line in the gap. With a spacing of 4, a row covering 6 to 53 and the
    // next starting at 58, the gap is 54 to 57, and both formulas give 55, so the line covers 55
    // and 56. The extra 1 at the end is there because bottom() is the last pixel inside the row.
    const int y = atEnd ? row->geometry().bottom() + 1 + gap / 2 - 1 : row->geometry().top() - gap / 2 - 1;
    marker->setGeometry(row->geometry().left(), y, row->width(), 2);
    marker->show();
    // Rows created after the line would otherwise be stacked above it.
    marker->raise();
}

void FolderManagementDialog::hideDropMarker()
{
    if (QWidget *marker = dropMarker()) marker->hide();
}

// The rebuild comes last and is required, because it gives every drag handle the index that
// matches the new order.
void FolderManagementDialog::moveFolder(int from, int to)
{
    m_ordered = HomeViewLogic::reorder(m_ordered, from, to);
    FolderUtils::saveFolderOrder(m_ordered);
    rebuildRows();
}

QCoro::Task<> FolderManagementDialog::handleRename(QString oldName)
{
    // A rename of this folder is still in progress; a second one would work on a name that is not
    // settled yet.
    if (m_syncing.contains(oldName)) co_return;
    // The dialog can be destroyed while the name is being asked for. The guard turns null then,
    // and it has to be tested before any use of the members.
    QPointer<FolderManagementDialog> self(this);
    const QStringList existing = m_counts.keys();
    const std::optional<QString> newName = co_await RenameFolderDialog::show(this, existing, oldName);
    if (!self || !newName || newName->isEmpty() || *newName == oldName) co_return;
    co_await applyRename(oldName, *newName);
}

// Shows the new name at once, marks it as syncing, then waits for the source. Success leads to a
// short green mark, while failure, an exception or a source without a rename function leads to a
// reload.
QCoro::Task<> FolderManagementDialog::applyRename(QString oldName, QString newName)
{
    QPointer<FolderManagementDialog> self(this);
    applyLocalRename(oldName, newName);
    // Keyed by the new name, because after the local rename that is the name the row carries.
    m_syncing.insert(newName);
    // The marked folder has just lost this name, so the old green mark no longer belongs to any
    // row.
    if (m_lastRenameTarget == oldName) m_lastRenameTarget.reset();
    rebuildRows();
    bool ok = false;
    try {
        if (m_source.rename) {
            // A local copy keeps the callable, and whatever it captured, alive through the await
            // even if the dialog and its m_source are destroyed meanwhile.
            auto rename = m_source.rename;
            ok = co_await rename(oldName, newName);
        }
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("重命名文件夹失败: ") + QString::fromUtf8(caught.what());
        ok = false;
    }
    // Until here nothing after the await has touched a member. If the dialog is gone, the result
    // has nowhere to be shown.
    if (!self) co_return;
    m_syncing.remove(newName);
    if (ok) {
        m_lastRenameTarget = newName;
        // Starting a timer that is already running restarts it, so a second rename gets the full
        // marking time.
        m_markTimer->start();
        rebuildRows();
        co_return;
    }
    if (m_lastRenameTarget == newName) m_lastRenameTarget.reset();
    // A rename that failed part-way may have moved some records: show what the
    // vault holds now instead of undoing the local change blindly.
    if (m_selected == newName) m_selected = oldName;
    // Comes after the selection has been put back to the old name, because the reload drops that
    // selection again if the source no longer has the folder.
    reloadFromSource();
}

// Takes new counts while disturbing the visible order as little as possible. Names that still
// exist keep their relative order, vanished ones drop out and the rest are appended. With the
// order A, New, B and a source that holds A, B, Old, the result is A, B, Old.
void FolderManagementDialog::reloadFromSource()
{
    if (!m_source.counts) {
        rebuildRows();
        return;
    }
    m_counts = m_source.counts();
    QStringList ordered;
    for (const QString &name : std::as_const(m_ordered)) {
        if (m_counts.contains(name)) ordered.append(name);
    }
    for (const QString &name : FolderUtils::sortFolders(m_counts.keys())) {
        if (!ordered.contains(name)) ordered.append(name);
    }
    m_ordered = ordered;
    // The unclassified folder stays selected even when the counts have no entry for it; any other
    // selection that has vanished is cleared.
    if (m_selected && !m_counts.contains(*m_selected) && *m_selected != FolderUtils::kUnclassifiedFolder)
        m_selected.reset();
    rebuildRows();
}

// Moves the count, the place in the order and the selection to the new name, without touching the
// source's records.
void FolderManagementDialog::applyLocalRename(const QString &from, const QString &to)
{
    const int count = m_counts.take(from);
    // Adds to what the target already has: renaming a folder of 3 into an existing one of 2 gives
    // 5. take() returns 0 for an unknown name.
    m_counts[to] = m_counts.value(to) + count;
    const qsizetype at = m_ordered.indexOf(from);
    if (at >= 0) {
        m_ordered[at] = to;
        // If the target was already listed, its name now appears twice; the first occurrence is
        // kept.
        m_ordered.removeDuplicates();
    } else if (!m_ordered.contains(to)) {
        m_ordered.append(to);
    }
    if (m_selected == from) m_selected = to;
    FolderUtils::saveFolderOrder(m_ordered);
}

QCoro::Task<std::optional<QString>> FolderManagementDialog::show(QWidget *context, Source source,
                                                                 std::optional<QString> selectedFolder)
{
    auto *dialog = new FolderManagementDialog(std::move(source), std::move(selectedFolder), context);
    const std::optional<QVariant> answer = co_await AdaptiveModalSheet::show(context, dialog, 460, 0.85);
    // No answer means closed without a choice. The dialog itself is not touched after the await,
    // only the returned value.
    if (!answer) co_return std::nullopt;
    co_return answer->toString();
}

RenameFolderDialog::RenameFolderDialog(QStringList existingNames, QString currentName, QWidget *parent)
    : QWidget(parent), m_existing(std::move(existingNames)), m_current(std::move(currentName))
{
    setObjectName(QStringLiteral("rename_folder_dialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(this);
    QFont f = title->font();
    f.setPixelSize(17);
    f.setBold(true);
    title->setFont(f);
    header->addWidget(title, 1);
    auto *close = new QPushButton(QStringLiteral("✕"), this);
    close->setObjectName(QStringLiteral("btn_rename_folder_close"));
    close->setProperty("variant", QStringLiteral("icon"));
    connect(close, &QPushButton::clicked, this, [this] { Overlay::close(this); });
    header->addWidget(close);
    column->addLayout(header);
    auto *label = new QLabel(this);
    label->setProperty("role", QStringLiteral("caption"));
    column->addWidget(label);
    m_field = new QLineEdit(m_current, this);
    m_field->setObjectName(QStringLiteral("input_rename_folder"));
    // Installed after the current name was put in, so it applies to what the user types next.
    m_field->setValidator(FolderUtils::inputFormatter(m_field));
    m_field->selectAll();
    // textEdited comes from user input, not from setText(). The remembered check is cleared along
    // with the label, so that a later language change does not fill in an outdated message.
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        m_error->hide();
        m_shownError.reset();
    });
    // Qt emits returnPressed only while the validator finds the text acceptable. The confirm
    // button does not ask the validator, so confirm() makes the full check itself.
    connect(m_field, &QLineEdit::returnPressed, this, &RenameFolderDialog::confirm);
    column->addWidget(m_field);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("rename_folder_error"));
    m_error->hide();
    column->addWidget(m_error);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(this);
    cancel->setObjectName(QStringLiteral("btn_rename_folder_cancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, [this] { Overlay::close(this); });
    auto *ok = new QPushButton(this);
    ok->setObjectName(QStringLiteral("btn_rename_folder_confirm"));
    ok->setProperty("variant", QStringLiteral("filled"));
    connect(ok, &QPushButton::clicked, this, &RenameFolderDialog::confirm);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    // The captured pointers are children of this dialog and live as long as it does.
    LiveView::follow(this, [=, this](const AppLocalizations &texts, const AppColors &colours) {
        title->setText(texts.renameFolder());
        close->setAccessibleName(texts.close());
        label->setText(texts.newFolderName());
        m_field->setPlaceholderText(texts.folderHint());
        m_field->setAccessibleName(texts.newFolderName());
        m_error->setStyleSheet(QStringLiteral("color:%1; font-size:12px;").arg(colours.danger.name()));
        // A shown error is said again in the new language.
        if (m_shownError) m_error->setText(renameErrorText(*m_shownError, texts));
        cancel->setText(texts.cancel());
        ok->setText(texts.confirm());
    });
    // Runs on the next turn of the event loop, because the field is not on screen during
    // construction. Selecting the whole name lets the first keystroke replace it.
    QTimer::singleShot(0, m_field, [field = QPointer<QLineEdit>(m_field)] {
        if (field) {
            field->setFocus();
            field->selectAll();
        }
    });
}

QString RenameFolderDialog::errorText() const
{
    // isVisible() also depends on the parents, so the result is empty while the dialog itself is
    // not shown, even with an error set.
    return m_error->isVisible() ? m_error->text() : QString();
}

// Static and driven by the check alone, so the same result can be worded again in another
// language. The two outcomes that close the dialog have no text.
QString RenameFolderDialog::renameErrorText(HomeViewLogic::RenameCheck check, const AppLocalizations &texts)
{
    switch (check) {
    case HomeViewLogic::RenameCheck::empty:
        return texts.folderNameEmpty();
    case HomeViewLogic::RenameCheck::invalid:
        return texts.folderNameInvalid();
    case HomeViewLogic::RenameCheck::exists:
        return texts.folderNameExists();
    case HomeViewLogic::RenameCheck::unchanged:
    case HomeViewLogic::RenameCheck::ok:
        break;
    }
    return {};
}

// Closes the dialog with the trimmed name or keeps it open with a reason. Surrounding spaces never
// count: " Work " is checked and returned as "Work", and for a folder already called Work it
// closes without an answer.
void RenameFolderDialog::confirm()
{
    const QString name = m_field->text().trimmed();
    const HomeViewLogic::RenameCheck check = HomeViewLogic::checkRename(name, m_current, m_existing);
    switch (check) {
    case HomeViewLogic::RenameCheck::unchanged:
        Overlay::close(this);
        return;
    case HomeViewLogic::RenameCheck::ok:
        Overlay::close(this, QVariant(name));
        return;
    case HomeViewLogic::RenameCheck::empty:
    case HomeViewLogic::RenameCheck::invalid:
    case HomeViewLogic::RenameCheck::exists:
        break;
    }
    // The check is stored, not its text, so that the language callback in the constructor can
    // translate a message already on screen.
    m_shownError = check;
    m_error->setText(renameErrorText(check, AppLocalizations::of(this)));
    m_error->show();
}

QCoro::Task<std::optional<QString>> RenameFolderDialog::show(QWidget *context, QStringList existingNames,
                                                             QString currentName)
{
    auto *dialog = new RenameFolderDialog(std::move(existingNames), std::move(currentName), context);
    OverlayOptions options;
    options.maxWidth = 400;
    options.objectName = QStringLiteral("rename_folder_overlay");
    const std::optional<QVariant> answer = co_await Overlay::show(context, dialog, std::move(options));
    // Cancel, the close button and an unchanged name all close without a value and end here.
    if (!answer) co_return std::nullopt;
    co_return answer->toString();
}
