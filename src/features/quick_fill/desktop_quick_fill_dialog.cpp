/*
 * Shows a searchable palette of vault records in an overlay and copies a user name, password or
 * one-time code, or has them typed by the autofill service. show() allows one palette at a time
 * and waits until its overlay closes; only then does it start an unlock asked for in the palette.
 * QuickFillModel holds the query result and the current row, the list model and the delegate read
 * from it, and each change to it here is followed by rebuild(). Keys go through handleKey and
 * clicks through activateRow, and both end in the same copy and type methods. Work that must wait
 * runs in static coroutines, which hold the palette or its host by QPointer because either may be
 * gone on resumption.
 */
#include "features/quick_fill/desktop_quick_fill_dialog.h"

#include "app/auth_guard.h"
#include "core/localization/app_localizations.h"
#include "core/localization/desktop_lock_texts.h"
#include "core/platform/shortcut_keys.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/services/autofill/desktop_autofill_service.h"
#include "core/utils/detached_task.h"
#include "core/utils/totp_generator.h"
#include "features/session/session_controller.h"
#include "features/vault/vault_recovery_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

// The rows of the filtered list; the delegate reads the records from the palette.
class QuickFillListModel : public QAbstractListModel
{
public:
    // Keeps a reference, not a copy, so the palette's model has to stay alive while the view can
    // still ask for rows.
    explicit QuickFillListModel(const QuickFillModel &model, QObject *parent)
        : QAbstractListModel(parent), m_model(model)
    {}
    // Answers with the count of the last reset, not the live one, so the view never sees the
    // number of rows change outside a model reset. A valid parent has no children, because the
    // list is flat.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : m_count; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The row is checked against the live model, which may already be shorter than m_count
        // when a reset is still to come. Only the accessible text is served here; the visible text
        // is painted by the delegate.
        if (role == Qt::AccessibleTextRole && index.row() < m_model.count())
            return QuickFillRules::rowTitle(m_model.recordAt(index.row()));
        return {};
    }
    void reset()
    {
        // The count may change only between the begin and end calls, which tell the view to drop
        // its old indexes. Call this after any change to the palette's model, as rebuild() does.
        beginResetModel();
        m_count = m_model.count();
        endResetModel();
    }

private:
    const QuickFillModel &m_model;
    // The number of rows the view has been told about; it changes in reset() alone.
    int m_count = 0;
};

namespace {

// One flag for the whole process. It is a plain bool, so show() and isOpen() belong on the GUI
// thread.
bool g_quickFillOpen = false;

QString quickFillPillText(const AppLocalizations &texts, DesktopQuickFillDialog::Pill pill)
{
    switch (pill) {
    case DesktopQuickFillDialog::Pill::User:
        return texts.quickFillPillUser();
    case DesktopQuickFillDialog::Pill::Pass:
        return texts.quickFillPillPass();
    case DesktopQuickFillDialog::Pill::Otp:
        return texts.quickFillPillOtp();
    case DesktopQuickFillDialog::Pill::Type:
        return texts.quickFillPillType();
    }
    // Reached only with a value outside the four pills; the switch has no default, so a compiler
    // can warn when a new pill is not handled.
    return {};
}

// pillRects measures with this font and the delegate paints with it, so size and weight agree. The
// family still comes from the font passed in.
QFont quickFillPillFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Draws each row: title, user name, the orange tint of the current row and
// the action pills. Clicks go back to the palette.
class QuickFillRowDelegate : public QStyledItemDelegate
{
public:
    explicit QuickFillRowDelegate(DesktopQuickFillDialog *dialog) : QStyledItemDelegate(dialog), m_dialog(dialog) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The height must be the same for all rows: the view is set to uniform item sizes, and the
        // Page keys divide by this constant.
        return {100, DesktopQuickFillDialog::kRowHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QuickFillModel &model = m_dialog->model();
        // A repaint may come after the records have shrunk but before the list is reset, and
        // recordAt must not be asked for a row beyond the end.
        if (index.row() >= model.count()) return;
        const TotpRecord &record = model.recordAt(index.row());
        const AppColors colors = AppTheme::colors(AppTheme::isDark());
        const AppLocalizations texts = AppLocalizations::of(m_dialog);
        // The view uses one painter for several rows, so font, pen and brush are put back at the
        // end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect box = option.rect.adjusted(6, 2, -6, -2);
        // The highlight follows the palette's own current index, because selection is switched off
        // in the view.
        if (index.row() == model.currentIndex()) {
            QColor tint = colors.accent;
            tint.setAlphaF(colors.dark ? 0.22f : 0.12f);
            painter->setPen(Qt::NoPen);
            painter->setBrush(tint);
            painter->drawRoundedRect(box, 10, 10);
        }
        // The same geometry that activateRow tests clicks against, so a pill reacts where it is
        // drawn.
        const auto pills = m_dialog->pillRects(record, option.rect);
        int textRight = box.right() - 10;
        // pillRects returns the pills from left to right, so the first one marks where the text
        // has to stop.
        if (!pills.isEmpty()) textRight = pills.first().second.left() - 10;
        // The width is held at zero when the pills take up the whole row. With a row from x = 0 to
        // 399 and no pills, the box spans 6 to 393, textRight is 383 and the text gets 383 - 6 -
        // 12 = 365 pixels.
        const QRect textBox(box.left() + 12, box.top(), std::max(0, textRight - box.left() - 12), box.height());
        const QString user = QuickFillRules::usernameToFill(record);
        QFont titleFont = option.font;
        titleFont.setWeight(QFont::DemiBold);
        painter->setFont(titleFont);
        painter->setPen(colors.text);
        const QFontMetrics titleMetrics(titleFont);
        const QString title =
            titleMetrics.elidedText(QuickFillRules::rowTitle(record), Qt::ElideRight, textBox.width());
        // Without a user name the title is centred over the full height; otherwise the two lines
        // meet at the middle of the row.
        if (user.isEmpty()) {
            painter->drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, title);
        } else {
            // In a box 52 pixels high, half is 26: the title sits at the bottom of the upper 26
            // pixels and the user name starts 27 pixels below the top.
            const int half = textBox.height() / 2;
            painter->drawText(textBox.adjusted(0, 0, 0, -half), Qt::AlignBottom | Qt::AlignLeft, title);
            QFont userFont = option.font;
            userFont.setPixelSize(12);
            painter->setFont(userFont);
            painter->setPen(colors.textMuted);
            const QString shown = QFontMetrics(userFont).elidedText(user, Qt::ElideRight, textBox.width());
            painter->drawText(textBox.adjusted(0, half + 1, 0, 0), Qt::AlignTop | Qt::AlignLeft, shown);
        }
        painter->setFont(quickFillPillFont(option.font));
        for (const auto &[pill, rect] : pills) {
            // The password pill is filled with the accent colour, as it does the same as Enter or
            // a click beside the pills.
            const bool primary = pill == DesktopQuickFillDialog::Pill::Pass;
            painter->setPen(primary ? Qt::NoPen : QPen(colors.outline));
            painter->setBrush(primary ? colors.accent : colors.surfaceVariant);
            // The half pixel inset puts the one pixel outline on pixel centres, which keeps it
            // sharp; a radius of half the height rounds the ends fully.
            painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), rect.height() / 2.0,
                                     rect.height() / 2.0);
            painter->setPen(primary ? colors.onAccent : colors.text);
            painter->drawText(rect, Qt::AlignCenter, quickFillPillText(texts, pill));
        }
        painter->restore();
    }

    // Acts on the release of the left button inside the row. The mouse position and option.rect
    // are both in viewport coordinates, which is what activateRow expects.
    bool editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint())) {
                m_dialog->activateRow(index.row(), mouse->position().toPoint());
                return true;
            }
        }
        return false;
    }

private:
    DesktopQuickFillDialog *m_dialog;
};

// A small glyph in a rounded square: the palette's bolt, the locked body's padlock.
QPixmap quickFillGlyph(bool bolt, int size, const QColor &background, const QColor &foreground)
{
    // The pixmap is made in device pixels but painted in logical ones. With size 32 and a ratio of
    // 2 it holds 64 by 64 pixels, while the drawing below still runs from 0 to 32.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // An invalid colour means no square behind the glyph; the padlock of the locked page is drawn
    // that way.
    if (background.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.28, size * 0.28);
    }
    const qreal s = size;
    if (bolt) {
        QPainterPath path;
        // The corners are fractions of the size, so the shape scales with it: at size 32 the path
        // starts at 17.92, 5.12.
        path.moveTo(s * 0.56, s * 0.16);
        path.lineTo(s * 0.28, s * 0.56);
        path.lineTo(s * 0.48, s * 0.56);
        path.lineTo(s * 0.42, s * 0.84);
        path.lineTo(s * 0.72, s * 0.42);
        path.lineTo(s * 0.52, s * 0.42);
        path.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(foreground);
        painter.drawPath(path);
    } else {
        QPen pen(foreground, s * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half of the
        // ellipse. Its ends lie at 0.2 + 0.36 / 2 = 0.38 of the height, where the two straight
        // lines take over down to the body at 0.46.
        painter.drawArc(QRectF(s * 0.34, s * 0.2, s * 0.32, s * 0.36), 0, 180 * 16);
        painter.drawLine(QPointF(s * 0.34, s * 0.38), QPointF(s * 0.34, s * 0.46));
        painter.drawLine(QPointF(s * 0.66, s * 0.38), QPointF(s * 0.66, s * 0.46));
        painter.setPen(Qt::NoPen);
        painter.setBrush(foreground);
        painter.drawRoundedRect(QRectF(s * 0.26, s * 0.46, s * 0.48, s * 0.36), s * 0.06, s * 0.06);
    }
    return pixmap;
}

} // namespace

// The coroutine finishes when the palette has closed and, if an unlock was asked for, when that
// has ended too. It ends at once, without a message, if a palette is already open, the context is
// null or the app is locked.
QCoro::Task<> DesktopQuickFillDialog::show(QWidget *context, SessionController &controller, Dependencies dependencies)
{
    if (g_quickFillOpen || !context) co_return;
    // Whatever road leads here, a locked app lists nothing of the vault.
    if (const AuthGuardState *guard = AuthGuard::of(context); guard && guard->isLocked()) co_return;
    // Nothing is awaited between the test above and this line, so a second call cannot slip in
    // between.
    g_quickFillOpen = true;
    // Window and session may be destroyed while the overlay is open, so both are held weakly and
    // tested again before the unlock.
    QPointer<QWidget> window(OverlayLayer::hostFor(context));
    QPointer<SessionController> session(&controller);
    // Shared with the palette, because the answer is read after the palette has closed.
    auto unlockRequested = std::make_shared<bool>(false);
    std::function<QCoro::Task<>(QWidget *, SessionController &)> unlockVault;
    {
        // Clears the flag however the block is left, also by an exception. The block ends before
        // the unlock is awaited, so isOpen() is already false while the unlock dialog is up.
        struct ClearFlag
        {
            ~ClearFlag() { g_quickFillOpen = false; }
        } clearFlag;
        // Built inside the window's tree, so that it reads the window's language.
        auto *dialog = new DesktopQuickFillDialog(controller, std::move(dependencies), window);
        dialog->m_unlockRequested = unlockRequested;
        // Copied from the dialog rather than from the argument, which has been moved away; by now
        // the constructor has also filled in the default.
        unlockVault = dialog->m_dependencies.unlockVault;
        OverlayOptions options;
        options.maxWidth = kMaxWidth;
        options.maxHeightFactor = 0.9;
        options.barrierDismissible = true;
        options.objectName = u"desktop_quick_fill_overlay"_s;
        // Suspends here until the overlay has closed.
        co_await Overlay::show(context, dialog, options);
    }
    // The unlock dialog opens once the palette is gone; nothing of it is used here.
    if (*unlockRequested && window && session && unlockVault) {
        QCoro::Task<> unlocking = unlockVault(window, *session);
        co_await unlocking;
    }
}

bool DesktopQuickFillDialog::isOpen()
{
    return g_quickFillOpen;
}

DesktopQuickFillDialog::DesktopQuickFillDialog(SessionController &controller, Dependencies dependencies,
                                               QWidget *parent)
    : QWidget(parent), m_controller(controller), m_dependencies(std::move(dependencies))
{
    // Each dependency left empty gets its default here, so the rest of the class calls them
    // without testing. A caller can replace any of them one by one.
    if (!m_dependencies.clock) m_dependencies.clock = [] { return QDateTime::currentDateTime(); };
    if (!m_dependencies.copySensitive)
        m_dependencies.copySensitive = [](QString text) {
            return ClipboardGuardService::instance().copySensitive(std::move(text));
        };
    if (!m_dependencies.copyPlain)
        m_dependencies.copyPlain = [](const QString &text) {
            if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
        };
    if (!m_dependencies.vaultLocked) {
        SessionController *session = &m_controller;
        // A vault without encryption never counts as locked. The lambda keeps a plain pointer, so
        // the controller has to outlive the palette.
        m_dependencies.vaultLocked = [session] { return session->vaultEncrypted() && session->isVaultLocked(); };
    }
    if (!m_dependencies.autofill) m_dependencies.autofill = &DesktopAutofillService::instance();
    if (!m_dependencies.unlockVault)
        m_dependencies.unlockVault = [](QWidget *context, SessionController &session) -> QCoro::Task<> {
            // The inner lambda is the coroutine and takes its values as arguments, which are
            // copied into the coroutine frame. Captures would belong to the temporary lambda
            // object and be gone once the coroutine resumes.
            return [](QWidget *target, SessionController *c) -> QCoro::Task<> {
                co_await VaultRecoveryDialog::show(target, *c, false);
            }(context, &session);
        };

    setObjectName(u"desktop_quick_fill_dialog"_s);
    setMaximumWidth(kMaxWidth);
    setMaximumHeight(kMaxHeight);
    // Has to come before reloadRecords(), which ends in rebuild() and touches the widgets created
    // here.
    buildUi();
    reloadRecords();
    // Keeps an open palette in step with the session: when the vault is locked meanwhile, the
    // reload empties the list and shows the locked page.
    connect(&m_controller, &SessionController::changed, this, [this] { reloadRecords(); });

    // The state comes from awaited service calls, so the palette can appear first; the Type pills
    // and the longer footer are added when the answer arrives.
    startDetached(loadAutoTypeState(QPointer<DesktopQuickFillDialog>(this), m_dependencies.autofill),
                  "quick fill auto-type state");
    // After the first frame, the search field takes the keys.
    QPointer<DesktopQuickFillDialog> self(this);
    QTimer::singleShot(0, this, [self] {
        // A locked palette has its search field disabled, and then the focus is left alone.
        if (self && self->m_search->isEnabled()) self->m_search->setFocus(Qt::OtherFocusReason);
    });
}

DesktopQuickFillDialog::~DesktopQuickFillDialog() = default;

void DesktopQuickFillDialog::buildUi()
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout();
    header->setContentsMargins(16, 14, 12, 12);
    header->setSpacing(10);
    auto *bolt = new QLabel(this);
    bolt->setObjectName(u"desktop_quick_fill_icon"_s);
    bolt->setPixmap(quickFillGlyph(true, 32, colors.accent, colors.onAccent));
    bolt->setFixedSize(32, 32);
    header->addWidget(bolt);
    m_search = new QLineEdit(this);
    m_search->setObjectName(u"desktop_quick_fill_search"_s);
    m_search->setFrame(false);
    m_search->setStyleSheet(
        u"QLineEdit { background: transparent; border: none; padding: 6px 2px; font-size: 15px; }"_s);
    // The filter sees key presses before the field does, so arrows, Enter and the shortcuts work
    // while the user types; it also refits the hint on a resize.
    m_search->installEventFilter(this);
    // textEdited fires for the user's input only, not for text set by code.
    connect(m_search, &QLineEdit::textEdited, this, &DesktopQuickFillDialog::onQueryEdited);
    header->addWidget(m_search, 1);
    m_close = new QPushButton(this);
    m_close->setObjectName(u"desktop_quick_fill_close"_s);
    m_close->setProperty("variant", u"icon"_s);
    m_close->setCursor(Qt::PointingHandCursor);
    // The button can be reached with Tab, but a click on it does not take the focus from the
    // search field.
    m_close->setFocusPolicy(Qt::TabFocus);
    connect(m_close, &QPushButton::clicked, this, [this] { closePalette(); });
    header->addWidget(m_close);
    layout->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setProperty("role", u"divider"_s);
    layout->addWidget(divider);

    m_body = new QStackedWidget(this);
    // Locked.
    m_lockedPage = new QWidget(m_body);
    m_lockedPage->setObjectName(u"desktop_quick_fill_locked"_s);
    auto *locked = new QVBoxLayout(m_lockedPage);
    locked->setContentsMargins(32, 28, 32, 28);
    locked->setSpacing(10);
    locked->addStretch(1);
    auto *padlock = new QLabel(m_lockedPage);
    padlock->setPixmap(quickFillGlyph(false, 48, QColor(), colors.accent));
    padlock->setAlignment(Qt::AlignCenter);
    locked->addWidget(padlock);
    auto *lockedTitle = new QLabel(m_lockedPage);
    lockedTitle->setObjectName(u"desktop_quick_fill_locked_title"_s);
    lockedTitle->setProperty("role", u"title"_s);
    lockedTitle->setAlignment(Qt::AlignCenter);
    locked->addWidget(lockedTitle);
    auto *lockedBody = new QLabel(m_lockedPage);
    lockedBody->setProperty("role", u"muted"_s);
    lockedBody->setWordWrap(true);
    lockedBody->setAlignment(Qt::AlignCenter);
    locked->addWidget(lockedBody);
    m_unlock = new QPushButton(m_lockedPage);
    m_unlock->setObjectName(u"desktop_quick_fill_unlock"_s);
    m_unlock->setProperty("variant", u"filled"_s);
    m_unlock->setCursor(Qt::PointingHandCursor);
    connect(m_unlock, &QPushButton::clicked, this, [this] { unlock(); });
    auto *unlockRow = new QHBoxLayout();
    unlockRow->addStretch(1);
    unlockRow->addWidget(m_unlock);
    unlockRow->addStretch(1);
    locked->addLayout(unlockRow);
    locked->addStretch(1);
    m_body->addWidget(m_lockedPage);
    // No match.
    m_empty = new QLabel(m_body);
    m_empty->setObjectName(u"desktop_quick_fill_empty"_s);
    m_empty->setProperty("role", u"muted"_s);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(120);
    m_body->addWidget(m_empty);
    // The rows.
    m_list = new QListView(m_body);
    m_list->setObjectName(u"desktop_quick_fill_list"_s);
    // The list never takes the focus, so the keys stay with the search field after a click on a
    // row.
    m_list->setFocusPolicy(Qt::NoFocus);
    // The current row lives in QuickFillModel and is painted by the delegate; a selection in the
    // view would be a second, separate state.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Lets the view measure one row and use it for all, which holds because the delegate's
    // sizeHint is constant.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(u"QListView { background: transparent; border: none; }"_s);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    m_listModel = new QuickFillListModel(m_model, this);
    m_list->setModel(m_listModel);
    // The view does not take ownership of a delegate; the dialog, passed as its parent, deletes
    // it.
    m_list->setItemDelegate(new QuickFillRowDelegate(this));
    m_body->addWidget(m_list);
    layout->addWidget(m_body, 1);

    auto *footerDivider = new QFrame(this);
    footerDivider->setProperty("role", u"divider"_s);
    layout->addWidget(footerDivider);
    m_footer = new QLabel(this);
    m_footer->setObjectName(u"desktop_quick_fill_footer"_s);
    m_footer->setProperty("role", u"caption"_s);
    m_footer->setContentsMargins(16, 8, 16, 10);
    // The arrows are not in every proportional face.
    QFont footerFont = m_footer->font();
    QStringList families = AppTheme::fontFamilies();
    families.append(u"Noto Sans Mono CJK SC"_s);
    footerFont.setFamilies(families);
    m_footer->setFont(footerFont);
    layout->addWidget(m_footer);

    // Registered last, because the callback uses the search field, the pages, the list and the
    // footer. The two labels are captured as plain pointers and are children of this palette.
    LiveView::follow(this, [this, lockedTitle, lockedBody](const AppLocalizations &texts, const AppColors &c) {
        m_search->setAccessibleName(texts.quickFillSearchHint());
        fitSearchHint();
        m_close->setToolTip(texts.quickFillClose());
        m_close->setAccessibleName(texts.quickFillClose());
        m_close->setIcon(AppIcons::icon(AppIcon::close, c.textMuted, 18));
        lockedTitle->setText(texts.quickFillVaultLocked());
        lockedBody->setText(texts.quickFillVaultLockedBody());
        m_unlock->setText(buttonLabel(texts.quickFillUnlockVault()));
        m_unlock->setAccessibleName(texts.quickFillUnlockVault());
        m_empty->setText(texts.quickFillNoMatch());
        // The footer, and the rows' pills, which are painted.
        rebuild();
        // The pills are no widgets, so a new language or theme reaches them only through a
        // repaint.
        m_list->viewport()->update();
    });
}

bool DesktopQuickFillDialog::isLocked() const
{
    // Asked afresh each time and not stored, so a lock that happens while the palette is open is
    // seen by the next key or click.
    return m_dependencies.vaultLocked();
}

void DesktopQuickFillDialog::reloadRecords()
{
    // For a locked vault the model is given an empty list, so the records it held before are
    // dropped, not just hidden.
    m_model.setRecords(isLocked() ? QList<TotpRecord>{} : m_controller.activeRecords());
    rebuild();
}

void DesktopQuickFillDialog::onQueryEdited(const QString &text)
{
    m_model.setQuery(text);
    rebuild();
}

// Brings the widgets in line with the model and the lock state without changing either. Call it
// after any change to the records, the query, the current row or the auto-type state.
void DesktopQuickFillDialog::rebuild()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool locked = isLocked();
    m_search->setEnabled(!locked);
    // The lock is tested first: a locked vault also has an empty model and would otherwise show
    // the "no match" text.
    if (locked) {
        m_body->setCurrentWidget(m_lockedPage);
    } else if (m_model.isEmpty()) {
        m_body->setCurrentWidget(m_empty);
    } else {
        m_body->setCurrentWidget(m_list);
    }
    // The reset must come before the scroll, since index() gives a valid index only for rows
    // within the count the list model has announced.
    m_listModel->reset();
    if (!locked && !m_model.isEmpty()) m_list->scrollTo(m_listModel->index(m_model.currentIndex()));
    QString footer = texts.quickFillFooter();
    if (m_autoTypeAvailable) footer += texts.quickFillFooterAutoType();
    m_footer->setText(footer);
}

void DesktopQuickFillDialog::fitSearchHint()
{
    // A narrow palette shows the search hint without its bracketed key tip
    // (the footer names the Enter key too) rather than cut short.
    const QString hint = AppLocalizations::of(this).quickFillSearchHint();
    QString shown = hint;
    // Twelve pixels are kept back, so the hint is shortened slightly before it would touch the
    // edge.
    const int room = m_search->width() - 12;
    if (QFontMetrics(m_search->font()).horizontalAdvance(hint) > room) {
        // Finds the first bracket, full-width or plain; a missing one counts as the end of the
        // hint. For "Search (Enter)" the plain bracket is at 7 and the other counts as 14, so the
        // first 7 characters stay and trimming leaves "Search". Without brackets the hint stays
        // whole.
        const qsizetype bracket = std::min(hint.indexOf(u'（') < 0 ? hint.size() : hint.indexOf(u'（'),
                                           hint.indexOf(u'(') < 0 ? hint.size() : hint.indexOf(u'('));
        shown = hint.left(bracket).trimmed();
    }
    if (m_search->placeholderText() != shown) m_search->setPlaceholderText(shown);
}

QSize DesktopQuickFillDialog::sizeHint() const
{
    return {kMaxWidth, kMaxHeight};
}

// The order here is the order on screen, from left to right. What is absent from the record gets
// no pill, so a row may have none at all.
QList<DesktopQuickFillDialog::Pill> DesktopQuickFillDialog::pillsFor(const TotpRecord &record) const
{
    QList<Pill> pills;
    const bool hasUser = !QuickFillRules::usernameToFill(record).isEmpty();
    const bool hasPassword = !QuickFillRules::passwordToFill(record).isEmpty();
    if (hasUser) pills.append(Pill::User);
    if (hasPassword) pills.append(Pill::Pass);
    if (QuickFillRules::hasCode(record)) pills.append(Pill::Otp);
    // Needs a user name or a password, the same condition as in triggerAutoType; a record with
    // only a code gets no Type pill.
    if (m_autoTypeAvailable && (hasUser || hasPassword)) pills.append(Pill::Type);
    return pills;
}

// Works out the pill areas from the record and the row alone, and serves both painting and clicks.
// The rectangles are in the coordinates of rowRect.
QList<QPair<DesktopQuickFillDialog::Pill, QRect>> DesktopQuickFillDialog::pillRects(const TotpRecord &record,
                                                                                    const QRect &rowRect) const
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const QFontMetrics metrics(quickFillPillFont(font()));
    const QList<Pill> pills = pillsFor(record);
    QList<QPair<Pill, QRect>> rects;
    int right = rowRect.right() - 14;
    const int height = 24;
    // QRect's centre rounds down, which the added 1 makes up for: in a row 56 pixels high from y =
    // 0 the centre is 27 and the top 16, leaving 16 pixels above and below the pill.
    const int top = rowRect.center().y() - height / 2 + 1;
    // Lays the pills out from the right edge, last one first, and prepends each so that the result
    // reads from left to right again. With right at 385 and widths of 50 and 40, the last pill
    // covers 346 to 385, right moves to 339 and the first covers 290 to 339, with 6 pixels between
    // them.
    for (auto it = pills.crbegin(); it != pills.crend(); ++it) {
        // The 20 pixels are 10 on each side of the text.
        const int width = metrics.horizontalAdvance(quickFillPillText(texts, *it)) + 20;
        rects.prepend({*it, QRect(right - width + 1, top, width, height)});
        right -= width + 6;
    }
    return rects;
}

QRect DesktopQuickFillDialog::rowRect(int row) const
{
    // visualRect is in viewport coordinates and follows the scrolling, so it matches the rectangle
    // the delegate was given for the same row.
    return m_list->visualRect(m_listModel->index(row));
}

void DesktopQuickFillDialog::activateRow(int row, const QPoint &viewportPos)
{
    // The lock and the row are tested again at the click, because the view may still show rows
    // from before a change.
    if (isLocked() || row < 0 || row >= m_model.count()) return;
    // A copy, so the action keeps its record even if a reload replaces the model's list meanwhile.
    const TotpRecord record = m_model.recordAt(row);
    for (const auto &[pill, rect] : pillRects(record, rowRect(row))) {
        if (rect.contains(viewportPos)) {
            runPill(pill, record);
            return;
        }
    }
    // A click beside the pills does what Enter does for the current row. It leaves the current row
    // where it was.
    copyPassword(record);
}

void DesktopQuickFillDialog::runPill(Pill pill, const TotpRecord &record)
{
    switch (pill) {
    case Pill::User:
        copyUsername(record);
        break;
    case Pill::Pass:
        copyPassword(record);
        break;
    case Pill::Otp:
        copyTotp(record);
        break;
    case Pill::Type:
        triggerAutoType(record);
        break;
    }
}

bool DesktopQuickFillDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::Resize) fitSearchHint();
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        // A key that was handled stops here; any other goes on to the field and edits the query as
        // usual.
        if (handleKey(static_cast<QKeyEvent *>(event))) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopQuickFillDialog::keyPressEvent(QKeyEvent *event)
{
    // Keys that reach the palette itself (the focus on a button or nowhere).
    if (handleKey(event)) return;
    QWidget::keyPressEvent(event);
}

// Returns true when the key has been used up, false when it should go on to the widget that has
// the focus. Both eventFilter and keyPressEvent rely on this.
bool DesktopQuickFillDialog::handleKey(QKeyEvent *event)
{
    // Only the modifiers a shortcut is made of: Num Lock shows as the keypad
    // modifier and a level-3 shift, held or locked, as the group switch.
    const Qt::KeyboardModifiers mods = ShortcutKeys::shortcutModifiers(*event);
    // A locked level-3 shift also changes the symbol of the key (Ctrl+T
    // comes as Ctrl+ŧ on a German layout): the shortcut is the key's letter.
    const int key = mods == Qt::ControlModifier ? ShortcutKeys::shortcutKey(*event) : event->key();
    // Comes before the test for an empty or locked list, so Escape closes the palette in those
    // states too.
    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        closePalette();
        return true;
    }
    if (m_model.isEmpty() || isLocked()) return false;
    // A copy of the current record. The actions below dereference it without a test, relying on a
    // list with rows to have a current one.
    const std::optional<TotpRecord> current = m_model.currentRecord();
    if (mods == Qt::NoModifier) {
        switch (key) {
        case Qt::Key_Down:
            m_model.selectNext();
            rebuild();
            return true;
        case Qt::Key_Up:
            m_model.selectPrevious();
            rebuild();
            return true;
        // A list longer than the palette: a page of the rows it shows, and
        // its ends, as in the home list. The search field's own Home and End
        // give way; Shift with them still selects its text.
        case Qt::Key_PageDown:
        case Qt::Key_PageUp: {
            // The number of whole rows that fit, and at least one, so the key still moves in a
            // very low list: a viewport of 300 pixels with rows of 56 gives 5.
            const int page = std::max(1, m_list->viewport()->height() / kRowHeight);
            m_model.selectBy(key == Qt::Key_PageDown ? page : -page);
            rebuild();
            return true;
        }
        case Qt::Key_Home:
            // A step as long as the whole list reaches the first row from any position, and End
            // does the same the other way; both depend on selectBy stopping at the ends.
            m_model.selectBy(-m_model.count());
            rebuild();
            return true;
        case Qt::Key_End:
            m_model.selectBy(m_model.count());
            rebuild();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            copyPassword(*current);
            return true;
        default:
            return false;
        }
    }
    if (mods == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_1:
            copyUsername(*current);
            return true;
        case Qt::Key_2:
            copyPassword(*current);
            return true;
        case Qt::Key_3:
            copyTotp(*current);
            return true;
        case Qt::Key_T:
            // Without auto-type nothing happens, but the key still counts as handled and does not
            // reach the search field.
            if (m_autoTypeAvailable) triggerAutoType(*current);
            return true;
        default:
            // Other Ctrl combinations go back to the search field, so its own editing shortcuts
            // keep working.
            return false;
        }
    }
    return false;
}

QWidget *DesktopQuickFillDialog::toastHost() const
{
    // The palette's own layer: a toast on the bare window would lie above the
    // app lock and the privacy cover.
    return OverlayLayer::hostFor(this);
}

void DesktopQuickFillDialog::closePalette()
{
    Overlay::close(this);
}

void DesktopQuickFillDialog::copyUsername(const TotpRecord &record)
{
    const QString user = QuickFillRules::usernameToFill(record);
    // With nothing to copy, the palette stays open so that another action or row can be chosen.
    if (user.isEmpty()) {
        AppToast::showInfo(toastHost(), [](const AppLocalizations &texts) { return texts.quickFillNoUsername(); });
        return;
    }
    // A plain copy: a user name is no secret, and the guard would clear it.
    m_dependencies.copyPlain(user);
    AppToast::showSuccess(toastHost(), [](const AppLocalizations &texts) { return texts.quickFillUsernameCopied(); });
    closePalette();
}

// Tries the password first, then the one-time code, and only if the record has neither shows a
// message and stays open. Enter, Ctrl+2, the Pass pill and a click beside the pills end here.
void DesktopQuickFillDialog::copyPassword(const TotpRecord &record)
{
    const QString password = QuickFillRules::passwordToFill(record);
    if (!password.isEmpty()) {
        // The palette is closed by the coroutine once the copy is done, not here. The toast's host
        // is looked up now, while the palette is still in its layer.
        startDetached(
            copySecretThenClose(QPointer<DesktopQuickFillDialog>(this), m_dependencies.copySensitive, password,
                                QPointer<QWidget>(toastHost()),
                                [](const AppLocalizations &texts) { return texts.quickFillPasswordCopied(); }),
            "quick fill password");
        return;
    }
    if (QuickFillRules::hasCode(record)) {
        copyTotp(record);
        return;
    }
    AppToast::showInfo(toastHost(), [](const AppLocalizations &texts) { return texts.quickFillNoPassword(); });
}

void DesktopQuickFillDialog::copyTotp(const TotpRecord &record)
{
    if (!QuickFillRules::hasCode(record)) {
        AppToast::showInfo(toastHost(), [](const AppLocalizations &texts) { return texts.quickFillNoTotp(); });
        return;
    }
    // The code is generated at the moment of the copy from the injected clock, so it belongs to
    // the period that clock shows.
    const QString code = generateTotpCode(record, m_dependencies.clock());
    // Codes are masked on the home screen; the toast does not show one in clear either.
    AppToast::Text toast = [masked = QuickFillRules::maskedCode(code)](const AppLocalizations &texts) {
        return texts.quickFillOtpCopied(masked);
    };
    startDetached(copySecretThenClose(QPointer<DesktopQuickFillDialog>(this), m_dependencies.copySensitive, code,
                                      QPointer<QWidget>(toastHost()), std::move(toast)),
                  "quick fill code");
}

void DesktopQuickFillDialog::triggerAutoType(const TotpRecord &record)
{
    // Tested here as well, so the method does nothing when called without auto-type, whoever calls
    // it.
    if (!m_autoTypeAvailable) return;
    const QString user = QuickFillRules::usernameToFill(record);
    const QString password = QuickFillRules::passwordToFill(record);
    if (user.isEmpty() && password.isEmpty()) {
        AppToast::showInfo(toastHost(), [](const AppLocalizations &texts) { return texts.quickFillNothingToType(); });
        return;
    }
    // Host and service are taken into locals before the palette closes, since the detached task
    // must not reach back into it.
    QPointer<QWidget> target(toastHost());
    DesktopAutofillService *autofill = m_dependencies.autofill;
    // The palette is told to close before the typing is started, so that it does not stand in the
    // way of the window meant to receive the text.
    closePalette();
    startDetached(autoTypeAfterClose(autofill, target, password, user), "quick fill auto-type");
}

void DesktopQuickFillDialog::unlock()
{
    // Has to be set before closing, as show() reads it once the overlay is gone. The pointer is
    // filled in by show() and is null for a palette built in another way.
    if (m_unlockRequested) *m_unlockRequested = true;
    closePalette();
}

QCoro::Task<> DesktopQuickFillDialog::loadAutoTypeState(QPointer<DesktopQuickFillDialog> self,
                                                        DesktopAutofillService *autofill)
{
    // The capabilities are asked for only when the feature is switched on; otherwise auto-type
    // counts as unavailable at once.
    const bool enabled = co_await autofill->isAutoTypeEnabled();
    bool available = false;
    if (enabled) {
        const DesktopAutofillCapabilities caps = co_await autofill->getCapabilities();
        available = caps.autoTypeSupported;
    }
    // The palette may have been closed during either wait, and from here on its members are used.
    if (!self) co_return;
    self->m_autoTypeAvailable = available;
    self->rebuild();
    // Emitted after rebuild(), so a listener finds the pills and the footer already up to date.
    emit self->autoTypeStateLoaded();
}

// The parameters are taken by value and live in the coroutine frame, so the copy function and
// whatever it captured last until its task is done, even if the palette is deleted meanwhile.
QCoro::Task<> DesktopQuickFillDialog::copySecretThenClose(QPointer<DesktopQuickFillDialog> self,
                                                          std::function<QCoro::Task<bool>(QString)> copy,
                                                          QString secret, QPointer<QWidget> window,
                                                          AppToast::Text toast)
{
    QCoro::Task<bool> copying = copy(std::move(secret));
    co_await copying;
    // If the palette went away or began to close during the copy, there is no toast and no second
    // close.
    if (!self || OverlayEntry::of(self) == nullptr || OverlayEntry::of(self)->isClosing()) co_return;
    AppToast::showSuccess(window, std::move(toast));
    self->closePalette();
}

// Runs after the palette was told to close, so it is given the service, the toast's host and the
// texts and touches no member of the palette.
QCoro::Task<> DesktopQuickFillDialog::autoTypeAfterClose(DesktopAutofillService *autofill, QPointer<QWidget> window,
                                                         QString password, QString username)
{
    using Outcome = DesktopAutofillService::AutoTypeOutcome;
    const Outcome outcome = co_await autofill->performAutoTypeWithOutcome(std::move(password), std::move(username));
    // Success needs no message, since the typed text can be seen; without a host there is nowhere
    // to show one.
    if (outcome == Outcome::typed || !window) co_return;
    // Why nothing (or not all) was typed, where the host said why.
    AppToast::showInfo(window, [outcome](const AppLocalizations &texts) -> QString {
        // The reasons come from a separate set of texts, chosen by whether the app's language is
        // Chinese.
        const DesktopLockTexts reasons(texts.isZh());
        switch (outcome) {
        case Outcome::noTarget:
            return reasons.autoTypeNoTarget();
        case Outcome::ownWindow:
            return reasons.autoTypeOwnWindow();
        case Outcome::focusMoved:
            return reasons.autoTypeFocusMoved();
        case Outcome::modifiersHeld:
            return reasons.autoTypeModifiersHeld();
        case Outcome::interrupted:
            return reasons.autoTypeInterrupted();
        // A failure without a known reason falls through to the general message. The typed case
        // has already returned above and is listed so that the switch names it too.
        case Outcome::typed:
        case Outcome::failed:
            break;
        }
        return texts.quickFillAutoTypeUnavailable();
    });
}
