/*
 * Builds the quick-fill options dialog and carries its two switches to the desktop autofill
 * service. The free function starts a detached coroutine that reads the capabilities and both
 * stored preferences, builds the dialog from them and waits for its overlay to close. A click on a
 * switch disables it and starts a detached store, which enables it again and emits
 * preferenceStored once the service has answered. The button for the palette only raises a signal:
 * the waiting coroutine notes it, closes the options and opens the palette afterwards. Objects
 * that may go away during a wait are held in QPointers and checked before use.
 */
#include "features/quick_fill/quick_fill_options.h"

#include "core/localization/app_localizations.h"
#include "core/services/autofill/desktop_autofill_service.h"
#include "core/utils/detached_task.h"
#include "features/quick_fill/desktop_quick_fill_dialog.h"
#include "features/session/session_controller.h"
#include "widgets/app_icons.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// An on/off switch: a rounded track with a knob, orange when on.
class QuickFillOptionSwitch : public QAbstractButton
{
public:
    explicit QuickFillOptionSwitch(QWidget *parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // The painting works from the widget's own rectangle, so the size is fixed and a layout
        // cannot stretch the track.
        setFixedSize(sizeHint());
    }
    QSize sizeHint() const override { return {46, 26}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors colors = AppTheme::colors(AppTheme::isDark());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor track = isChecked() ? colors.accent : colors.outline;
        if (!isEnabled()) track.setAlphaF(0.45f);
        // Worked through for 46 by 26: the inset leaves a box of 44 by 24 starting at (1, 1), so
        // the ends are rounded with radius 12. The inset also gives the 1.5 wide focus outline
        // room, since half of it falls outside the box.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(hasFocus() ? QPen(colors.text, 1.5) : Qt::NoPen);
        painter.setBrush(track);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        const qreal knob = box.height() - 6;
        // The knob is 24 - 6 = 18 wide and keeps 3 from the track's edge: switched off it starts
        // at 1 + 3 = 4, switched on at 45 - 3 - 18 = 24.
        const qreal x = isChecked() ? box.right() - 3 - knob : box.left() + 3;
        painter.setPen(Qt::NoPen);
        painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(255, 255, 255, 180));
        painter.drawEllipse(QRectF(x, box.top() + 3, knob, knob));
    }
};

// Runs detached from the dialog, so closing the options does not stop the store; only the update
// of the switch and the signal are skipped then. The parameters are taken by value because they
// must last across the wait.
QCoro::Task<> storeHotkeyPreference(QPointer<QuickFillOptionsDialog> dialog, QPointer<QAbstractButton> toggle,
                                    bool enabled)
{
    co_await DesktopAutofillService::instance().setGlobalHotkeyEnabled(enabled);
    if (!dialog || !toggle) co_return;
    toggle->setEnabled(true);
    // setChecked does not emit clicked, so putting the stored value on the switch cannot start
    // another store.
    toggle->setChecked(enabled);
    emit dialog->preferenceStored();
}

// The auto-type counterpart of storeHotkeyPreference, with the same order: store, check that
// dialog and switch still exist, enable, then announce.
QCoro::Task<> storeAutoTypePreference(QPointer<QuickFillOptionsDialog> dialog, QPointer<QAbstractButton> toggle,
                                      bool enabled)
{
    co_await DesktopAutofillService::instance().setAutoTypeEnabled(enabled);
    if (!dialog || !toggle) co_return;
    toggle->setEnabled(true);
    toggle->setChecked(enabled);
    emit dialog->preferenceStored();
}

QCoro::Task<> openQuickFillOptions(QPointer<QWidget> parent, QPointer<SessionController> controller)
{
    // Both must exist here because show takes the controller by reference; from then on show keeps
    // its own guarded pointers.
    if (!parent || !controller) co_return;
    co_await QuickFillOptionsDialog::show(parent, *controller);
}

} // namespace

void showQuickFillOptions(QWidget *parent, SessionController &controller)
{
    startDetached(openQuickFillOptions(QPointer<QWidget>(parent), QPointer<SessionController>(&controller)),
                  "quick fill options");
}

QCoro::Task<> QuickFillOptionsDialog::show(QWidget *context, SessionController &controller)
{
    // Taken before the first wait: the raw pointer and the reference may dangle by the time the
    // service has answered three times.
    QPointer<QWidget> view(context);
    QPointer<SessionController> session(&controller);
    DesktopAutofillService &autofill = DesktopAutofillService::instance();
    const DesktopAutofillCapabilities capabilities = co_await autofill.getCapabilities();
    const bool hotkeyEnabled = co_await autofill.isGlobalHotkeyEnabled();
    const bool autoTypeEnabled = co_await autofill.isAutoTypeEnabled();
    if (!view || !session) co_return;

    // Kept apart from the view because the palette opens over this window after the options are
    // gone, and the window may have gone by then too.
    QPointer<QWidget> window(OverlayLayer::hostFor(view));
    // Built inside the window's tree, so that it reads the window's language.
    auto *dialog = new QuickFillOptionsDialog(capabilities, hotkeyEnabled, autoTypeEnabled, window);
    // Lives in the coroutine's frame, which is why the handler below can write to it by reference
    // while the overlay is awaited.
    bool openPalette = false;
    connect(dialog, &QuickFillOptionsDialog::openQuickFillRequested, dialog, [&openPalette, dialog] {
        // Set before the close, since the code after the wait reads it once the overlay has ended.
        openPalette = true;
        Overlay::close(dialog);
    });
    OverlayOptions options;
    options.maxWidth = kWidth;
    options.objectName = u"quick_fill_options_overlay"_s;
    co_await Overlay::show(view, dialog, options);
    // Awaited as well, so after a request for the palette this coroutine completes only when the
    // palette has closed.
    if (openPalette && window && session) co_await DesktopQuickFillDialog::show(window, *session);
}

QuickFillOptionsDialog::QuickFillOptionsDialog(DesktopAutofillCapabilities capabilities, bool hotkeyEnabled,
                                               bool autoTypeEnabled, QWidget *parent)
    : QWidget(parent), m_capabilities(std::move(capabilities))
{
    setObjectName(u"quick_fill_options"_s);
    setMaximumWidth(kWidth);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    auto *title = new QLabel(this);
    title->setObjectName(u"quick_fill_options_title"_s);
    title->setProperty("role", u"title"_s);
    title->setWordWrap(true);
    layout->addWidget(title);

    // Each label with the row of the tables it shows, set again on a language switch.
    QList<std::pair<QLabel *, std::function<QString(const AppLocalizations &)>>> labels{
        {title, [](const AppLocalizations &t) { return t.quickFillOptionsTitle(); }}};
    // Read from the member, as the parameter was moved from in the initializer list. The text
    // lambdas each keep a copy.
    const QString hotkeyLabel = m_capabilities.hotkeyLabel;
    if (m_capabilities.globalHotkeySupported) {
        m_hotkey = new QuickFillOptionSwitch(this);
        m_hotkey->setObjectName(u"quick_fill_hotkey_switch"_s);
        m_hotkey->setChecked(hotkeyEnabled);
        const SwitchRow row = switchRow(m_hotkey);
        layout->addWidget(row.row);
        labels.append(
            {row.heading, [hotkeyLabel](const AppLocalizations &t) { return t.quickFillGlobalHotkey(hotkeyLabel); }});
        labels.append({row.sub, [](const AppLocalizations &t) { return t.quickFillGlobalHotkeySub(); }});
        connect(m_hotkey, &QAbstractButton::clicked, this, [this](bool checked) {
            // Disabled until the store is done, so a second click cannot start a store that
            // overlaps the first. `checked` is already the new state.
            m_hotkey->setEnabled(false);
            startDetached(storeHotkeyPreference(QPointer<QuickFillOptionsDialog>(this),
                                                QPointer<QAbstractButton>(m_hotkey), checked),
                          "quick fill hotkey switch");
        });
    } else {
        // Without hotkey support a note takes the row's place and m_hotkey stays null, so users of
        // hotkeySwitch() must check it.
        auto *note = new QLabel(this);
        note->setObjectName(u"quick_fill_hotkey_unavailable"_s);
        note->setProperty("role", u"caption"_s);
        note->setWordWrap(true);
        layout->addWidget(note);
        labels.append({note, [](const AppLocalizations &t) { return t.quickFillGlobalHotkeyUnavailable(); }});
    }

    m_autoType = new QuickFillOptionSwitch(this);
    m_autoType->setObjectName(u"quick_fill_auto_type_switch"_s);
    // A stored "on" shows as off where auto-type is unsupported, and the switch stays disabled
    // there. No click can then reach the store, so the stored value is left as it was.
    m_autoType->setChecked(autoTypeEnabled && m_capabilities.autoTypeSupported);
    m_autoType->setEnabled(m_capabilities.autoTypeSupported);
    const SwitchRow autoTypeRow = switchRow(m_autoType);
    layout->addWidget(autoTypeRow.row);
    labels.append({autoTypeRow.heading, [](const AppLocalizations &t) { return t.quickFillAutoType(); }});
    const bool autoTypeSupported = m_capabilities.autoTypeSupported;
    labels.append({autoTypeRow.sub, [autoTypeSupported](const AppLocalizations &t) {
                       return autoTypeSupported ? t.quickFillAutoTypeSub() : t.quickFillAutoTypeCopyOnly();
                   }});
    connect(m_autoType, &QAbstractButton::clicked, this, [this](bool checked) {
        m_autoType->setEnabled(false);
        startDetached(storeAutoTypePreference(QPointer<QuickFillOptionsDialog>(this),
                                              QPointer<QAbstractButton>(m_autoType), checked),
                      "quick fill auto-type switch");
    });

    auto *note = new QLabel(this);
    note->setObjectName(u"quick_fill_extension_note"_s);
    note->setProperty("role", u"caption"_s);
    note->setWordWrap(true);
    layout->addWidget(note);
    labels.append({note, [](const AppLocalizations &t) { return t.quickFillExtensionNote(); }});

    auto *actions = new QHBoxLayout();
    actions->setSpacing(8);
    auto *open = new QPushButton(this);
    open->setObjectName(u"quick_fill_open_button"_s);
    open->setProperty("variant", u"text"_s);
    open->setCursor(Qt::PointingHandCursor);
    // Only announces the request; show() does the closing and the opening, in that order.
    connect(open, &QPushButton::clicked, this, [this] { emit openQuickFillRequested(); });
    auto *done = new QPushButton(this);
    done->setObjectName(u"quick_fill_done_button"_s);
    done->setProperty("variant", u"filled"_s);
    done->setCursor(Qt::PointingHandCursor);
    connect(done, &QPushButton::clicked, this, [this] { Overlay::close(this); });
    actions->addStretch(1);
    actions->addWidget(open);
    actions->addWidget(done);
    layout->addLayout(actions);

    // The labels and buttons were created without text and get it here. The list is captured by
    // value because it has to outlive the constructor.
    LiveView::follow(this, [this, labels, open, done, hotkeyLabel](const AppLocalizations &t, const AppColors &) {
        for (const auto &entry : labels)
            entry.first->setText(entry.second(t));
        // The switches draw no text of their own, so the accessible name repeats the heading
        // beside them.
        if (m_hotkey) m_hotkey->setAccessibleName(t.quickFillGlobalHotkey(hotkeyLabel));
        m_autoType->setAccessibleName(t.quickFillAutoType());
        open->setText(buttonLabel(t.quickFillOpen()));
        open->setAccessibleName(t.quickFillOpen());
        done->setText(buttonLabel(t.quickFillDone()));
        done->setAccessibleName(t.quickFillDone());
    });
}

// Wraps a switch the caller has already created and returns the two labels empty, for the caller
// to add to its list of texts. The row still has to be added to the dialog's layout.
QuickFillOptionsDialog::SwitchRow QuickFillOptionsDialog::switchRow(QAbstractButton *toggle)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *column = new QVBoxLayout();
    column->setSpacing(2);
    auto *heading = new QLabel(row);
    heading->setWordWrap(true);
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    auto *sub = new QLabel(row);
    sub->setProperty("role", u"caption"_s);
    sub->setWordWrap(true);
    column->addWidget(heading);
    column->addWidget(sub);
    // The stretch gives the labels all the width the fixed-size switch leaves, and long texts wrap
    // within it.
    layout->addLayout(column, 1);
    // The switch was created as a child of the dialog; from here the row owns it.
    toggle->setParent(row);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return {row, heading, sub};
}
