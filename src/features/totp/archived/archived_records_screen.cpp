/*
 * Shows the archived records as cards in a centred list, or a notice when there are none, and
 * carries out the two actions of each card. rebuild() reads the controller's records afresh and
 * replaces the cards; it runs on the controller's changed signal and from the LiveView callback,
 * which also renews the words around the list. A card's buttons start the coroutines unarchive()
 * and remove() detached, each with its own copy of the record. Neither coroutine edits the list:
 * both ask the controller and leave the redrawing to the next changed signal.
 */
#include "features/totp/archived/archived_records_screen.h"

#include "core/localization/app_localizations.h"
#include "core/utils/detached_task.h"
#include "features/session/session_controller.h"
#include "features/totp/home/detail/detail_panel.h"
#include "features/totp/home/logic/home_view_logic.h"
#include "features/totp/home/menu/action_menu_sheet.h"
#include "widgets/app_toast.h"
#include "widgets/centered_scroll.h"
#include "widgets/live_view.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The app's fonts have no emoji, so the trash can and the archive box are
// drawn.
enum class ArchiveGlyph { trash, box };

// Coordinates are given on a grid of 20 by 20 units and scaled by u, so one set of numbers serves
// each size. At size 48, u is 2.4 and the pen 3.84 wide; at size 20, u is 1 and the pen 1.6. The
// pixmap holds twice as many pixels per side, to stay sharp on dense screens.
QPixmap archiveGlyph(ArchiveGlyph glyph, int size, const QColor &colour)
{
    constexpr qreal kRatio = 2.0;
    QPixmap pixmap(QSize(size, size) * kRatio);
    // This must come before the painter opens: it makes the painter count in logical units.
    // Without it the glyph would fill only the top left quarter of the pixmap.
    pixmap.setDevicePixelRatio(kRatio);
    // A new QPixmap has undefined contents, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = size / 20.0;
    // The floor of 1.5 takes effect below size 18.75, where the scaled line would become too thin.
    p.setPen(QPen(colour, std::max<qreal>(1.5, u * 1.6), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (glyph == ArchiveGlyph::trash) {
        p.drawLine(QPointF(3 * u, 5 * u), QPointF(17 * u, 5 * u));
        p.drawLine(QPointF(8 * u, 5 * u), QPointF(8 * u, 3 * u));
        p.drawLine(QPointF(8 * u, 3 * u), QPointF(12 * u, 3 * u));
        p.drawLine(QPointF(12 * u, 3 * u), QPointF(12 * u, 5 * u));
        p.drawRoundedRect(QRectF(5 * u, 5 * u, 10 * u, 12 * u), 1.5 * u, 1.5 * u);
        p.drawLine(QPointF(8.5 * u, 8 * u), QPointF(8.5 * u, 14 * u));
        p.drawLine(QPointF(11.5 * u, 8 * u), QPointF(11.5 * u, 14 * u));
    } else {
        p.drawRoundedRect(QRectF(2.5 * u, 3.5 * u, 15 * u, 4 * u), u, u);
        p.drawRoundedRect(QRectF(4 * u, 7.5 * u, 12 * u, 9 * u), u, u);
        p.drawLine(QPointF(8 * u, 10.5 * u), QPointF(12 * u, 10.5 * u));
    }
    return pixmap;
}

} // namespace

using namespace HomeViewLogic;

ArchivedRecordsScreen::ArchivedRecordsScreen(SessionController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("archived_records_screen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 10, 16, 10);
    auto *back = new QPushButton(QStringLiteral("←"), this);
    back->setObjectName(QStringLiteral("btn_appbar_back"));
    back->setProperty("variant", QStringLiteral("icon"));
    back->setFixedSize(40, 40);
    back->setStyleSheet(QStringLiteral("font-size:20px;"));
    // onBack is looked up at the click, so it can be set after construction, and a click without
    // it does nothing.
    connect(back, &QPushButton::clicked, this, [this] {
        if (onBack) onBack();
    });
    bar->addWidget(back);
    // Room between the back button's focus ring and the title.
    bar->addSpacing(10);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("archived_title"));
    m_title->setProperty("role", QStringLiteral("title"));
    bar->addWidget(m_title, 1);
    column->addLayout(bar);

    m_list = new CenteredListView(720, QMargins(16, 12, 16, 12), this);
    column->addWidget(m_list, 1);
    // The list and this notice both take the stretch of the column; rebuild() shows one and hides
    // the other, so the visible one fills the page.
    m_empty = new QWidget(this);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(32, 32, 32, 32);
    emptyLayout->addStretch();
    auto *icon = new QLabel(m_empty);
    icon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(icon);
    auto *emptyTitle = new QLabel(m_empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyTitle->setProperty("role", QStringLiteral("title"));
    emptyLayout->addWidget(emptyTitle);
    auto *emptyDesc = new QLabel(m_empty);
    emptyDesc->setAlignment(Qt::AlignCenter);
    emptyDesc->setWordWrap(true);
    emptyDesc->setProperty("role", QStringLiteral("muted"));
    emptyLayout->addWidget(emptyDesc);
    emptyLayout->addStretch();
    column->addWidget(m_empty, 1);
    connect(&m_controller, &SessionController::changed, this, &ArchivedRecordsScreen::rebuild);
    // The cards carry words of the tables too: a switch builds them again.
    LiveView::follow(this, [=, this](const AppLocalizations &texts, const AppColors &colours) {
        back->setAccessibleName(texts.goBack());
        icon->setPixmap(archiveGlyph(ArchiveGlyph::box, 48, colours.textMuted));
        emptyTitle->setText(texts.noArchivedRecordsTitle());
        emptyDesc->setText(texts.noArchivedRecordsDesc());
        // The cards also have the danger colour painted into their trash icons, which a stylesheet
        // change alone would not reach.
        rebuild();
    });
}

// Builds each card anew instead of comparing with the old ones, so nothing may be kept in a card
// that has to outlive a change. The title count, the choice between list and notice, and the cards
// all come from the same snapshot of the records.
void ArchivedRecordsScreen::rebuild()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const QList<TotpRecord> archived = m_controller.archivedRecords();
    m_title->setText(texts.archivedTitleWithCount(int(archived.size())));
    m_list->setVisible(!archived.isEmpty());
    m_empty->setVisible(archived.isEmpty());
    QList<QWidget *> cards;
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    for (const TotpRecord &record : archived) {
        // The card starts without a parent and is handed to m_list by setChildren() at the end;
        // its labels and buttons are its own children.
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("archived_card_") + QString::number(record.id()));
        card->setProperty("role", QStringLiteral("box"));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 10, 8, 10);
        row->setSpacing(12);
        row->addWidget(new BrandTile(record, 48, card));
        auto *texts_ = new QVBoxLayout;
        texts_->setSpacing(1);
        auto *title = new QLabel(archivedTitle(record), card);
        title->setObjectName(QStringLiteral("archived_card_title"));
        // The title comes from the record. Left to itself, QLabel would guess the format and could
        // render a name such as <b>x</b> as markup.
        title->setTextFormat(Qt::PlainText);
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        texts_->addWidget(title);
        const QString subtitle = archivedSubtitle(record);
        // An empty subtitle gets no label at all, as an empty one would still take up a row.
        if (!subtitle.isEmpty()) {
            auto *sub = new QLabel(subtitle, card);
            sub->setObjectName(QStringLiteral("archived_card_subtitle"));
            sub->setProperty("role", QStringLiteral("muted"));
            sub->setTextFormat(Qt::PlainText);
            texts_->addWidget(sub);
        }
        auto *spec =
            new QLabel(texts.specText(algorithmLabel(record.algorithm()), record.digits(), record.period()), card);
        spec->setProperty("role", QStringLiteral("caption"));
        texts_->addWidget(spec);
        row->addLayout(texts_, 1);
        auto *restore = new QPushButton(QStringLiteral("↺"), card);
        restore->setObjectName(QStringLiteral("btn_unarchive_record"));
        restore->setProperty("variant", QStringLiteral("icon"));
        restore->setToolTip(texts.unarchive());
        restore->setAccessibleName(texts.unarchive());
        restore->setFixedSize(36, 36);
        restore->setStyleSheet(QStringLiteral("color:#10B981; font-size:18px;"));
        // The record is captured by value because the loop variable refers into a local list that
        // is gone by the time of a click.
        connect(restore, &QPushButton::clicked, this,
                [this, record] { startDetached(unarchive(record), "unarchive"); });
        row->addWidget(restore);
        auto *remove = new QPushButton(card);
        remove->setIcon(QIcon(archiveGlyph(ArchiveGlyph::trash, 20, c.danger)));
        remove->setIconSize(QSize(20, 20));
        remove->setObjectName(QStringLiteral("btn_delete_archived_record"));
        remove->setProperty("variant", QStringLiteral("icon"));
        remove->setToolTip(texts.deleteText());
        remove->setAccessibleName(texts.deleteText());
        remove->setFixedSize(36, 36);
        // Here this-> is required: the local button named remove hides the method of the same
        // name.
        connect(remove, &QPushButton::clicked, this,
                [this, record] { startDetached(this->remove(record), "delete archived"); });
        row->addWidget(remove);
        cards.append(card);
    }
    m_list->setChildren(cards);
}

// The notice goes up at once, without waiting for the controller; if the controller throws, an
// error toast follows it. The record is taken by value, so it stays valid when a rebuild replaces
// the card that started the call.
QCoro::Task<> ArchivedRecordsScreen::unarchive(TotpRecord record)
{
    // The screen can be destroyed while the coroutine is suspended. The guarded pointer then
    // becomes null, and members are reached through it alone after the wait.
    QPointer<ArchivedRecordsScreen> self(this);
    const AppLocalizations texts = AppLocalizations::of(this);
    AppToast::showSuccess(
        this, [title = record.displayTitle()](const AppLocalizations &t) { return t.unarchivedNotice(title); });
    try {
        co_await m_controller.unarchiveRecord(record.id());
    } catch (const std::exception &) {
        if (self) AppToast::showError(self, self->m_controller.lastError().value_or(texts.failure()));
    }
}

// Asks first and deletes only on a yes. The notice comes after the deletion has succeeded, since
// the catch branch returns before it.
QCoro::Task<> ArchivedRecordsScreen::remove(TotpRecord record)
{
    QPointer<ArchivedRecordsScreen> self(this);
    const AppLocalizations texts = AppLocalizations::of(this);
    QCoro::Task<bool> confirming =
        ConfirmDialog::confirmDeleteRecord(this, record, &AppLocalizations::deleteConfirmTitle);
    const bool confirmed = co_await confirming;
    // The screen may have gone while the question was open, so even a yes is dropped without it;
    // m_controller could not be reached through a dead screen.
    if (!confirmed || !self) co_return;
    const QString title = record.displayTitle();
    try {
        co_await m_controller.deleteRecord(record.id());
    } catch (const std::exception &) {
        // The controller's own message is preferred; the general failure text, fetched before the
        // first wait, stands in when it has none.
        if (self) AppToast::showError(self, self->m_controller.lastError().value_or(texts.failure()));
        co_return;
    }
    if (self) AppToast::show(self, [title](const AppLocalizations &t) { return t.deletedNotice(title); }, {});
}
