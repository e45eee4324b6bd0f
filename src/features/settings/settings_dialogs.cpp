/*
 * Builds the pickers and sheets of the settings page as coroutines: a body widget is filled,
 * handed to an overlay and awaited until that overlay closes. A row or button ends the wait by
 * closing its overlay with a QVariant, which the waiting function turns back into an int or a
 * VaultAction where it needs one; a dismissal arrives as an empty result. Texts travel as
 * SettingsText functions instead of strings, so LiveView callbacks can ask for them again after a
 * switch of language. The helpers in the unnamed namespace give the dialogs their common parts.
 */
#include "features/settings/settings_dialogs.h"

#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_settings_page.h"
#include "widgets/app_icons.h"
#include "widgets/centered_scroll.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QRgb kSettingsOrange = 0xFFEE6C38;

// Calling an empty std::function throws std::bad_function_call; here a text that was not given
// becomes an empty string instead.
QString settingsDialogText(const SettingsText &text, const AppLocalizations &texts)
{
    return text ? text(texts) : QString();
}

// Glyph, title and optional subtitle side by side. The labels start empty and get their words from
// the LiveView callback at the end, which runs once at once and again on a switch.
QWidget *settingsDialogTitleRow(QWidget *parent, SettingsGlyph glyph, const QColor &tint, SettingsText title,
                                SettingsText subtitle = {})
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *icon = new QLabel(row);
    QColor back = tint;
    // The glyph's own colour, made mostly transparent, is its backing square. HexArgb below keeps
    // that alpha in the style sheet; the plain name() would drop it.
    back.setAlphaF(0.14);
    icon->setFixedSize(34, 34);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(u"background: %1; border-radius: 10px;"_s.arg(back.name(QColor::HexArgb)));
    icon->setPixmap(SettingsGlyphs::pixmap(glyph, tint, 20));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(row);
    titleLabel->setWordWrap(true);
    titleLabel->setStyleSheet(u"font-size: 16px; font-weight: 700;"_s);
    texts->addWidget(titleLabel);
    QLabel *sub = nullptr;
    // `sub` stays null without a subtitle, so no empty label takes up room; the callback below
    // tests it for the same reason.
    if (subtitle) {
        sub = new QLabel(row);
        sub->setWordWrap(true);
        sub->setProperty("role", u"caption"_s);
        texts->addWidget(sub);
    }
    layout->addLayout(texts, 1);
    // `title` and `subtitle` are captured by value: the callback runs long after this function's
    // parameters are gone.
    LiveView::follow(row, [titleLabel, sub, title, subtitle](const AppLocalizations &t, const AppColors &) {
        titleLabel->setText(settingsDialogText(title, t));
        if (sub) sub->setText(settingsDialogText(subtitle, t));
    });
    return row;
}

// A choice row: closes its overlay with `value`.
QPushButton *settingsChoiceRow(QWidget *parent, const QString &objectName, const SettingsChoice &choice, bool marked)
{
    // The marked state is fixed when the row is built; a choice closes the picker, so the mark has
    // no need to move. Colours that depend on the theme are left to the callback below.
    const QColor orange(kSettingsOrange);
    QColor tint = orange;
    tint.setAlphaF(0.10);
    auto *row = new QPushButton(parent);
    row->setObjectName(objectName);
    row->setCursor(Qt::PointingHandCursor);
    row->setProperty("marked", marked);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    QLabel *badge = nullptr;
    QLabel *icon = nullptr;
    // A badge wins over a glyph when a choice has both. At most one of `badge` and `icon` is set,
    // and the callback uses whichever is not null.
    if (choice.badge) {
        badge = new QLabel(row);
        badge->setFixedSize(34, 26);
        badge->setAlignment(Qt::AlignCenter);
        // The badge lets mouse events through, as do the other labels of the row, so a press on a
        // word or picture is a press on the row's button.
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(badge);
    } else if (choice.glyph) {
        icon = new QLabel(row);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(icon);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto *title = new QLabel(row);
    title->setWordWrap(true);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    title->setStyleSheet(marked ? u"font-weight: 700; color: %1; background: transparent;"_s.arg(orange.name())
                                : u"font-weight: 500; background: transparent;"_s);
    texts->addWidget(title);
    QLabel *sub = nullptr;
    if (choice.subtitle) {
        sub = new QLabel(row);
        sub->setWordWrap(true);
        sub->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(sub);
    }
    layout->addLayout(texts, 1);
    if (marked) {
        auto *check = new QLabel(row);
        check->setPixmap(AppIcons::icon(AppIcon::check, orange, 18).pixmap(18, 18));
        check->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(check);
    }
    row->setMinimumHeight(choice.subtitle ? 56 : 46);
    // `choice` is a reference, but [=] copies the SettingsChoice behind it, so the row keeps its
    // own texts and does not depend on the caller's list.
    LiveView::follow(row, [=](const AppLocalizations &t, const AppColors &colors) {
        const QString words = settingsDialogText(choice.title, t);
        row->setAccessibleName(words);
        title->setText(words);
        if (sub) {
            sub->setText(settingsDialogText(choice.subtitle, t));
            sub->setStyleSheet(u"font-size: 11px; color: %1; background: transparent;"_s.arg(colors.textMuted.name()));
        }
        if (badge) {
            badge->setText(settingsDialogText(choice.badge, t));
            badge->setStyleSheet(
                u"background: %1; border-radius: 6px; font-size: 11px; font-weight: 700; color: %2;"_s.arg(
                    colors.surfaceVariant.name(), marked ? orange.name() : colors.textMuted.name()));
        }
        // Reading the optional glyph is sound here because `icon` exists only when the glyph was
        // set.
        if (icon) icon->setPixmap(SettingsGlyphs::pixmap(*choice.glyph, marked ? orange : colors.textMuted, 20));
        // The rules are tied to the row's object name, so names must differ between the rows of
        // one picker; choose() builds them from the value, as in theme prefix plus "_" plus 2.
        row->setStyleSheet(u"QPushButton#%1 { text-align: left; padding: 0; border-radius: 12px; background: %2; "
                           "border: 1px solid %3; }"
                           "QPushButton#%1:hover, QPushButton#%1:focus { border-color: %4; }"_s.arg(
                               objectName, marked ? tint.name(QColor::HexArgb) : u"transparent"_s,
                               marked ? orange.name() : colors.outline.name(), orange.name()));
    });
    // A plain int is captured instead of the whole choice. The row is also the connection's
    // context, so the connection goes when the row does.
    const int value = choice.value;
    QObject::connect(row, &QPushButton::clicked, row, [row, value] { Overlay::close(row, QVariant(value)); });
    return row;
}

// The body is made inside the overlay host of `context`, or without a parent when `context` is
// null, and stays hidden until an overlay shows it. The caller gets the layout through `layout`
// and adds its rows there.
QWidget *settingsDialogBody(QWidget *context, QVBoxLayout **layout)
{
    auto *body = new QWidget(context ? OverlayLayer::hostFor(context) : nullptr);
    body->hide();
    *layout = new QVBoxLayout(body);
    (*layout)->setContentsMargins(20, 20, 20, 20);
    (*layout)->setSpacing(10);
    return body;
}

// The visible text passes through buttonLabel(), while the accessible name gets the words
// unchanged.
QPushButton *settingsFilledButton(QWidget *parent, const QString &objectName, SettingsText label)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setProperty("variant", u"primary"_s);
    button->setMinimumHeight(42);
    LiveView::follow(button, [button, label](const AppLocalizations &t, const AppColors &) {
        const QString words = settingsDialogText(label, t);
        button->setText(buttonLabel(words));
        button->setAccessibleName(words);
    });
    return button;
}

// A row of the tables of the settings page.
SettingsText settingsPageRow(QString (SettingsPageTexts::*getter)() const)
{
    // SettingsPageTexts is built on each call from the language handed in, so the stored function
    // holds no language of its own and follows a switch.
    return [getter](const AppLocalizations &t) { return (SettingsPageTexts(t.isZh()).*getter)(); };
}

// The same for getters that belong to AppLocalizations itself: the pointer to the getter is kept,
// the text is not.
SettingsText settingsRow(QString (AppLocalizations::*getter)() const)
{
    return [getter](const AppLocalizations &t) { return (t.*getter)(); };
}

} // namespace

// Each choice becomes a row that closes the overlay with its value, so values must be unique in
// the list: they decide the mark, the object name and the result. With `current` empty, or equal
// to no value, no row is marked.
QCoro::Task<std::optional<int>> SettingsDialogs::choose(QWidget *context, SettingsText title, SettingsGlyph glyph,
                                                        QList<SettingsChoice> choices, std::optional<int> current,
                                                        QString objectPrefix)
{
    QVBoxLayout *layout = nullptr;
    QWidget *body = settingsDialogBody(context, &layout);
    body->setObjectName(objectPrefix + u"_dialog"_s);
    layout->addWidget(settingsDialogTitleRow(body, glyph, QColor(kSettingsOrange), std::move(title)));
    layout->addSpacing(4);
    for (const SettingsChoice &choice : choices)
        layout->addWidget(settingsChoiceRow(body, objectPrefix + u'_' + QString::number(choice.value), choice,
                                            current && *current == choice.value));
    OverlayOptions options;
    options.maxWidth = 400;
    options.objectName = objectPrefix + u"_overlay"_s;
    // An empty result is a dismissal and stays apart from a chosen 0, which is a real value for
    // pickers such as the language one.
    const std::optional<QVariant> result = co_await Overlay::show(context, body, options);
    if (!result) co_return std::nullopt;
    co_return result->toInt();
}

// Completes when the overlay closes, by the button or by a dismissal; the value handed to close()
// is not read, so callers cannot tell the two apart.
QCoro::Task<> SettingsDialogs::inform(QWidget *context, SettingsText title, SettingsText text)
{
    QVBoxLayout *layout = nullptr;
    QWidget *body = settingsDialogBody(context, &layout);
    body->setObjectName(u"settings_info_dialog"_s);
    auto *titleLabel = new QLabel(body);
    titleLabel->setStyleSheet(u"font-size: 16px; font-weight: 700;"_s);
    titleLabel->setWordWrap(true);
    layout->addWidget(titleLabel);
    auto *textLabel = new QLabel(body);
    textLabel->setWordWrap(true);
    layout->addWidget(textLabel);
    // One callback on the body sets both labels, which are its children and live as long as it
    // does.
    LiveView::follow(body, [titleLabel, textLabel, title, text](const AppLocalizations &t, const AppColors &) {
        titleLabel->setText(settingsDialogText(title, t));
        textLabel->setText(settingsDialogText(text, t));
    });
    auto *ok = settingsFilledButton(body, u"btn_settings_info_ok"_s, settingsRow(&AppLocalizations::iKnow));
    QObject::connect(ok, &QPushButton::clicked, ok, [ok] { Overlay::close(ok, QVariant(true)); });
    layout->addWidget(ok);
    OverlayOptions options;
    options.maxWidth = 360;
    co_await Overlay::show(context, body, options);
}

// The sheet only reports which action was picked; the caller carries it out after the sheet has
// closed. `colors` is read once on opening, so the tints stay as they were if the theme changes
// meanwhile, while the texts follow the language.
QCoro::Task<std::optional<SettingsDialogs::VaultAction>> SettingsDialogs::vaultManagement(QWidget *context, bool locked)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    QVBoxLayout *layout = nullptr;
    QWidget *body = settingsDialogBody(context, &layout);
    body->setObjectName(u"settings_vault_management_sheet"_s);
    layout->addWidget(settingsDialogTitleRow(body, SettingsGlyph::shield, colors.success,
                                             settingsRow(&AppLocalizations::vaultManagement),
                                             settingsPageRow(&SettingsPageTexts::vaultManagementLine)));
    auto *card = new SettingsCard(body);
    // Captures by reference are fine for this helper because it is used before the first co_await.
    // The callbacks it installs run later and therefore copy what they need.
    auto addItem = [&](const QString &name, SettingsGlyph glyph, const QColor &tint, SettingsText title,
                       SettingsText subtitle, VaultAction action, bool red) {
        auto *tile = new SettingsTile(name, glyph, tint, card);
        // Both texts are called without a test for empty, so every item must bring a title and a
        // subtitle.
        LiveView::follow(tile, [tile, title, subtitle](const AppLocalizations &t, const AppColors &) {
            tile->setTexts(title(t), subtitle(t));
        });
        if (red) {
            tile->setTitleColour(colors.danger);
            tile->setChevronColour(colors.danger);
        }
        // The action crosses the overlay as an int: disable goes out as 3 and is cast back to
        // VaultAction::disable at the end of this function.
        const int value = int(action);
        QObject::connect(tile, &QPushButton::clicked, tile, [tile, value] { Overlay::close(tile, QVariant(value)); });
        card->addTile(tile);
    };
    if (!locked)
        addItem(u"btn_vault_lock_now"_s, SettingsGlyph::lock, QColor(0xF5, 0x9E, 0x0B),
                settingsRow(&AppLocalizations::vaultLockNow), settingsRow(&AppLocalizations::vaultLockNowSub),
                VaultAction::lock, false);
    addItem(u"btn_vault_reset_password"_s, SettingsGlyph::key, QColor(0x3B, 0x82, 0xF6),
            settingsRow(&AppLocalizations::vaultResetPasswordWithRecovery),
            settingsRow(&AppLocalizations::vaultResetPasswordWithRecoverySub), VaultAction::resetPassword, false);
    addItem(u"btn_vault_disable"_s, SettingsGlyph::lock, colors.danger,
            settingsRow(&AppLocalizations::vaultDisableE2ee), settingsRow(&AppLocalizations::vaultDisableE2eeSub),
            VaultAction::disable, true);
    addItem(u"btn_vault_security_details"_s, SettingsGlyph::info, colors.success,
            settingsRow(&AppLocalizations::vaultSecurityDetails),
            settingsRow(&AppLocalizations::vaultSecurityDetailsSub), VaultAction::explain, false);
    // Runs after the last tile is in, since the dividers depend on which tiles the card holds.
    card->relayoutDividers();
    layout->addWidget(card);
    const std::optional<QVariant> result = co_await AdaptiveModalSheet::show(context, body, 540);
    if (!result) co_return std::nullopt;
    co_return VaultAction(result->toInt());
}

// A fixed list of points, each drawn as an outlined box, closed by one button. As with inform(),
// the way it was closed is not reported.
QCoro::Task<> SettingsDialogs::securityExplanation(QWidget *context)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    const QColor orange(kSettingsOrange);
    QVBoxLayout *layout = nullptr;
    QWidget *body = settingsDialogBody(context, &layout);
    body->setObjectName(u"settings_security_explanation"_s);
    layout->addWidget(settingsDialogTitleRow(body, SettingsGlyph::shield, colors.success,
                                             settingsPageRow(&SettingsPageTexts::vaultSecurityTitle)));
    struct Point
    {
        SettingsGlyph glyph;
        SettingsText title;
        SettingsText text;
    };
    const QList<Point> points{
        {SettingsGlyph::clock, settingsPageRow(&SettingsPageTexts::vaultSecurityPoint1Title),
         settingsPageRow(&SettingsPageTexts::vaultSecurityPoint1Body)},
        {SettingsGlyph::shield, settingsPageRow(&SettingsPageTexts::vaultSecurityPoint2Title),
         settingsPageRow(&SettingsPageTexts::vaultSecurityPoint2Body)},
        {SettingsGlyph::privacy, settingsPageRow(&SettingsPageTexts::vaultSecurityPoint3Title),
         settingsPageRow(&SettingsPageTexts::vaultSecurityPoint3Body)},
        {SettingsGlyph::key, settingsPageRow(&SettingsPageTexts::vaultSecurityPoint4Title),
         settingsPageRow(&SettingsPageTexts::vaultSecurityPoint4Body)},
    };
    int index = 0;
    for (const Point &point : points) {
        auto *box = new QWidget(body);
        // The counter is raised before use, so the boxes are security_point_1 to security_point_4,
        // and their texts carry the same name plus "_body".
        box->setObjectName(u"security_point_%1"_s.arg(++index));
        box->setAttribute(Qt::WA_StyledBackground);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        auto *icon = new QLabel(box);
        icon->setPixmap(SettingsGlyphs::pixmap(point.glyph, orange, 18));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *col = new QVBoxLayout;
        col->setSpacing(4);
        auto *titleLabel = new QLabel(box);
        titleLabel->setWordWrap(true);
        titleLabel->setStyleSheet(u"font-weight: 700; border: none;"_s);
        auto *textLabel = new QLabel(box);
        textLabel->setObjectName(box->objectName() + u"_body"_s);
        textLabel->setWordWrap(true);
        col->addWidget(titleLabel);
        col->addWidget(textLabel);
        row->addLayout(col, 1);
        layout->addWidget(box);
        // `point` is copied into the callback, which may run after the list above has gone. The
        // border rule names the box, because a bare QWidget rule would also match the labels
        // inside and outline them.
        LiveView::follow(box, [box, titleLabel, textLabel, point](const AppLocalizations &t, const AppColors &c) {
            box->setStyleSheet(u"QWidget#%1 { border: 1px solid %2; border-radius: 12px; }"_s.arg(box->objectName(),
                                                                                                  c.outline.name()));
            titleLabel->setText(point.title(t));
            textLabel->setText(point.text(t));
            textLabel->setStyleSheet(u"font-size: 12px; border: none; color: %1;"_s.arg(c.textMuted.name()));
        });
    }
    auto *ok = settingsFilledButton(body, u"btn_security_explanation_ok"_s, settingsRow(&AppLocalizations::gotIt));
    QObject::connect(ok, &QPushButton::clicked, ok, [ok] { Overlay::close(ok, QVariant(true)); });
    layout->addWidget(ok);
    OverlayOptions options;
    options.maxWidth = 440;
    co_await Overlay::show(context, body, options);
}
