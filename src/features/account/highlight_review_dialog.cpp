/*
 * Runs two overlay dialogs: a prompt that asks for a store rating or feedback, and the about box.
 * The prompt closes with an Answer stored as an int in a QVariant, and
 * HighlightReviewDialog::show() turns it back, records that the prompt was handled and then opens
 * the review address or the feedback dialog. That order matters, because the record is attempted
 * even if the follow-up fails. Widgets that must survive a wait are held in QPointer and checked
 * again afterwards. The about box has no answer to report and is started as a detached task.
 */
#include "features/account/highlight_review_dialog.h"
#include "features/account/show_about_dialog.h"

#include "config/build_settings.h"
#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_account_dialogs.h"
#include "core/services/app/growth_nudge_service.h"
#include "core/utils/detached_task.h"
#include "features/account/feedback_dialog.h"
#include "features/session/session_controller.h"
#include "widgets/app_toast.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
namespace Kit = AccountDialogKit;

namespace {

// Holds the replaceable opener in a function-local static, created on first use. Returning a
// reference lets the setter assign to the same object that openReviewUrl() reads.
HighlightReviewDialog::UrlOpener &reviewUrlOpener()
{
    static HighlightReviewDialog::UrlOpener opener;
    return opener;
}

bool openReviewUrl(const QUrl &url)
{
    // An empty std::function tests false and falls through to the desktop's handler. Calling it
    // without this test would throw.
    if (reviewUrlOpener()) return reviewUrlOpener()(url);
    return QDesktopServices::openUrl(url);
}

QCoro::Task<> runAboutDialog(QPointer<QWidget> parent)
{
    if (parent) co_await AboutAppDialog::show(parent);
}

// Builds one icon and text row owned by the given parent. The text follows the language through
// Kit::followText, while the icon is drawn once in the accent colour of the theme in use at that
// moment.
QWidget *aboutFeatureLine(AuthIcon icon, Kit::Text text, const QString &objectName, QWidget *parent)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(10);
    auto *glyph = new QLabel(row);
    glyph->setPixmap(AuthIcons::icon(icon, colors.accent, 18).pixmap(18, 18));
    glyph->setStyleSheet(u"border: none; background: transparent;"_s);
    layout->addWidget(glyph);
    auto *words = new QLabel(row);
    words->setObjectName(objectName);
    Kit::followText(words, std::move(text));
    words->setWordWrap(true);
    words->setStyleSheet(u"border: none; background: transparent;"_s);
    // The stretch gives the wrapped text the width left over by the 18-pixel icon.
    layout->addWidget(words, 1);
    return row;
}

} // namespace

// Builds the prompt with three stacked buttons, each of which closes it with its own Answer.
// Closing by other means delivers no value, which show() treats as not answered.
HighlightReviewDialog::HighlightReviewDialog(int activeRecordCount, QWidget *parent)
    : AccountDialogFrame(u"highlight_review_dialog"_s, kMaxWidth, parent)
{
    const QColor star(0xF5, 0x9E, 0x0B);
    auto *head = new QHBoxLayout();
    head->setSpacing(10);
    auto *icon = new QLabel(u"\u2605"_s, body());
    // name() gives the colour as "#f59e0b", so the rule becomes "color: #f59e0b; font-size:
    // 24px;".
    icon->setStyleSheet(u"color: %1; font-size: 24px;"_s.arg(star.name()));
    head->addWidget(icon);
    head->addWidget(Kit::title(Kit::row(&AccountDialogTexts::reviewPromptTitle), u"highlight_review_title"_s, body()),
                    1);
    column()->addLayout(head);
    auto *text = new QLabel(body());
    text->setObjectName(u"highlight_review_body"_s);
    text->setWordWrap(true);
    // The count is captured by value because the callback outlives this constructor. The sentence
    // is built anew on each call, so the number can be placed where the language needs it.
    Kit::followText(text, [activeRecordCount](const AppLocalizations &shared) {
        return AccountDialogTexts(shared).reviewPromptBody(activeRecordCount);
    });
    column()->addWidget(text);
    auto *positive = Kit::button(u"highlight_review_positive"_s, u"filled"_s,
                                 Kit::row(&AccountDialogTexts::reviewPromptPositive), body());
    auto *feedback = Kit::button(u"highlight_review_feedback"_s, u"outlined"_s,
                                 Kit::row(&AccountDialogTexts::reviewPromptFeedback), body());
    auto *later =
        Kit::button(u"highlight_review_later"_s, u"text"_s, Kit::row(&AccountDialogTexts::reviewPromptLater), body());
    positive->setIcon(AuthIcons::icon(AuthIcon::check, AppTheme::colors(AppTheme::isDark()).onAccent, 18));
    feedback->setIcon(AuthIcons::icon(AuthIcon::message, AppTheme::colors(AppTheme::isDark()).accent, 18));
    column()->addWidget(positive);
    column()->addWidget(feedback);
    column()->addWidget(later);
    // The enum travels as a plain int: 0 for positive, 1 for feedback, 2 for dismiss. show() casts
    // it back, so both sides depend on the same enum order.
    connect(positive, &QPushButton::clicked, this, [this] { closeWith(QVariant(int(Answer::positive))); });
    connect(feedback, &QPushButton::clicked, this, [this] { closeWith(QVariant(int(Answer::feedback))); });
    connect(later, &QPushButton::clicked, this, [this] { closeWith(QVariant(int(Answer::dismiss))); });
}

// The opener is shared by the whole process, so a replacement stays in force until another call
// passes an empty one.
void HighlightReviewDialog::setUrlOpenerForTesting(UrlOpener opener)
{
    reviewUrlOpener() = std::move(opener);
}

// Waits for the answer, records it and then acts on it. The controller is held by reference across
// these waits and has to outlive the task, since the feedback branch hands it on.
QCoro::Task<> HighlightReviewDialog::show(QWidget *context, SessionController &controller, int activeRecordCount)
{
    if (!context) co_return;
    // The context can be destroyed while the prompt is open, so after the first wait the code uses
    // this guarded pointer instead of the raw one.
    QPointer<QWidget> view(context);
    auto *dialog = new HighlightReviewDialog(activeRecordCount, OverlayLayer::hostFor(context));
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.objectName = u"highlight_review_overlay"_s;
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(context, dialog, options);
    const std::optional<QVariant> answer = co_await showing;
    // A click beside the prompt answers nothing: it may come again.
    if (!answer) co_return;
    try {
        // Marking comes before the action, so a missing browser or a vanished window does not
        // bring the prompt back. "Later" is marked too, as it is an answer like the others.
        QCoro::Task<> marking = GrowthNudgeService::instance().markReviewPromptHandled();
        co_await marking;
    } catch (const std::exception &error) {
        // Kept in memory for this run; the answer itself still counts.
        qWarning("review prompt flag not stored: %s", error.what());
    }
    // The remaining steps need a widget to show on. The answer has been recorded by now, so
    // nothing else is lost by stopping here.
    if (!view) co_return;
    switch (Answer(answer->toInt())) {
    case Answer::positive: {
        QCoro::Task<QString> resolving = GrowthNudgeService::instance().resolveStoreReviewUrl();
        const QString address = co_await resolving;
        bool opened = false;
        try {
            // An exception from the opener counts the same as a false result, so both end in the
            // error toast below.
            opened = openReviewUrl(QUrl(address));
        } catch (...) {
            opened = false;
        }
        // The view is tested again because resolving the address was another wait.
        if (!opened && view) AppToast::showError(view, Kit::row(&AccountDialogTexts::reviewPromptOpenFailed));
        break;
    }
    case Answer::feedback:
        // Awaited, so the review task completes only after the feedback dialog has closed.
        co_await FeedbackDialog::show(view, controller);
        break;
    case Answer::dismiss:
        break;
    }
}

// Builds the about box as one centred column, followed by the framed feature list and a single
// button.
AboutAppDialog::AboutAppDialog(QWidget *parent) : AccountDialogFrame(u"about_app_dialog"_s, kMaxWidth, parent)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());

    const QIcon appIcon(u":/host/orvane-totp.svg"_s);
    // A QIcon made from a file name can be non-null even if the file cannot be read, so the pixmap
    // is tested as well before the image is used.
    const QPixmap pixmap = appIcon.isNull() ? QPixmap() : appIcon.pixmap(64, 64);
    if (!pixmap.isNull()) {
        auto *image = new QLabel(body());
        image->setObjectName(u"about_app_icon"_s);
        image->setPixmap(pixmap);
        image->setFixedSize(64, 64);
        column()->addWidget(image, 0, Qt::AlignHCenter);
    } else {
        // Without the image a shield on a tinted square stands in.
        QWidget *shield = Kit::iconDisc(AuthIcon::shield, colors.accent, 64, body());
        // The fallback has its own object name, which lets a lookup tell which of the two was
        // built.
        shield->setObjectName(u"about_app_icon_fallback"_s);
        column()->addWidget(shield, 0, Qt::AlignHCenter);
    }
    QLabel *name = Kit::title(Kit::same(u"Orvane TOTP"_s), u"about_app_name"_s, body());
    name->setAlignment(Qt::AlignCenter);
    column()->addWidget(name);
    auto *pill = new QLabel(body());
    pill->setObjectName(u"about_app_version"_s);
    // The pill text is composed inside the callback, so the versions stay the same while the words
    // around them follow the language.
    Kit::followText(pill, [](const AppLocalizations &shared) {
        return AccountDialogTexts(shared).aboutVersionPill(QString::fromLatin1(BuildSettings::kAppVersion),
                                                           QString::fromLatin1(kToolkitName));
    });
    // The id selector limits the rule to this label. The accent colour is used for the text and a
    // 0.12 tint of it for the background.
    pill->setStyleSheet(
        u"QLabel#about_app_version { color: %1; background: %2; border-radius: 10px; padding: 3px 10px; font-size: 12px; font-weight: 600; }"_s
            .arg(colors.accent.name(), Kit::tint(colors.accent, 0.12)));
    column()->addWidget(pill, 0, Qt::AlignHCenter);
    // The filing number is said in Chinese only: its line comes and goes
    // with the language.
    for (const Kit::Text &line :
         {Kit::row(&AppLocalizations::aboutDeveloper), Kit::row(&AppLocalizations::icpFilingNumber)}) {
        QLabel *label = Kit::muted(line, body());
        label->setAlignment(Qt::AlignCenter);
        column()->addWidget(label);
        // The loop variable refers to a temporary list, so the callback captures a copy of the
        // text function. An empty result hides the label, which keeps a blank row out of the
        // column in languages without that line.
        LiveView::follow(label, [label, line](const AppLocalizations &shared, const AppColors &) {
            label->setVisible(!line(shared).isEmpty());
        });
    }
    QLabel *description = new QLabel(body());
    description->setObjectName(u"about_app_description"_s);
    Kit::followText(description, Kit::row(&AppLocalizations::aboutAppDesc));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    column()->addWidget(description);

    // The frame owns the feature rows and its own layout, so its margins and spacing are
    // independent of the dialog's main column.
    auto *features = new QFrame(body());
    features->setObjectName(u"about_app_features"_s);
    features->setProperty("role", u"box"_s);
    auto *featureColumn = new QVBoxLayout(features);
    featureColumn->setContentsMargins(14, 10, 14, 10);
    featureColumn->setSpacing(6);
    featureColumn->addWidget(aboutFeatureLine(AuthIcon::check, Kit::row(&AppLocalizations::rfcStandardDesc),
                                              u"about_feature_rfc"_s, features));
    featureColumn->addWidget(aboutFeatureLine(AuthIcon::lock, Kit::row(&AppLocalizations::aesEncryptionDesc),
                                              u"about_feature_aes"_s, features));
    featureColumn->addWidget(
        aboutFeatureLine(AuthIcon::shield, Kit::row(&AppLocalizations::bioLockDesc), u"about_feature_bio"_s, features));
    featureColumn->addWidget(aboutFeatureLine(AuthIcon::cloudOff, Kit::row(&AppLocalizations::zeroTrackingDesc),
                                              u"about_feature_tracking"_s, features));
    column()->addWidget(features);

    auto *gotIt = Kit::button(u"about_app_got_it"_s, u"filled"_s, Kit::row(&AppLocalizations::gotIt), body());
    column()->addWidget(gotIt);
    // There is nothing to report, so the box closes without a value.
    connect(gotIt, &QPushButton::clicked, this, [this] { closeWith(std::nullopt); });
}

// Completes when the box closes; the result is ignored.
QCoro::Task<> AboutAppDialog::show(QWidget *context)
{
    auto *dialog = new AboutAppDialog(OverlayLayer::hostFor(context));
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.objectName = u"about_app_overlay"_s;
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(context, dialog, options);
    co_await showing;
}

// Starts the box and returns at once. The guarded parent is checked again in runAboutDialog()
// before anything is built.
void showAboutDialog(QWidget *parent, SessionController &)
{
    startDetached(runAboutDialog(QPointer<QWidget>(parent)), "about box");
}
