/*
 * Builds the guide's widgets once and leaves their wording and theme colours to a single callback.
 * Each translated label is stored next to a function that fetches its text, and createCard() and
 * the constructor both add to that one list. The callback registered at the end of the constructor
 * walks the list to set the texts, then restyles the card frames. A card is known by its index,
 * which picks its accent, object name, title, badge and steps alike. The static entry point
 * creates the dialog inside the overlay host and waits until the sheet is closed.
 */
#include "features/import/migration_guide_dialog.h"

#include "core/localization/app_localizations.h"
#include "widgets/app_icons.h"
#include "widgets/centered_scroll.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_header.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

const QColor kGuideAccent(0xEE, 0x6C, 0x38);
// Indexed by card number, like kCardNames and the card texts, so a reordering has to be made in
// all of them. The constructor's loop runs to 4, the length of both arrays.
const QColor kCardAccents[4] = {QColor(0x42, 0x85, 0xF4), QColor(0x17, 0x5D, 0xDC), QColor(0x10, 0xB9, 0x81),
                                QColor(0xF5, 0x9E, 0x0B)};
// These become part of the frames' object names, for example "guide_card_google", and so of the
// style sheet selectors. Keep to letters, digits and underscores.
const char *const kCardNames[4] = {"google", "bitwarden", "aegis_2fas", "microsoft"};

// Gives the colour as #AARRGGBB, a form Qt style sheets accept, so a translucent shade can be put
// straight into a rule. `alpha` runs from 0 to 1; 0.16 is about 41 of 255.
QString tinted(const QColor &colour, float alpha)
{
    QColor c = colour;
    c.setAlphaF(alpha);
    return c.name(QColor::HexArgb);
}

// The guide's labels and the rows they read, set again on a language switch.
using GuideTexts = QList<std::pair<QLabel *, std::function<QString(const AppLocalizations &)>>>;

// One app's card; its frame's colours are set by the dialog with the theme.
QFrame *createCard(int card, GuideTexts &texts, QWidget *parent)
{
    const QColor accent = kCardAccents[card];
    auto *frame = new QFrame(parent);
    frame->setObjectName(u"guide_card_"_s + QString::fromLatin1(kCardNames[card]));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(10);

    auto *head = new QHBoxLayout();
    head->setSpacing(10);
    auto *icon = new QLabel(frame);
    // The last card, index 3, gets the shield; the other three share the document icon.
    icon->setPixmap(AppIcons::icon(card == 3 ? AppIcon::shield : AppIcon::document, accent, 22).pixmap(22, 22));
    head->addWidget(icon, 0, Qt::AlignTop);
    auto *title = new QLabel(frame);
    title->setWordWrap(true);
    title->setStyleSheet(u"font-weight: 700; font-size: 15px; background: transparent; border: none;"_s);
    head->addWidget(title, 1);
    // Captures the index by value, because the function runs long after createCard() has returned,
    // again on each language switch.
    texts.append({title, [card](const AppLocalizations &t) { return t.migrationGuideCardTitle(card); }});
    auto *badge = new QLabel(frame);
    badge->setStyleSheet(
        u"QLabel { background: %1; color: %2; border: none; border-radius: 8px; padding: 2px 8px; font-size: 12px; font-weight: 600; }"_s
            .arg(tinted(accent, 0.16f), accent.name()));
    head->addWidget(badge, 0, Qt::AlignTop);
    texts.append({badge, [card](const AppLocalizations &t) { return t.migrationGuideCardBadge(card); }});
    layout->addLayout(head);

    // `step` counts from 0 for the text lookup, while the badge shows it from 1: step 2 is drawn
    // as "3".
    for (int step = 0; step < 3; ++step) {
        auto *row = new QHBoxLayout();
        row->setSpacing(10);
        auto *number = new QLabel(QString::number(step + 1), frame);
        number->setAlignment(Qt::AlignCenter);
        number->setFixedSize(22, 22);
        // The radius of 11 is half the fixed size of 22, which makes the badge a circle; change
        // both together.
        number->setStyleSheet(
            u"QLabel { background: %1; color: %2; border: none; border-radius: 11px; font-weight: 700; font-size: 12px; }"_s
                .arg(tinted(accent, 0.16f), accent.name()));
        row->addWidget(number, 0, Qt::AlignTop);
        auto *text = new QLabel(frame);
        text->setWordWrap(true);
        // Shows the step literally, so a "<" or "&" in a translation is not taken for markup.
        text->setTextFormat(Qt::PlainText);
        text->setStyleSheet(u"background: transparent; border: none;"_s);
        row->addWidget(text, 1);
        texts.append({text, [card, step](const AppLocalizations &t) { return t.migrationGuideStep(card, step); }});
        layout->addLayout(row);
    }
    return frame;
}

} // namespace

// Puts the header above the scroll area, fills that with the cards and the note, and registers the
// callback last, when the lists of labels and frames it copies are complete.
MigrationGuideDialog::MigrationGuideDialog(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"migration_guide"_s);
    const AppLocalizations texts = AppLocalizations::of(parent);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 12);
    layout->setSpacing(10);

    auto *header = new OverlayHeader(AppIcons::icon(AppIcon::document, kGuideAccent, 28), texts.migrationGuideTitle(),
                                     texts.migrationGuideSubtitle(), u"btn_migration_guide_close"_s, this);
    header->setContentsMargins(20, 0, 16, 0);
    header->titleLabel()->setObjectName(u"migration_guide_title"_s);
    layout->addWidget(header);
    // The header already shows its texts from construction; listing its labels here lets them
    // change with the language as well.
    GuideTexts guideTexts{
        {header->titleLabel(), [](const AppLocalizations &t) { return t.migrationGuideTitle(); }},
        {header->subtitleLabel(), [](const AppLocalizations &t) { return t.migrationGuideSubtitle(); }},
    };

    QScrollArea *scroll = createVerticalScrollArea(this);
    scroll->setObjectName(u"migration_guide_scroll"_s);
    auto *content = new QWidget(scroll);
    content->setObjectName(u"scroll_content"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 6, 20, 6);
    column->setSpacing(12);
    // Kept in card order, since the callback uses the position in this list as the index into
    // kCardAccents.
    QList<QFrame *> cards;
    for (int card = 0; card < 4; ++card) {
        cards.append(createCard(card, guideTexts, content));
        column->addWidget(cards.last());
    }

    auto *note = new QFrame(content);
    note->setObjectName(u"migration_guide_note"_s);
    // The selector names this one frame. QLabel derives from QFrame, so a bare QFrame rule would
    // also draw the border around the labels inside.
    note->setStyleSheet(
        u"QFrame#migration_guide_note { background: %1; border: 1px solid %2; border-radius: 12px; }"_s.arg(
            tinted(kGuideAccent, 0.08f), tinted(kGuideAccent, 0.35f)));
    auto *noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(12, 10, 12, 10);
    noteRow->setSpacing(10);
    auto *shield = new QLabel(note);
    shield->setPixmap(AppIcons::icon(AppIcon::shield, kGuideAccent, 20).pixmap(20, 20));
    shield->setStyleSheet(u"background: transparent; border: none;"_s);
    noteRow->addWidget(shield, 0, Qt::AlignTop);
    auto *noteText = new QLabel(note);
    noteText->setWordWrap(true);
    noteText->setStyleSheet(u"background: transparent; border: none; font-size: 12px;"_s);
    noteRow->addWidget(noteText, 1);
    guideTexts.append({noteText, [](const AppLocalizations &t) { return t.migrationGuideSecurityNote(); }});
    column->addWidget(note);
    // Takes up spare height, so the cards and the note stay at the top instead of being spread
    // out.
    column->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // Both lists are captured by value, as the constructor's locals are gone when this runs later.
    // They hold plain pointers to descendants of the dialog, so those widgets must not be deleted
    // while it is alive.
    LiveView::follow(this, [guideTexts, cards](const AppLocalizations &t, const AppColors &colors) {
        for (const auto &entry : guideTexts)
            entry.first->setText(entry.second(t));
        for (int card = 0; card < cards.size(); ++card) {
            QFrame *frame = cards.at(card);
            frame->setStyleSheet(u"QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }"_s.arg(
                frame->objectName(), colors.surfaceVariant.name(), tinted(kCardAccents[card], 0.45f)));
        }
    });
}

// Parents the guide to the overlay host for `context`, not to `context` itself. Without a context
// it completes at once and creates nothing.
QCoro::Task<> MigrationGuideDialog::show(QWidget *context)
{
    if (!context) co_return;
    auto *guide = new MigrationGuideDialog(OverlayLayer::hostFor(context));
    co_await AdaptiveModalSheet::show(context, guide, kMaxWidth, kMaxHeightFactor);
}
