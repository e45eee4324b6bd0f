/*
 * Builds the rows of one record and runs their copy, reveal and open actions. rebuild() discards
 * the rows and makes them anew from m_record, but the code strip, the reveal flags and the timers
 * can outlive it, so a refresh does not hide what the user has just shown. The refresh methods
 * translate the flags into text and glyphs; the toggles and timers change the flags first and then
 * call them. Copy actions are coroutines: those that wait for the clipboard guard must check that
 * the view still exists before they touch it again.
 */
#include "features/totp/home/card/record_fields_view.h"

#include "core/localization/app_localizations.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/services/app/totp_clock_ticker.h"
#include "core/utils/detached_task.h"
#include "core/utils/url_utils.h"
#include "features/totp/home/card/code_strip.h"
#include "features/totp/home/card/copy_button.h"
#include "features/totp/home/card/field_box.h"
#include "features/totp/home/logic/home_view_logic.h"
#include "widgets/app_toast.h"
#include "widgets/live_view.h"
#include "widgets/passkey_section_card.h"
#include "widgets/theme/app_theme.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

using namespace HomeViewLogic;

namespace {

const QColor kCopiedGreen(0xFF10B981);

void copyPlain(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

AppToast::Options toastWith(AppToast::Icon icon)
{
    AppToast::Options options;
    options.icon = icon;
    if (icon == AppToast::Icon::Success) options.iconColor = kCopiedGreen;
    return options;
}

} // namespace

RecordFieldsView::RecordFieldsView(TotpRecord record, TotpClockTicker &ticker, Mode mode, QWidget *parent)
    : QWidget(parent), m_record(std::move(record)), m_ticker(&ticker), m_mode(mode), m_layout(new QVBoxLayout(this)),
      m_passwordTimer(new QTimer(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(mode == Mode::panel ? 12 : 8);
    m_passwordTimer->setSingleShot(true);
    m_passwordTimer->setInterval(kRevealMs);
    connect(m_passwordTimer, &QTimer::timeout, this, [this] {
        m_passwordRevealed = false;
        refreshPassword();
    });
    // The labels and the link colour are the tree's: build again when they change.
    LiveView::follow(this, [this](const AppLocalizations &, const AppColors &) { rebuild(); });
}

// The ids must be compared before the move overwrites m_record. When they differ, maskAll() runs
// before rebuild() so that the new rows are built from cleared flags; when they match, running
// reveal timers go on and the time left is not extended.
void RecordFieldsView::setRecord(TotpRecord record)
{
    const bool sameRecord = record.id() == m_record.id();
    m_record = std::move(record);
    if (!sameRecord) maskAll();
    rebuild();
}

// Clears the flags and redraws the rows that exist, so it also works without a rebuild. Timers are
// stopped but kept in m_fieldTimers for the next reveal of their field.
void RecordFieldsView::maskAll()
{
    m_passwordTimer->stop();
    m_passwordRevealed = false;
    for (QTimer *timer : std::as_const(m_fieldTimers))
        timer->stop();
    m_revealedFields.clear();
    if (m_codeStrip) m_codeStrip->mask();
    refreshPassword();
    for (auto it = m_fieldBoxes.cbegin(); it != m_fieldBoxes.cend(); ++it)
        refreshCustomField(it.key());
}

QColor RecordFieldsView::linkColour(bool navigable)
{
    const bool dark = AppTheme::isDark();
    if (!navigable) return AppTheme::colors(dark).textMuted;
    return dark ? QColor(0xFF60A5FA) : QColor(0xFF2563EB);
}

void RecordFieldsView::rebuild()
{
    const AppLocalizations texts = AppLocalizations::of(parentWidget() ? parentWidget() : this);
    // hide() removes the old rows from view at once, while deleteLater() waits for the event loop,
    // so a row that is still handling an event is not destroyed under it.
    for (QWidget *widget : std::as_const(m_built)) {
        widget->hide();
        widget->deleteLater();
    }
    m_built.clear();
    // This table and m_passwordBox point at the old rows; once they are cleared, a refresh cannot
    // reach a widget about to be deleted.
    m_fieldBoxes.clear();
    m_passwordBox = nullptr;
    // takeAt() hands over the layout item, not the widget, so this leaves the widgets alive. The
    // code strip loses its place too and is added again below.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);

    auto add = [this](QWidget *widget) {
        m_layout->addWidget(widget);
        m_built.append(widget);
    };
    const TotpRecord &r = m_record;

    // Card mode only. The empty name gives a box without a copy button, and its signals are left
    // unconnected.
    if (m_mode == Mode::card && r.hasFolder()) {
        add(new FieldBox(QStringLiteral("totp_expanded_folder_strip"), FieldBox::Glyph::folder,
                         texts.folderStripLabel(), r.folder()->trimmed(), {}, this));
    }

    auto *account = new FieldBox(QStringLiteral("totp_account_box"), FieldBox::Glyph::account, texts.account(),
                                 accountText(r), QStringLiteral("copy_account_button"), this);
    account->valueLabel()->setObjectName(QStringLiteral("totp_account_text"));
    connect(account, &FieldBox::activated, this, [this] { startDetached(copyAccount(), "copy account"); });
    connect(account, &FieldBox::longPressed, this, [this] { startDetached(copyAccount(), "copy account"); });
    connect(account, &FieldBox::copyRequested, this, [this] { startDetached(copyAccount(), "copy account"); });
    add(account);

    // A password of nothing but spaces counts as absent and gets no row.
    if (!r.password().value_or(QString()).trimmed().isEmpty()) {
        m_passwordBox = new FieldBox(QStringLiteral("totp_password_box"), FieldBox::Glyph::password,
                                     m_mode == Mode::panel ? texts.accountPassword() : texts.password(), {},
                                     QStringLiteral("copy_password_button"), this);
        m_passwordBox->valueLabel()->setObjectName(QStringLiteral("totp_password_text"));
        connect(m_passwordBox, &FieldBox::activated, this, &RecordFieldsView::togglePasswordReveal);
        connect(m_passwordBox, &FieldBox::copyRequested, this,
                [this] { startDetached(copyPassword(), "copy password"); });
        add(m_passwordBox);
        // The box was made with an empty value; this fills in the mask, or the password if it is
        // still revealed.
        refreshPassword();
    }

    if (r.hasTotp()) {
        // The strip stays out of m_built, so a rebuild keeps it and only hands it the new record.
        // Its creation dereferences m_ticker, so the ticker must still be alive even when a record
        // gains a code long after construction.
        if (!m_codeStrip) {
            m_codeStrip = new CodeStrip(
                r, *m_ticker, m_mode == Mode::panel ? CodeStrip::Variant::panel : CodeStrip::Variant::card, this);
            // As tall as it asks to be: a card with few rows must not stretch it.
            m_codeStrip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            connect(m_codeStrip, &CodeStrip::copyRequested, this,
                    [this](const QString &) { startDetached(copyCode(), "copy code"); });
        } else {
            m_codeStrip->setRecord(r);
        }
        m_layout->addWidget(m_codeStrip);
    } else if (m_codeStrip) {
        // The record no longer has a code; the null pointer makes maskAll() skip the strip and
        // copyCode() start from an empty code.
        m_codeStrip->deleteLater();
        m_codeStrip = nullptr;
    }

    if (r.hasWebsiteUrl()) {
        const QString url = *r.websiteUrl();
        auto *box = new FieldBox(QStringLiteral("totp_url_box"), FieldBox::Glyph::link, texts.websiteUrl(), url,
                                 QStringLiteral("copy_url_button"), this);
        box->valueLabel()->setObjectName(QStringLiteral("totp_url_text"));
        box->setValueColour(linkColour(UrlUtils::isNavigableWebUrl(url)));
        connect(box, &FieldBox::activated, this, [this, url] { openUrl(url, false); });
        connect(box, &FieldBox::longPressed, this, [this] { startDetached(copyUrl(), "copy url"); });
        connect(box, &FieldBox::copyRequested, this, [this] { startDetached(copyUrl(), "copy url"); });
        add(box);
    }

    if (m_mode == Mode::panel) {
        // The handlers capture copies of the id or field they need, because the loop variable is
        // gone by the time of a click.
        for (const VaultCustomField &field : r.customFields()) {
            const QString id = field.id();
            auto *box = new FieldBox(QStringLiteral("custom_field_card_") + id, FieldBox::Glyph::text, field.name(), {},
                                     QStringLiteral("copy_custom_field_") + id, this);
            connect(box, &FieldBox::copyRequested, this,
                    [this, id] { startDetached(copyCustomField(id), "copy field"); });
            connect(box, &FieldBox::longPressed, this,
                    [this, id] { startDetached(copyCustomField(id), "copy field"); });
            connect(box, &FieldBox::activated, this, [this, field] {
                switch (field.type()) {
                case VaultCustomFieldType::hidden:
                    toggleCustomFieldReveal(field.id());
                    break;
                case VaultCustomFieldType::url:
                    // An empty or unopenable address falls through to the text case, so the click
                    // copies the field instead.
                    if (!field.value().trimmed().isEmpty() && UrlUtils::isNavigableWebUrl(field.value())) {
                        openUrl(field.value(), true);
                        break;
                    }
                    [[fallthrough]];
                case VaultCustomFieldType::text:
                    startDetached(copyCustomField(field.id()), "copy field");
                    break;
                }
            });
            // Must come before refreshCustomField(), which finds the box through this table and
            // would otherwise leave it without a value.
            m_fieldBoxes.insert(id, box);
            add(box);
            refreshCustomField(id);
        }
    }

    if (r.hasPasskeys()) add(new PasskeySectionCard(r.passkeys(), {}, this));

    if (r.hasNotes()) {
        auto *box = new QFrame(this);
        box->setObjectName(QStringLiteral("totp_notes_box"));
        box->setProperty("role", QStringLiteral("box"));
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(12, 6, 6, 10);
        auto *header = new QHBoxLayout;
        auto *title = new QLabel(texts.secureNotes(), box);
        title->setProperty("role", QStringLiteral("caption"));
        header->addWidget(title, 1);
        auto *copy = new CopyButton(QStringLiteral("copy_notes_button"), box);
        copy->setFixedSize(86, 28);
        connect(copy, &QAbstractButton::clicked, this, [this] { startDetached(copyNotes(), "copy notes"); });
        header->addWidget(copy);
        column->addLayout(header);
        auto *notes = new QLabel(*r.notes(), box);
        notes->setObjectName(QStringLiteral("totp_notes_text"));
        notes->setTextFormat(Qt::PlainText);
        notes->setWordWrap(true);
        notes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(notes);
        add(box);
    }
}

void RecordFieldsView::refreshPassword()
{
    if (!m_passwordBox) return;
    m_passwordBox->setGlyph(m_passwordRevealed ? FieldBox::Glyph::passwordShown : FieldBox::Glyph::password);
    // The mask is six stars whatever the length, so it does not give the length away.
    m_passwordBox->setValue(m_passwordRevealed ? m_record.password().value_or(QString()) : QStringLiteral("******"));
}

// Sets glyph, colour and text of one custom field from its type and the reveal flags. An id with
// no box, as in card mode or after the field was removed, is ignored.
void RecordFieldsView::refreshCustomField(const QString &id)
{
    FieldBox *box = m_fieldBoxes.value(id);
    if (!box) return;
    const AppLocalizations texts = AppLocalizations::of(this);
    for (const VaultCustomField &field : m_record.customFields()) {
        if (field.id() != id) continue;
        const bool revealed = m_revealedFields.contains(id);
        switch (field.type()) {
        case VaultCustomFieldType::hidden:
            box->setGlyph(revealed ? FieldBox::Glyph::hiddenShown : FieldBox::Glyph::hidden);
            break;
        case VaultCustomFieldType::url:
            box->setGlyph(FieldBox::Glyph::link);
            box->setValueColour(linkColour(UrlUtils::isNavigableWebUrl(field.value())));
            break;
        case VaultCustomFieldType::text:
            box->setGlyph(FieldBox::Glyph::text);
            break;
        }
        // Checked before the empty case, so a masked field looks the same whether or not it has a
        // value.
        if (field.type() == VaultCustomFieldType::hidden && !revealed)
            box->setValue(QStringLiteral("• • • • • •"));
        else
            box->setValue(field.value().isEmpty() ? texts.emptyValue() : field.value());
        return;
    }
}

void RecordFieldsView::togglePasswordReveal()
{
    m_passwordRevealed = !m_passwordRevealed;
    // Stopping first drops the time left of an earlier reveal, so hiding cancels the timer and
    // each reveal gets its full 10 s.
    m_passwordTimer->stop();
    if (m_passwordRevealed) m_passwordTimer->start();
    refreshPassword();
}

void RecordFieldsView::toggleCustomFieldReveal(const QString &id)
{
    // A reference into the hash: for a new id the entry starts as null, and the assignment below
    // stores the timer in it. It stays valid because nothing else is inserted into the hash before
    // its last use.
    QTimer *&timer = m_fieldTimers[id];
    if (!timer) {
        // A revealed hidden field hides again after the same 10 s as codes
        // and passwords, rather than staying in clear until tapped.
        timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(kRevealMs);
        // Works through the id, not the box, since a rebuild may have replaced the box by then; if
        // the field is gone, the refresh finds nothing to do.
        connect(timer, &QTimer::timeout, this, [this, id] {
            m_revealedFields.remove(id);
            refreshCustomField(id);
        });
    }
    timer->stop();
    if (m_revealedFields.contains(id)) {
        m_revealedFields.remove(id);
    } else {
        m_revealedFields.insert(id);
        timer->start();
    }
    refreshCustomField(id);
}

QCoro::Task<> RecordFieldsView::copyCode()
{
    // The view can be deleted while the copy is awaited; this pointer then turns null, whereas a
    // plain one would dangle.
    QPointer<RecordFieldsView> self(this);
    const QString code = m_codeStrip ? m_codeStrip->code() : QString();
    const AppLocalizations texts = AppLocalizations::of(this);
    // Dashes stand for a code that cannot be computed: copying them would
    // announce a code that does not exist.
    if (isPlaceholderCode(code)) {
        AppToast::showError(this, [](const AppLocalizations &t) { return t.codeUnavailable(); });
        co_return;
    }
    // Taken before the wait, since setRecord() may replace m_record meanwhile and the toast must
    // name what was copied.
    const QString title = copyTitle(m_record);
    co_await ClipboardGuardService::instance().copySensitive(code);
    if (!self) co_return;
    // Tested again because a rebuild during the wait may have removed the strip.
    if (m_codeStrip) m_codeStrip->copyButton()->markCopied();
    AppToast::show(
        this, [title](const AppLocalizations &t) { return t.codeCopied(title); }, toastWith(AppToast::Icon::Success));
}

QCoro::Task<> RecordFieldsView::copyPassword()
{
    QPointer<RecordFieldsView> self(this);
    const QString title = copyTitle(m_record);
    const QString password = m_record.password().value_or(QString());
    co_await ClipboardGuardService::instance().copySensitive(password);
    if (!self) co_return;
    if (m_passwordBox && m_passwordBox->copyButton()) m_passwordBox->copyButton()->markCopied();
    AppToast::show(
        this, [title](const AppLocalizations &t) { return t.passwordCopied(title); }, toastWith(AppToast::Icon::Info));
}

// Nothing is awaited here, so there is no pause in which the view could be deleted and no guard
// pointer is needed. The button is found by object name because the account box is not kept in a
// member.
QCoro::Task<> RecordFieldsView::copyAccount()
{
    const QString account = accountText(m_record);
    copyPlain(account);
    if (auto *button = findChild<CopyButton *>(QStringLiteral("copy_account_button"))) button->markCopied();
    AppToast::show(
        this, [account](const AppLocalizations &t) { return t.accountCopied(account); },
        toastWith(AppToast::Icon::Success));
    co_return;
}

QCoro::Task<> RecordFieldsView::copyUrl()
{
    copyPlain(m_record.websiteUrl().value_or(QString()));
    if (auto *button = findChild<CopyButton *>(QStringLiteral("copy_url_button"))) button->markCopied();
    AppToast::show(
        this, [](const AppLocalizations &t) { return t.urlCopied(); }, toastWith(AppToast::Icon::Info));
    co_return;
}

QCoro::Task<> RecordFieldsView::copyNotes()
{
    copyPlain(m_record.notes().value_or(QString()));
    if (auto *button = findChild<CopyButton *>(QStringLiteral("copy_notes_button"))) button->markCopied();
    AppToast::show(
        this, [](const AppLocalizations &t) { return t.notesCopied(); }, toastWith(AppToast::Icon::Info));
    co_return;
}

// The id is taken by value because the coroutine may outlive the caller's string. An unknown id
// ends it without a copy or a toast.
QCoro::Task<> RecordFieldsView::copyCustomField(QString id)
{
    QPointer<RecordFieldsView> self(this);
    // A copy of the field, so that its name is still at hand after the wait even if m_record was
    // replaced.
    std::optional<VaultCustomField> found;
    for (const VaultCustomField &field : m_record.customFields()) {
        if (field.id() == id) found = field;
    }
    if (!found) co_return;
    if (found->type() == VaultCustomFieldType::hidden)
        co_await ClipboardGuardService::instance().copySensitive(found->value());
    else
        copyPlain(found->value());
    if (!self) co_return;
    // Only one custom field shows "Copied" at a time.
    for (FieldBox *box : std::as_const(m_fieldBoxes)) {
        if (box->copyButton()) box->copyButton()->clearCopied();
    }
    // value() gives null when the field has no box any more; the toast is still shown, since the
    // copy has been made.
    if (FieldBox *box = m_fieldBoxes.value(id); box && box->copyButton()) box->copyButton()->markCopied();
    const QString name = found->name();
    AppToast::show(
        this, [name](const AppLocalizations &t) { return t.fieldCopied(name); }, toastWith(AppToast::Icon::Success));
}

void RecordFieldsView::openUrl(const QString &value, bool customField)
{
    const std::optional<QUrl> uri = UrlUtils::toLaunchableUri(value);
    // The tests run from left to right and the browser is asked last. If it cannot be started, the
    // value is copied, just as for an address that is not navigable.
    if (uri && UrlUtils::isNavigableWebUrl(value) && QDesktopServices::openUrl(*uri)) return;
    Q_UNUSED(customField);
    // Not openable: copy it instead, with the website's toast.
    copyPlain(value);
    AppToast::show(
        this, [](const AppLocalizations &t) { return t.urlCopied(); }, toastWith(AppToast::Icon::Info));
}
