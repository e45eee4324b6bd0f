#include "app/orvane_totp_app.h"

#include "app/auth_guard.h"
#include "app/qt_translations.h"
#include "app/startup_trace.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/localization/startup_texts.h"
#include "core/utils/platform_utils.h"
#include "widgets/app_icons.h"
#include "widgets/live_view.h"
#include "widgets/privacy/privacy_agreement_dialog.h"
#include "widgets/privacy_blur_wrapper.h"
#include "widgets/theme/app_theme.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The splash: the brand colour with the app's mark (the shield with the
// clock of the program's icon) in its middle.
class SplashPage : public QWidget
{
public:
    explicit SplashPage(QWidget *parent) : QWidget(parent) { setObjectName(u"splash_page"_s); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor seed = QColor::fromRgb(AppTheme::kSeed);
        p.fillRect(rect(), seed);
        p.setRenderHint(QPainter::Antialiasing);
        // The icon's drawing is 256 units wide; the mark spans 136 of them.
        const double side = std::clamp(std::min(width(), height()) * 0.28, 48.0, 160.0);
        const double k = side / 136.0;
        p.translate(width() / 2.0 - 128 * k, height() / 2.0 - 127 * k);
        p.scale(k, k);
        QPainterPath shield;
        shield.moveTo(128, 40);
        shield.lineTo(196, 66);
        shield.cubicTo(196, 146, 164, 190, 128, 214);
        shield.cubicTo(92, 190, 60, 146, 60, 66);
        shield.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(shield);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(seed, 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawEllipse(QPointF(128, 124), 40, 40);
        p.drawPolyline(QPolygonF({QPointF(128, 100), QPointF(128, 126), QPointF(146, 136)}));
    }
};

} // namespace

OrvaneTotpApp::OrvaneTotpApp(std::unique_ptr<AppSession> session, QWidget *parent, Dependencies dependencies)
    : QWidget(parent), m_session(std::move(session)), m_dependencies(std::move(dependencies))
{
    setObjectName(u"app_root"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_shell = new QStackedWidget();
    m_shell->setObjectName(u"app_shell"_s);
    m_wrapper = new PrivacyBlurWrapper(m_shell, true, this, m_dependencies.lifecycle);
    layout->addWidget(m_wrapper);

    m_state = new RootViewState(m_session.get(), m_dependencies.hasAccepted, m_dependencies.storageFailed, this);
    connect(m_state, &RootViewState::changed, this, &OrvaneTotpApp::rebuild);
    rebuild();
}

OrvaneTotpApp::~OrvaneTotpApp()
{
    AppLocaleState::setViewLocale(std::nullopt);
    // The views go before the session they show.
    delete m_wrapper;
    m_wrapper = nullptr;
}

QString OrvaneTotpApp::title()
{
    return PlatformUtils::isDesktop() ? u"Orvane"_s : u"Orvane TOTP"_s;
}

QWidget *OrvaneTotpApp::currentPage() const
{
    if (m_state->screen() == RootViewState::Screen::gate) return m_gate;
    return m_page;
}

void OrvaneTotpApp::rebuild()
{
    const RootViewState::Screen screen = m_state->screen();
    const bool sessionReady = m_state->phase() == RootViewState::Phase::running && m_session;

    // Before the session has a say, language and colours follow the system.
    const std::optional<QLocale> forced = sessionReady ? m_session->locale() : std::nullopt;
    const QLocale locale = AppLocalizationsDelegate::install(this, forced);
    // Messages made away from the views (a failed request's text) follow
    // the language on screen, also when the system's is one the app lacks.
    AppLocaleState::setViewLocale(locale);
    QtTranslations::install(locale);
    if (m_dependencies.appliesTheme) {
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
            AppTheme::apply(app, AppTheme::modeFromString(sessionReady ? m_session->themeMode() : u"system"_s));
        }
    }

    if (screen == RootViewState::Screen::gate) {
        m_shell->setCurrentWidget(ensureGate());
        return;
    }
    if (m_gate) {
        m_gate->deleteLater();
        m_gate = nullptr;
    }
    if (!m_guard) {
        m_navigator = new QStackedWidget();
        m_navigator->setObjectName(u"app_navigator"_s);
        AuthGuardState::ForegroundCallback onForeground =
            m_session ? m_session->foregroundCallback() : AuthGuardState::ForegroundCallback{};
        m_guard = new AuthGuard(m_navigator, std::move(onForeground), m_shell, m_dependencies.security,
                                m_dependencies.lifecycle);
        m_shell->addWidget(m_guard);
    }
    m_shell->setCurrentWidget(m_guard);
    if (!m_page || screen != m_pageScreen) {
        QWidget *page = pageFor(screen);
        if (screen == RootViewState::Screen::home) StartupTrace::markFirstPaint(page, "home-frame");
        m_navigator->addWidget(page);
        m_navigator->setCurrentWidget(page);
        if (m_page) m_page->deleteLater();
        m_page = page;
        m_pageScreen = screen;
    }
}

QWidget *OrvaneTotpApp::ensureGate()
{
    if (!m_gate) {
        QPointer<RootViewState> state(m_state);
        // Built inside the tree so that it reads the installed language.
        m_gate = PrivacyAgreementDialog::createPage(
            [state] {
                if (state) state->onAgreed();
            },
            m_shell);
        StartupTrace::markFirstPaint(m_gate, "gate-frame");
        m_shell->addWidget(m_gate);
    }
    return m_gate;
}

QWidget *OrvaneTotpApp::pageFor(RootViewState::Screen screen)
{
    switch (screen) {
    // Built inside the tree, so that the page reads the installed language.
    case RootViewState::Screen::home:
        return m_session->createScreen(AppSession::Screen::home, m_navigator);
    case RootViewState::Screen::signIn:
        return m_session->createScreen(AppSession::Screen::signIn, m_navigator);
    case RootViewState::Screen::failed:
        return createFailurePage();
    case RootViewState::Screen::gate:
    case RootViewState::Screen::splash:
        break;
    }
    return new SplashPage(nullptr);
}

QWidget *OrvaneTotpApp::createFailurePage()
{
    // Inside the tree, so that it reads the installed language.
    auto *page = new QWidget(m_navigator);
    page->setObjectName(u"init_failed_page"_s);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addStretch(1);
    auto *message = new QLabel(page);
    message->setObjectName(u"init_failed_message"_s);
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    message->setAlignment(Qt::AlignCenter);
    layout->addWidget(message);
    QPushButton *button = nullptr;
    // Why the restore could not be done, once it was tried and failed.
    QLabel *restoreError = nullptr;
    auto restoreFailure = std::make_shared<BootstrapFailure::CauseText>();
    if (const BootstrapFailure::Restore restore = m_state->restoreAction()) {
        button = new QPushButton(page);
        button->setObjectName(u"btn_restore_last_good"_s);
        button->setProperty("variant", u"filled"_s);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        restoreError = new QLabel(page);
        restoreError->setObjectName(u"init_failed_restore_error"_s);
        restoreError->setWordWrap(true);
        restoreError->setTextFormat(Qt::PlainText);
        restoreError->setAlignment(Qt::AlignCenter);
        restoreError->setVisible(false);
        layout->addWidget(restoreError);
        // A restore that cannot be done says why, beside the button, in the
        // page's language; the user may free space and try again.
        connect(button, &QPushButton::clicked, page, [restore, restoreError, restoreFailure] {
            *restoreFailure = restore();
            if (!*restoreFailure) return;
            restoreError->setText((*restoreFailure)(StartupTexts::of(restoreError)));
            restoreError->setVisible(true);
        });
    }
    layout->addStretch(1);
    // Heading, cause and button all from the texts of the language this view
    // tree speaks, again after a switch.
    QPointer<RootViewState> state(m_state);
    LiveView::follow(page, [message, button, restoreError, restoreFailure, state](const AppLocalizations &texts,
                                                                                  const AppColors &colors) {
        const StartupTexts startup(texts.isZh());
        message->setText(startup.failed() + (state ? state->failureCause(startup) : QString()));
        if (!button) return;
        button->setText(buttonLabel(texts.restoreLastGoodCopy()));
        button->setAccessibleName(texts.restoreLastGoodCopy());
        restoreError->setStyleSheet(u"color:%1;"_s.arg(colors.danger.name()));
        if (*restoreFailure) restoreError->setText((*restoreFailure)(startup));
    });
    return page;
}

void OrvaneTotpApp::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // Once per process: the time to the first frame of the program.
    StartupTrace::mark("first-frame");
}
