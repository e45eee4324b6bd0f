/*
 * Builds a scrolling view of one legal text, chosen by a Kind that stays fixed for the dialog's
 * life. The constructor lays out the frame that stays: header, scroll area and confirm button. The
 * words come from apply, which LiveView runs with the current texts and colours and which replaces
 * the whole scrolled body each time. The last document applied is kept in m_document, and copying
 * the address reads it from there. The static show puts the dialog in an overlay and finishes when
 * that overlay closes.
 */
#include "widgets/privacy/legal_document_dialog.h"

#include "core/localization/app_localizations.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/centered_scroll.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_header.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// Plain text is forced because QLabel otherwise guesses the format, and a text that looks like
// markup would lose characters. An empty role leaves the property unset, so the label keeps the
// ordinary look.
QLabel *textLabel(const QString &text, QWidget *parent, const QString &role = {})
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (!role.isEmpty()) label->setProperty("role", role);
    return label;
}

// Appends one section to the column. An empty intro or content adds no label, so no blank gap
// appears between the heading and what follows.
void addSection(QVBoxLayout *layout, QWidget *parent, const LegalSection &section, const QColor &accent)
{
    layout->addSpacing(6);
    layout->addWidget(textLabel(section.title, parent, u"heading"_s));
    if (!section.intro.isEmpty()) layout->addWidget(textLabel(section.intro, parent));
    if (!section.content.isEmpty()) layout->addWidget(textLabel(section.content, parent));
    // Each item is a row of its own: the bullet keeps its natural width and the text takes the
    // rest. A long item therefore wraps under its own text and not under the bullet, which stays
    // at the top line.
    for (const QString &item : section.items) {
        auto *row = new QHBoxLayout();
        row->setSpacing(2);
        auto *bullet = new QLabel(u"• "_s, parent);
        bullet->setStyleSheet(u"color: %1; font-weight: 700;"_s.arg(accent.name()));
        bullet->setAlignment(Qt::AlignTop);
        row->addWidget(bullet, 0, Qt::AlignTop);
        row->addWidget(textLabel(item, parent), 1);
        layout->addLayout(row);
    }
}

} // namespace

LegalDocumentDialog::LegalDocumentDialog(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    setObjectName(kind == Kind::privacyPolicy ? u"privacy_policy_dialog"_s : u"user_agreement_dialog"_s);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The header's texts and the body follow the language (setTexts).
    m_header = new OverlayHeader(QIcon(), u" "_s, u" "_s, u"legal_dialog_close"_s, this);
    m_header->setContentsMargins(20, 16, 12, 12);
    m_header->titleLabel()->setObjectName(u"legal_dialog_title"_s);
    if (QLabel *version = m_header->subtitleLabel()) version->setProperty("role", u"caption"_s);
    root->addWidget(m_header);

    auto *divider = new QFrame(this);
    divider->setProperty("role", u"divider"_s);
    root->addWidget(divider);

    m_scroll = createVerticalScrollArea(this);
    m_scroll->setObjectName(u"legal_dialog_scroll"_s);
    // Only the scroll area has a stretch factor, so it takes the spare height while header and
    // footer keep theirs and the button stays in view.
    root->addWidget(m_scroll, 1);

    auto *footer = new QVBoxLayout();
    footer->setContentsMargins(20, 12, 20, 18);
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(u"legal_dialog_confirm"_s);
    m_confirm->setProperty("variant", u"filled"_s);
    m_confirm->setDefault(true);
    m_confirm->setCursor(Qt::PointingHandCursor);
    // Closes without an answer and stores nothing; it only lets the waiting show finish.
    connect(m_confirm, &QPushButton::clicked, this, [this] { Overlay::close(this); });
    footer->addWidget(m_confirm);
    root->addLayout(footer);

    // Must stay last: apply uses m_header, m_scroll and m_confirm without checking them, so all
    // three have to exist before it can run.
    LiveView::follow(this, [this](const AppLocalizations &texts, const AppColors &colours) { apply(texts, colours); });
}

// Static and free of dialog state, so the toast in copyOfficialUrl can fetch its text from a Kind
// alone.
LegalDocument LegalDocumentDialog::documentOf(Kind kind, const AppLocalizations &texts)
{
    return kind == Kind::privacyPolicy ? LegalDocuments::privacyPolicy(texts) : LegalDocuments::termsOfService(texts);
}

// Updates the lasting widgets in place, then builds a complete new body and swaps it in.
// Everything made here belongs to that body, so nothing from an earlier run may be used after the
// swap.
void LegalDocumentDialog::apply(const AppLocalizations &texts, const AppColors &colors)
{
    m_document = documentOf(m_kind, texts);
    m_header->setIcon(
        AppIcons::icon(m_kind == Kind::privacyPolicy ? AppIcon::privacy : AppIcon::document, colors.accent, 28));
    m_header->titleLabel()->setText(m_document.title);
    if (QLabel *version = m_header->subtitleLabel()) version->setText(m_document.versionLine);
    m_confirm->setText(buttonLabel(m_document.confirmButton));
    m_confirm->setAccessibleName(m_document.confirmButton);

    // The document is a column of many labels: made again in the new language
    // (and colours), where the reader was.
    const int position = m_scroll->verticalScrollBar()->value();
    // The new body is filled before it enters the scroll area, so the old one stays in place until
    // the new one is complete.
    auto *body = new QWidget(m_scroll);
    body->setObjectName(u"scroll_content"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(8);

    auto *banner = textLabel(m_document.banner, body);
    banner->setObjectName(u"legal_dialog_banner"_s);
    // On a light theme the banner text is the hover accent darkened: darker(140) divides the
    // brightness by 1.4, so a value of 210 becomes 150. The dark theme uses the normal text colour
    // instead.
    banner->setStyleSheet(u"background: %1; color: %2; border-radius: 8px; padding: 8px 12px; font-weight: 600;"_s.arg(
        colors.accentContainer.name(), colors.dark ? colors.text.name() : colors.accentHover.darker(140).name()));
    column->addWidget(banner);

    auto *preamble = new QFrame(body);
    preamble->setProperty("role", u"box"_s);
    auto *preambleLayout = new QVBoxLayout(preamble);
    preambleLayout->setContentsMargins(14, 12, 14, 12);
    preambleLayout->setSpacing(6);
    preambleLayout->addWidget(textLabel(m_document.preambleHeading, preamble, u"heading"_s));
    for (const QString &paragraph : m_document.preamble)
        preambleLayout->addWidget(textLabel(paragraph, preamble));
    column->addWidget(preamble);

    for (const LegalSection &section : m_document.sections)
        addSection(column, body, section, colors.accent);

    column->addSpacing(14);
    for (const QString &line : m_document.footerLines) {
        auto *label = textLabel(line, body, u"caption"_s);
        label->setAlignment(Qt::AlignHCenter);
        column->addWidget(label);
    }
    auto *version = textLabel(m_document.footerVersion, body, u"caption"_s);
    version->setAlignment(Qt::AlignHCenter);
    column->addWidget(version);
    // The address line wraps in narrow windows (after each "/"); the line and
    // the icon both copy it.
    auto *addressRow = new QHBoxLayout();
    addressRow->setSpacing(4);
    QString wrappable = m_document.officialUrlLabel + m_document.officialUrl;
    // A zero-width space after each slash gives the label a place to break: "a/b/c" still looks
    // the same but holds seven characters instead of five. These marks must stay out of the
    // clipboard, which is why copying reads m_document.officialUrl and not the label.
    wrappable.replace(u'/', u"/\u200B"_s);
    auto *address = textLabel(wrappable, body);
    address->setObjectName(u"legal_dialog_url"_s);
    address->setStyleSheet(u"color: %1; font-weight: 600;"_s.arg(colors.accent.name()));
    address->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so the dialog watches the label's events itself.
    address->installEventFilter(this);
    // Set anew on each rebuild, since eventFilter compares against this pointer and the earlier
    // label goes away with its body.
    m_addressLine = address;
    auto *copy = new QPushButton(body);
    copy->setObjectName(u"legal_dialog_copy_url"_s);
    copy->setProperty("variant", u"icon"_s);
    copy->setIcon(AppIcons::icon(AppIcon::copy, colors.accent, 16));
    copy->setToolTip(m_document.officialUrl);
    copy->setAccessibleName(m_document.officialUrlLabel + m_document.officialUrl);
    copy->setCursor(Qt::PointingHandCursor);
    connect(copy, &QPushButton::clicked, this, &LegalDocumentDialog::copyOfficialUrl);
    addressRow->addStretch(1);
    addressRow->addWidget(address, 0, Qt::AlignVCenter);
    addressRow->addWidget(copy, 0, Qt::AlignVCenter);
    addressRow->addStretch(1);
    column->addLayout(addressRow);
    column->addStretch(1);

    // The old body leaves the focus chain before it goes.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->setParent(nullptr);
        // setWidget would delete a body still in place at once. Taking it out first allows a
        // deferred delete, so a handler still running in one of its children can return. On the
        // first run there may be nothing to take.
        old->deleteLater();
    }
    m_scroll->setWidget(body);
    // The bar limits the value to its range, so a shorter text in the new language ends at its
    // bottom.
    m_scroll->verticalScrollBar()->setValue(position);
}

// The base result is returned even after a copy, so the label still receives the event.
bool LegalDocumentDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_addressLine && event->type() == QEvent::MouseButtonRelease) copyOfficialUrl();
    return QWidget::eventFilter(watched, event);
}

// The height is only a wish. The real bounds are the width and height factor that show hands to
// the overlay.
QSize LegalDocumentDialog::sizeHint() const
{
    // As tall as the overlay allows: the text scrolls inside.
    return {kMaxWidth, 100000};
}

void LegalDocumentDialog::copyOfficialUrl()
{
    // The address is no secret: a plain copy, not through the clipboard guard.
    QGuiApplication::clipboard()->setText(m_document.officialUrl);
    AppToast::Options options;
    options.icon = AppToast::Icon::Success;
    options.iconColor = QColor(0x10, 0xB9, 0x81);
    const Kind kind = m_kind;
    // The toast's text function holds the Kind by value and no pointer to the dialog, so it can
    // run for another language or after the dialog has closed.
    AppToast::show(
        this, [kind](const AppLocalizations &texts) { return documentOf(kind, texts).copiedToast; }, options);
}

// The dialog is created as a child of the overlay host found for the context, so it has a parent
// before its constructor asks for texts and colours.
QCoro::Task<> LegalDocumentDialog::show(QWidget *context, Kind kind)
{
    QWidget *host = OverlayLayer::hostFor(context);
    auto *dialog = new LegalDocumentDialog(kind, host);
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.maxHeightFactor = kMaxHeightFactor;
    options.barrierDismissible = true;
    options.objectName = u"legal_document_overlay"_s;
    co_await Overlay::show(context, dialog, std::move(options));
}
