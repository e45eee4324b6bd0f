/*
 * Shows the agents bound to the account, the requests waiting for an answer and the audit log, and
 * lets the user start or stop the service, bind or revoke agents and lift domain blocks. State
 * lives in members filled by loadAll, by the push listener and by the start/stop switch; rebuild
 * then throws the whole body away and draws it again from them. User actions run as detached
 * coroutines that hold a guarded pointer to the screen and test it after a wait before touching
 * members. A load generation counter makes late answers harmless to newer state. Dialogs opened
 * from here sit in the window's overlay layer, so they are tied to the screen's destruction
 * explicitly.
 */
#include "features/ai_auth/ai_agents_screen.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/localization/app_localizations.h"
#include "core/services/ai/ai_auth_api_service.h"
#include "core/services/ai/ai_auth_push_listener.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/utils/detached_task.h"
#include "core/utils/format_exception.h"
#include "core/utils/text_utils.h"
#include "features/account/session_bound.h"
#include "features/session/session_controller.h"
#include "features/totp/edit/editor_dialogs.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// Texts from the service or an agent are never read as markup.
QLabel *agentsLabel(const QString &text, QWidget *parent, const QString &style = QString(), bool wrap = true)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    // An empty style sets no sheet at all, so such a label keeps the look it inherits from its
    // parents and the application.
    if (!style.isEmpty()) label->setStyleSheet(style);
    return label;
}

// Picks the text to show for a failed call: the message of an ApiException or FormatException if
// it is one, otherwise what() read as UTF-8. The argument must be the exception caught by
// reference, since a sliced copy would fail both casts. It touches no screen state, so catch
// blocks can call it before they know whether the screen still exists.
QString agentsFailureText(const std::exception &error)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&error)) return api->message();
    if (const auto *format = dynamic_cast<const FormatException *>(&error)) return format->message();
    return QString::fromUtf8(error.what());
}

QString pillStyle(const QColor &colour)
{
    // QString::arg replaces every occurrence of the lowest numbered marker, so the three colour
    // parts fill both rgba groups at once. For kAgentsGreen (0x10, 0xB9, 0x81) the text is
    // #10b981, the background rgba(16,185,129,0.12) and the border rgba(16,185,129,0.25).
    return QStringLiteral("color:%1;background:rgba(%2,%3,%4,0.12);border:1px solid rgba(%2,%3,%4,0.25);"
                          "border-radius:9px;padding:1px 8px;font-size:11px;font-weight:700;")
        .arg(colour.name())
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue());
}

QFrame *blockCard(QWidget *parent, const QString &name, const QColor &border)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    // The selector uses the object name, so the border and background stay on the card and do not
    // spread to the labels inside it. A card renamed later would lose this style. The border is
    // written with its alpha, because callers pass half-transparent frames; the plain name() would
    // drop it.
    card->setStyleSheet(QStringLiteral("#%1{background:%2;border:1px solid %3;border-radius:14px;}")
                            .arg(name, c.surface.name(), border.name(QColor::HexArgb)));
    return card;
}

// Green marks running, active and approved; amber paused; red rejected entries and the stop and
// revoke buttons; orange a pending log entry. Slate marks the stopped service and, in the light
// theme, an unknown status; grey marks a revoked agent and an unknown status in the dark theme.
const QColor kAgentsGreen(0x10, 0xB9, 0x81);
const QColor kAgentsAmber(0xF5, 0x9E, 0x0B);
const QColor kAgentsSlate(0x64, 0x74, 0x8B);
const QColor kAgentsRed(0xEF, 0x44, 0x44);
const QColor kAgentsGrey(0x94, 0xA3, 0xB8);
const QColor kAgentsOrange(0xEE, 0x6C, 0x38);

// The colour of an audit status; an unknown status keeps the neutral grey and
// is shown as the service sent it.
QColor statusColour(const QString &status)
{
    // Case and outer spaces are ignored for the colour only, so " approved " is green like
    // "APPROVED", while the label is made from the status as it came.
    const QString upper = status.trimmed().toUpper();
    if (upper == u"CONSUMED"_s || upper == u"APPROVED"_s) return kAgentsGreen;
    if (upper == u"REJECTED"_s) return kAgentsRed;
    if (upper == u"PENDING"_s) return kAgentsOrange;
    return AppTheme::isDark() ? kAgentsGrey : kAgentsSlate;
}

// Builds the screen from the controller's state at this moment and stays suspended until its
// overlay closes. The records and the lock state are read once here, so a vault change while the
// screen is open does not reach it through these two values.
QCoro::Task<> openAgentsScreen(QPointer<QWidget> parent, QPointer<SessionController> controller)
{
    if (!parent || !controller) co_return;
    QPointer<QWidget> window(OverlayLayer::hostFor(parent));
    const bool encrypted = controller->user() && controller->user()->isVaultEncrypted();
    // Only an encrypted vault can count as locked here; with no user signed in, both flags are
    // false.
    const bool locked = encrypted && controller->isVaultLocked();
    AiConsentSheet::UnlockCallback unlock = AiConsentSheet::unlockThroughVaultDialog(window, *controller);
    auto *screen =
        new AiAgentsScreen(controller->apiClient(), controller->activeRecords(), locked, std::move(unlock), window);
    // Without a host window there is no size to adapt to, so 960 by 680 stands in for it.
    OverlayOptions options = AdaptiveModalSheet::optionsFor(window ? QSizeF(window->size()) : QSizeF(960, 680),
                                                            AiAgentsScreen::kMaxWidth, 0.95);
    options.objectName = u"ai_agents_overlay"_s;
    // Connected before the overlay is shown, so there is no wait between opening the screen and
    // guarding it against the end of the session.
    SessionBound::closeWhenSessionEnds(screen, *controller);
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(window, screen, options);
    co_await showing;
}

} // namespace

// Returns as soon as the coroutine reaches its first wait. The raw pointers become guarded ones
// because the coroutine can go on after the caller has returned.
void showAiAgentsScreen(QWidget *parent, SessionController &controller)
{
    startDetached(openAgentsScreen(QPointer<QWidget>(parent), QPointer<SessionController>(&controller)),
                  "AI agents screen");
}

// Lays out the fixed title bar and the empty scrolling column, subscribes to the listener and
// starts the first load. A null listener means the shared instance; a passed one is held by
// reference and must outlive the screen, since the destructor still uses it.
AiAgentsScreen::AiAgentsScreen(ApiClient *client, QList<TotpRecord> records, bool vaultLocked,
                               AiConsentSheet::UnlockCallback unlock, QWidget *parent, AiAuthPushListener *listener,
                               SecurityService *security)
    : QWidget(parent), m_client(client), m_records(std::move(records)), m_vaultLocked(vaultLocked),
      m_unlock(std::move(unlock)), m_listener(listener ? *listener : AiAuthPushListener::instance()),
      m_security(security)
{
    setObjectName(u"ai_agents_screen"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(20, 14, 14, 6);
    auto *title = agentsLabel(QString(), this, u"font-size:18px;font-weight:700;"_s);
    title->setObjectName(u"ai_agents_title"_s);
    bar->addWidget(title, 1);
    auto *refresh = new QPushButton(QStringLiteral("⟳"), this);
    refresh->setObjectName(u"btn_ai_agents_refresh"_s);
    refresh->setProperty("variant", u"icon"_s);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    // A manual refresh is silent: the present content stays on display until the answer arrives,
    // instead of being replaced by the loading mark.
    connect(refresh, &QPushButton::clicked, this, [this] { startDetached(loadAll(true), "AI agents reload"); });
    bar->addWidget(refresh);
    auto *close = new QPushButton(QStringLiteral("✕"), this);
    close->setObjectName(u"btn_close_ai_agents"_s);
    close->setProperty("variant", u"icon"_s);
    connect(close, &QPushButton::clicked, this, [this] { Overlay::close(this); });
    bar->addWidget(close);
    outer->addLayout(bar);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_body = new QWidget(scroll);
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(20, 6, 20, 20);
    m_column->setSpacing(10);
    scroll->setWidget(m_body);
    outer->addWidget(scroll, 1);

    // Retain comes first, then the current list is copied, then the signal is connected. So
    // onPendingChanged starts from a known list and compares later ones against it. Without a
    // client the listener is not retained, and the destructor tests the same condition.
    if (m_client) m_listener.retain(m_client);
    m_pending = m_listener.pending();
    connect(&m_listener, &AiAuthPushListener::pendingChanged, this, &AiAgentsScreen::onPendingChanged);
    connect(&m_listener, &AiAuthPushListener::aiMetadataChanged, this, [this](const UnifiedAiChangedEvent &event) {
        // Only these two events change what a reload would show here. While the loading mark is up
        // a full load is already running, so the event starts no second one.
        if ((event.op() == u"agent_changed"_s || event.op() == u"settings_changed"_s) && !m_loading)
            startDetached(loadAll(true), "AI agents reload");
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AiAgentsScreen::onApplicationStateChanged);
    // The body is built from the screen's state in the language and theme
    // of the moment; a switch builds it again.
    LiveView::follow(this, [this, title, refresh, close](const AppLocalizations &texts, const AppColors &) {
        title->setText(texts.aiAuthScreenTitle());
        refresh->setToolTip(texts.aiRetryLoad());
        refresh->setAccessibleName(texts.aiRetryLoad());
        close->setToolTip(texts.close());
        close->setAccessibleName(texts.close());
        rebuild();
    });
    // A QCoro task runs at once up to its first wait, so loadAll(false) already calls rebuild
    // inside this constructor. The column and the members that rebuild reads must therefore be set
    // up above this line.
    startDetached(loadAll(false), "AI agents load");
}

AiAgentsScreen::~AiAgentsScreen()
{
    // The last release stops the listener, which announces an empty list at
    // once: that must not rebuild this half-destroyed screen.
    disconnect(&m_listener, nullptr, this, nullptr);
    // Balances the retain in the constructor and has to keep the same condition, or the listener's
    // users would be miscounted.
    if (m_client) m_listener.release();
}

// Fetches the freeze flag, agents, pending requests and audit log together and takes them over
// only if all four succeed, so the screen does not mix old and new parts. A silent load leaves the
// body alone while it runs and reports no failure; a non-silent one shows the loading mark first
// and an error block with a retry button on failure.
QCoro::Task<> AiAgentsScreen::loadAll(bool silent)
{
    QPointer<AiAgentsScreen> self(this);
    // Each load remembers the number it was started with. If load 4 is still waiting when load 5
    // starts, load 4 later finds 4 != 5 and drops its answer, even if it arrives last.
    // setServiceEnabled raises the number too, without starting a load.
    const quint64 generation = ++m_loadGeneration;
    if (!silent) {
        m_loading = true;
        m_loadError.reset();
        rebuild();
    }
    AiAuthApiService api(m_client);
    // Keeps the first failure in the order of the awaits below, not in order of time: if both the
    // agents and the log fail, the agents' message is the one shown.
    std::optional<QString> failure;
    bool frozen = false;
    QList<AiAgentInfo> agents;
    QList<AiAuthRequestInfo> pending;
    QList<AiAuthRequestInfo> logs;
    // Started together; each runs until its first wait before the next
    // starts. Every one is awaited, also after another failed.
    QCoro::Task<bool> frozenTask = api.getGlobalFrozen();
    QCoro::Task<QList<AiAgentInfo>> agentsTask = api.listAgents();
    QCoro::Task<QList<AiAuthRequestInfo>> pendingTask = api.listPendingRequests();
    QCoro::Task<QList<AiAuthRequestInfo>> logsTask = api.listAuditLogs();
    try {
        frozen = co_await frozenTask;
    } catch (const std::exception &error) {
        failure = agentsFailureText(error);
    }
    try {
        agents = co_await agentsTask;
    } catch (const std::exception &error) {
        if (!failure) failure = agentsFailureText(error);
    }
    try {
        pending = co_await pendingTask;
    } catch (const std::exception &error) {
        if (!failure) failure = agentsFailureText(error);
    }
    try {
        logs = co_await logsTask;
    } catch (const std::exception &error) {
        if (!failure) failure = agentsFailureText(error);
    }
    // This test has to come before the generation test, which already reads a member of the
    // screen.
    if (!self) co_return;
    // A newer load started meanwhile: its answer is the one to show.
    if (generation != m_loadGeneration) co_return;
    if (failure) {
        // After a failed silent load nothing has been assigned, so the lists on display remain the
        // last ones that were loaded.
        if (!silent) {
            m_loadError = failure;
            m_loading = false;
            rebuild();
        }
        co_return;
    }
    // A freeze reported by the service overrides an earlier press of the start button. Otherwise
    // the service would seem to run by itself again as soon as the freeze was lifted, even with no
    // active agent.
    if (frozen) m_enabledByUser = false;
    m_frozen = frozen;
    m_agents = agents;
    m_pending = pending;
    m_auditLogs = logs;
    const bool anyActive =
        std::any_of(m_agents.begin(), m_agents.end(), [](const AiAgentInfo &a) { return a.isActive(); });
    // The service counts as running when it is not frozen and there is a reason to run: an active
    // agent or the user's own start. Not frozen, no agents and never started gives false; after a
    // successful start with no agents it gives true, and later loads keep it so.
    m_serviceEnabled = !m_frozen && (anyActive || m_enabledByUser);
    m_loading = false;
    m_loadError.reset();
    rebuild();
    // Reached only by a load that succeeded and was still the newest, after the body shows its
    // data.
    emit loaded();
}

// Starts or stops the service by clearing or setting the global freeze, and shows the state the
// service answers with, not the one asked for. On failure the earlier state stays and only a toast
// tells of the error.
QCoro::Task<> AiAgentsScreen::setServiceEnabled(bool enabled)
{
    // A second press while a request is under way does nothing, so two opposite requests cannot
    // overtake each other.
    if (m_toggling) co_return;
    QPointer<AiAgentsScreen> self(this);
    m_toggling = true;
    // Draws the buttons disabled, and the start button with its "starting" text, before the
    // request is sent.
    rebuild();
    std::optional<QString> failure;
    try {
        AiAuthApiService api(m_client);
        QCoro::Task<bool> setting = api.setGlobalFrozen(!enabled);
        const bool frozen = co_await setting;
        if (!self) co_return;
        m_frozen = frozen;
        // Remembering the user's start is what keeps the service shown as running across later
        // loads when no agent is bound yet. A stop clears it whatever the answer was.
        m_enabledByUser = enabled ? !frozen : false;
        m_serviceEnabled = !frozen;
        m_toggling = false;
        // Any load under way began before the switch: its answer is older.
        ++m_loadGeneration;
        // The load made stale above returns before it would clear this flag itself, so it is
        // cleared here; otherwise the loading mark would stay on screen.
        m_loading = false;
        rebuild();
        if (m_serviceEnabled)
            AppToast::showSuccess(this, [](const AppLocalizations &texts) { return texts.aiToastServiceStarted(); });
        else
            AppToast::showInfo(this, [](const AppLocalizations &texts) { return texts.aiToastServiceStopped(); });
        co_return;
    } catch (const std::exception &error) {
        failure = agentsFailureText(error);
    }
    // One test covers the failure path: the exception may have arrived after the screen was
    // closed, and the catch block above touches no member.
    if (!self) co_return;
    m_toggling = false;
    rebuild();
    AppToast::showError(this, *failure);
}

// Asks first, then revokes, then reloads silently so that the row takes its new state from the
// service. The agent is passed by value because a rebuild during a wait deletes the clicked button
// together with the copy its handler holds.
QCoro::Task<> AiAgentsScreen::revokeAgent(AiAgentInfo agent)
{
    QPointer<AiAgentsScreen> self(this);
    ConfirmCardSpec spec;
    // The name is captured by copy, since the title function is handed over to the dialog and is
    // not tied to this frame's locals.
    spec.title = [name = agent.agentName()](const AppLocalizations &t) -> QString {
        return t.aiRevokeDialogTitle(name);
    };
    spec.message = &AppLocalizations::aiRevokeDialogContent;
    spec.cancelText = &AppLocalizations::cancel;
    spec.confirmText = &AppLocalizations::aiBtnConfirmRevoke;
    spec.objectName = u"ai_revoke_dialog"_s;
    spec.confirmObjectName = u"ai_revoke_confirm"_s;
    spec.cancelObjectName = u"ai_revoke_cancel"_s;
    QCoro::Task<bool> asking = EditorWidgets::confirm(this, std::move(spec));
    const bool yes = co_await asking;
    // Anything but a clear yes ends here, with no request sent and no reload.
    if (!self || !yes) co_return;
    std::optional<QString> failure;
    try {
        AiAuthApiService api(m_client);
        QCoro::Task<> revoking = api.revokeAgent(agent.id());
        co_await revoking;
    } catch (const std::exception &error) {
        failure = agentsFailureText(error);
    }
    if (!self) co_return;
    if (failure) {
        AppToast::showError(this, *failure);
        co_return;
    }
    co_await loadAll(true);
}

// Lifts one domain block and reloads. It asks for no confirmation, unlike revoking. The domain is
// normalised before it is sent, so " Example.COM " goes out as "example.com".
QCoro::Task<> AiAgentsScreen::unblockDomain(qint64 agentId, QString domain)
{
    QPointer<AiAgentsScreen> self(this);
    std::optional<QString> failure;
    try {
        AiAuthApiService api(m_client);
        // The service keeps blocked domains in lower case.
        QCoro::Task<QStringList> lifting = api.unblockDomain(agentId, domain.trimmed().toLower());
        // The returned list is not used; the reload below brings the remaining domains along with
        // everything else.
        co_await lifting;
    } catch (const std::exception &error) {
        failure = agentsFailureText(error);
    }
    if (!self) co_return;
    if (failure) {
        AppToast::showError(this, *failure);
        co_return;
    }
    co_await loadAll(true);
}

// Runs two dialogs in turn. The first collects a name and scopes, creates the agent and closes
// with the pair of name and token; the second shows the token for copying. A reload follows once
// the second closes. Leaving the first without an answer ends the method with nothing created by
// it and no reload.
QCoro::Task<> AiAgentsScreen::showCreateAgentDialog()
{
    QPointer<AiAgentsScreen> self(this);
    // Built inside the window's tree, so that it reads the window's language.
    auto *dialog = new QWidget(OverlayLayer::hostFor(this));
    dialog->setObjectName(u"ai_bind_dialog"_s);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 18, 20, 16);
    auto *bindTitle = agentsLabel(QString(), dialog, u"font-size:16px;font-weight:700;"_s);
    column->addWidget(bindTitle);
    auto *nameLabel = agentsLabel(QString(), dialog);
    column->addWidget(nameLabel);
    auto *name = new QLineEdit(dialog);
    name->setObjectName(u"ai_bind_name_input"_s);
    column->addWidget(name);
    auto *scopesTitle = agentsLabel(QString(), dialog);
    column->addWidget(scopesTitle);
    // Shared by the chip handlers and the generate handler, which live as long as the dialog, so
    // the list is held by a shared pointer and not by this frame alone. Notes is the one scope not
    // chosen at the start.
    auto scopes = std::make_shared<QStringList>(QStringList{u"account"_s, u"password"_s, u"totp_code"_s});
    auto *chips = new QHBoxLayout;
    QList<QPushButton *> chipButtons;
    for (const QString &scope : {u"account"_s, u"password"_s, u"totp_code"_s, u"notes"_s}) {
        auto *chip = new QPushButton(dialog);
        chip->setObjectName(u"ai_bind_scope_"_s + scope);
        // The raw scope is stored on the chip, so that the text function can look up its label
        // again in a new language.
        chip->setProperty("aiScope", scope);
        chip->setCheckable(true);
        chip->setChecked(scopes->contains(scope));
        QObject::connect(chip, &QPushButton::clicked, dialog, [scopes, scope, chip] {
            if (scopes->contains(scope)) {
                // One scope always stays chosen.
                if (scopes->size() >= 2) scopes->removeAll(scope);
            } else {
                scopes->append(scope);
            }
            // A checkable button has already flipped itself when clicked arrives, so its look is
            // set back from the list. Starting with three scopes, switching off password leaves
            // two and switching off totp_code leaves one; a click on account then changes nothing
            // and the chip is checked again.
            chip->setChecked(scopes->contains(scope));
        });
        chips->addWidget(chip);
        chipButtons.append(chip);
    }
    column->addLayout(chips);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = new QPushButton(dialog);
    cancel->setObjectName(u"ai_bind_cancel"_s);
    auto *generate = new QPushButton(dialog);
    generate->setObjectName(u"ai_bind_generate"_s);
    generate->setProperty("variant", u"filled"_s);
    actions->addWidget(cancel);
    actions->addWidget(generate);
    column->addLayout(actions);
    // Sets the texts of widgets created empty above, and again on a switch of language. The widget
    // pointers are captured by value; they are children of the dialog and share its life.
    LiveView::follow(dialog, [=](const AppLocalizations &t, const AppColors &) {
        bindTitle->setText(t.aiBindDialogTitle());
        nameLabel->setText(t.aiBindNameLabel());
        name->setPlaceholderText(t.aiBindNameHint());
        name->setAccessibleName(t.aiBindNameLabel());
        scopesTitle->setText(t.aiBindScopesTitle());
        for (QPushButton *chip : chipButtons) {
            const QString label = t.aiScopeLabel(chip->property("aiScope").toString());
            chip->setText(label);
            chip->setAccessibleName(label);
        }
        cancel->setText(t.cancel());
        cancel->setAccessibleName(t.cancel());
        generate->setText(t.aiBtnGenerateToken());
        generate->setAccessibleName(t.aiBtnGenerateToken());
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { Overlay::close(dialog); });
    // Copied out of the member so that the click handler captures no pointer to the screen, only
    // things it needs from the dialog.
    ApiClient *client = m_client;
    QObject::connect(generate, &QPushButton::clicked, dialog, [dialog, name, scopes, client, generate] {
        const QString trimmed = name->text().trimmed();
        // A name of nothing but spaces is ignored silently: no request, and the button stays
        // enabled.
        if (trimmed.isEmpty()) return;
        // Stays off while the request runs, so a double click cannot create two agents. It is
        // enabled again only on failure, because success closes the dialog.
        generate->setEnabled(false);
        // The coroutine lambda captures nothing and takes everything as parameters by value.
        // Parameters are copied into the coroutine's frame, while captures would belong to the
        // lambda object, which is gone when the click handler returns.
        auto create = [](QPointer<QWidget> target, ApiClient *api, QString agentName, QStringList wanted,
                         QPointer<QPushButton> button) -> QCoro::Task<> {
            std::optional<QString> failure;
            try {
                AiAuthApiService service(api);
                QCoro::Task<std::pair<AiAgentInfo, QString>> creating = service.createAgent(agentName, wanted);
                const std::pair<AiAgentInfo, QString> created = co_await creating;
                if (!target) co_return;
                // The answer travels through the overlay as a list of exactly two strings, name
                // first and token second. The reading side below checks the size and relies on
                // this order.
                QVariantList pair{created.first.agentName(), created.second};
                Overlay::close(target, QVariant(pair));
                co_return;
            } catch (const std::exception &error) {
                failure = agentsFailureText(error);
            }
            if (!target) co_return;
            if (button) button->setEnabled(true);
            AppToast::showError(target, *failure);
        };
        // The scopes are copied at the moment of the click, so toggling a chip while the request
        // runs does not change what is being asked for.
        startDetached(create(QPointer<QWidget>(dialog), client, trimmed, *scopes, QPointer<QPushButton>(generate)),
                      "AI agent bind");
    });
    OverlayOptions options;
    options.maxWidth = 440;
    options.objectName = u"ai_bind_overlay"_s;
    // The dialog's parent is the window's layer and not this screen, so closing the screen alone
    // would leave it open.
    closeWithThisScreen(dialog);
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(this, dialog, options);
    const std::optional<QVariant> result = co_await showing;
    if (!self) co_return;
    // Closing by cancel gives no pair, so the method stops here.
    if (!result || result->toList().size() != 2) co_return;
    const QString agentName = result->toList().at(0).toString();
    const QString token = result->toList().at(1).toString();

    // The token exists only here and on the clipboard.
    auto *shown = new QWidget(OverlayLayer::hostFor(this));
    shown->setObjectName(u"ai_bound_dialog"_s);
    auto *tokenColumn = new QVBoxLayout(shown);
    tokenColumn->setContentsMargins(20, 18, 20, 16);
    auto *boundTitle = agentsLabel(QString(), shown, u"font-size:16px;font-weight:700;"_s);
    tokenColumn->addWidget(boundTitle);
    auto *boundHint = agentsLabel(QString(), shown);
    tokenColumn->addWidget(boundHint);
    auto *tokenLabel = agentsLabel(token, shown, u"font-family:monospace;padding:8px;border-radius:8px;"_s);
    tokenLabel->setObjectName(u"ai_bound_token"_s);
    // Lets the user select the token with the mouse as well as use the copy button.
    tokenLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tokenColumn->addWidget(tokenLabel);
    auto *tokenActions = new QHBoxLayout;
    tokenActions->addStretch(1);
    auto *copy = new QPushButton(shown);
    copy->setObjectName(u"ai_bound_copy"_s);
    auto *done = new QPushButton(shown);
    done->setObjectName(u"ai_bound_done"_s);
    done->setProperty("variant", u"filled"_s);
    tokenActions->addWidget(copy);
    tokenActions->addWidget(done);
    tokenColumn->addLayout(tokenActions);
    // The agent's name is captured by copy, as the title is composed again from it on every switch
    // of language.
    LiveView::follow(shown, [=](const AppLocalizations &t, const AppColors &) {
        boundTitle->setText(t.aiBoundDialogTitle(agentName));
        boundHint->setText(t.aiBoundTokenHint());
        copy->setText(t.aiBtnCopyToken());
        copy->setAccessibleName(t.aiBtnCopyToken());
        done->setText(t.aiBtnDone());
        done->setAccessibleName(t.aiBtnDone());
    });
    QObject::connect(copy, &QPushButton::clicked, shown, [shown, token] {
        // This lambda is a temporary destroyed at the end of the statement while its coroutine may
        // still be waiting, so the token and the dialog come in as parameters and not as captures.
        // The dialog is tested after the wait, because the user may have closed it meanwhile.
        startDetached(
            [](QPointer<QWidget> target, QString text) -> QCoro::Task<> {
                QCoro::Task<bool> copying = ClipboardGuardService::instance().copySensitive(text);
                co_await copying;
                if (target)
                    AppToast::showSuccess(target, [](const AppLocalizations &texts) { return texts.aiTokenCopied(); });
            }(QPointer<QWidget>(shown), token),
            "AI token copy");
    });
    QObject::connect(done, &QPushButton::clicked, shown, [shown] { Overlay::close(shown); });
    OverlayOptions tokenOptions;
    tokenOptions.maxWidth = 460;
    tokenOptions.objectName = u"ai_bound_overlay"_s;
    closeWithThisScreen(shown);
    QCoro::Task<std::optional<QVariant>> showingToken = Overlay::show(this, shown, tokenOptions);
    // The reload waits until the token dialog has closed, so the body behind it is not redrawn by
    // this method while the token is being copied.
    co_await showingToken;
    if (!self) co_return;
    co_await loadAll(true);
}

// Closes an overlay when this screen is destroyed. The content is the connection's context, so the
// link disappears if the overlay goes first. The handler runs from the base class destructor, when
// the screen's own members are already gone, and so captures only the guarded content and not the
// screen.
void AiAgentsScreen::closeWithThisScreen(QWidget *content)
{
    if (!content) return;
    QPointer<QWidget> held(content);
    connect(this, &QObject::destroyed, content, [held] {
        if (held) Overlay::close(held);
    });
}

// Shows the consent sheet for one request and reloads silently when it closes, whatever the
// outcome, as the request may have moved from the pending list to the log. The request is taken by
// value, since the row it came from can be rebuilt meanwhile.
QCoro::Task<> AiAgentsScreen::openConsentSheet(AiAuthRequestInfo request)
{
    QPointer<AiAgentsScreen> self(this);
    QCoro::Task<std::optional<AiAuthRequestInfo>> showing = AiConsentSheet::show(
        this, std::move(request), m_records, m_client, m_vaultLocked, m_unlock, m_security, &m_listener);
    // The sheet's content is not handed back, so it is looked up as the topmost overlay. This must
    // stand between the call and the await: the task has run up to its first wait, and after the
    // await the sheet would be closed already.
    if (OverlayEntry *sheet = OverlayEntry::topOf(OverlayLayer::hostFor(this))) closeWithThisScreen(sheet->content());
    co_await showing;
    if (!self) co_return;
    co_await loadAll(true);
}

// Takes over the listener's list and redraws. A reload follows only if a request has left: from
// ids 1 and 2 to 2 and 3, request 1 is gone and the log may have gained an entry; from 1 to 1 and
// 2 the redraw is enough.
void AiAgentsScreen::onPendingChanged(const QList<AiAuthRequestInfo> &pending)
{
    bool disappeared = false;
    for (const AiAuthRequestInfo &old : std::as_const(m_pending)) {
        const bool kept = std::any_of(pending.begin(), pending.end(),
                                      [&old](const AiAuthRequestInfo &r) { return r.id() == old.id(); });
        disappeared = disappeared || !kept;
    }
    // Replaced only after the comparison above, which needs the old list.
    m_pending = pending;
    rebuild();
    if (disappeared && !m_loading) startDetached(loadAll(true), "AI agents reload");
}

// When the application becomes active again, has the listener check for pending requests and
// reloads the lists silently, since things may have changed while it was in the background. Other
// state changes are ignored, as is everything without a client.
void AiAgentsScreen::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive || !m_client) return;
    startDetached(
        [](QPointer<AiAuthPushListener> listener, QPointer<ApiClient> client) -> QCoro::Task<> {
            if (!listener || !client) co_return;
            const auto list = co_await listener->checkNow(client.data());
            Q_UNUSED(list);
        }(QPointer<AiAuthPushListener>(&m_listener), QPointer<ApiClient>(m_client)),
        "AI pending refresh");
    startDetached(loadAll(true), "AI agents reload");
}

// Builds one heading row. An absent count shows no pill, while a count of 0 shows "0", as above an
// empty agent list. An action button takes the place of the trailing text if both are given.
QWidget *AiAgentsScreen::sectionHeader(const QString &title, std::optional<int> count, const QString &trailing,
                                       QWidget *action)
{
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    auto *row = new QWidget(m_body);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 0);
    auto *bar = new QFrame(row);
    bar->setFixedSize(3, 14);
    bar->setStyleSheet(u"background:%1;border-radius:1px;"_s.arg(c.accent.name()));
    layout->addWidget(bar);
    layout->addWidget(agentsLabel(title, row, u"font-weight:700;font-size:13px;"_s, false));
    // Pills keep their own height beside a taller action button.
    if (count)
        layout->addWidget(agentsLabel(QString::number(*count), row, pillStyle(c.accent), false), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    if (action) {
        // The button is created without a parent; here the row becomes its owner, so it is deleted
        // with the row at the next rebuild.
        action->setParent(row);
        layout->addWidget(action);
    } else if (!trailing.isEmpty()) {
        layout->addWidget(agentsLabel(trailing, row, u"color:%1;font-size:12px;"_s.arg(c.textMuted.name()), false));
    }
    return row;
}

// Empties the column and draws it again from the members: the loading mark alone, or the error
// alone, or the full set of sections. It must not be relied on to keep any widget: a pointer to a
// part of the body is stale after the next call.
void AiAgentsScreen::rebuild()
{
    // Children replaced from their own click are hidden and renamed first.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Deletion is deferred because the call may come from a click on the very widget being
            // replaced. Until it happens old and new widgets exist side by side, so the old ones
            // lose their names and a lookup by name finds the new one.
            widget->setObjectName(QString());
            const auto children = widget->findChildren<QWidget *>();
            for (QWidget *child : children)
                child->setObjectName(QString());
            widget->deleteLater();
        }
        // Frees only the layout item, such as a stretch or the wrapper around a widget; the widget
        // itself is freed by deleteLater.
        delete item;
    }
    const AppLocalizations texts = AppLocalizations::of(this);
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    // Loading is tested before the error, so a retry shows the mark and not the old message.
    if (m_loading) {
        auto *spinner = agentsLabel(QStringLiteral("…"), m_body, u"font-size:28px;"_s);
        spinner->setObjectName(u"ai_agents_loading"_s);
        spinner->setAlignment(Qt::AlignCenter);
        m_column->addWidget(spinner, 1);
        return;
    }
    if (m_loadError) {
        auto *block = new QWidget(m_body);
        block->setObjectName(u"ai_agents_error"_s);
        block->setMaximumWidth(420);
        auto *column = new QVBoxLayout(block);
        auto *title = agentsLabel(texts.aiLoadFailed(), block, u"font-weight:700;"_s);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        auto *detail = agentsLabel(*m_loadError, block, u"color:%1;font-size:12px;"_s.arg(c.textMuted.name()));
        detail->setObjectName(u"ai_agents_error_text"_s);
        detail->setAlignment(Qt::AlignCenter);
        column->addWidget(detail);
        auto *retry = new QPushButton(texts.aiRetryLoad(), block);
        retry->setObjectName(u"btn_ai_agents_retry"_s);
        retry->setProperty("variant", u"filled"_s);
        connect(retry, &QPushButton::clicked, this, [this] { startDetached(loadAll(false), "AI agents load"); });
        column->addWidget(retry, 0, Qt::AlignHCenter);
        m_column->addStretch(1);
        m_column->addWidget(block, 0, Qt::AlignHCenter);
        m_column->addStretch(1);
        return;
    }
    m_column->addWidget(sectionHeader(texts.aiSectionControl(), std::nullopt, QString()));
    m_column->addWidget(buildControlCard());
    if (!m_pending.isEmpty()) {
        m_column->addWidget(sectionHeader(texts.aiSectionPending(), int(m_pending.size()), QString()));
        m_column->addWidget(buildPendingCard());
    }
    QPushButton *bindShort = nullptr;
    // Shown only above a list that has entries, because the empty agents card offers a bind button
    // of its own. With the service stopped there is neither.
    if (m_serviceEnabled && !m_agents.isEmpty()) {
        bindShort = new QPushButton(u"+ "_s + texts.aiBindActionShort());
        bindShort->setObjectName(u"btn_ai_bind_short"_s);
        connect(bindShort, &QPushButton::clicked, this, [this] { startDetached(showCreateAgentDialog(), "AI bind"); });
    }
    m_column->addWidget(sectionHeader(texts.aiSectionAgents(), int(m_agents.size()), QString(), bindShort));
    m_column->addWidget(buildAgentsCard());
    m_column->addWidget(sectionHeader(texts.aiSectionAuditLogs(), std::nullopt, texts.aiAuditLogsTrailing()));
    m_column->addWidget(buildAuditCard());
    m_column->addWidget(sectionHeader(texts.aiSectionSecurity(), std::nullopt, QString()));
    m_column->addWidget(buildGuideCard());
    m_column->addStretch(1);
}

// Draws the state of the service, three figures and the buttons that fit the state: bind and stop
// while running, otherwise a single start button.
QWidget *AiAgentsScreen::buildControlCard()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    const bool running = m_serviceEnabled;
    // Paused means frozen with at least one agent bound. Frozen with two agents gives the amber
    // pill; frozen with none, or not frozen but not running, gives the slate "disabled" one.
    const bool paused = !running && m_frozen && !m_agents.isEmpty();
    const QColor colour = running ? kAgentsGreen : paused ? kAgentsAmber : kAgentsSlate;
    QColor frame = running ? kAgentsGreen : c.outline;
    if (running) frame.setAlphaF(0.32);
    auto *card = blockCard(m_body, u"ai_service_control_card"_s, frame);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    auto *head = new QHBoxLayout;
    // The installed fonts have no emoji: the glyph comes from the icon set.
    auto *shield = new QLabel(card);
    shield->setPixmap(AppIcons::icon(running ? AppIcon::shield : AppIcon::shieldOutline, colour, 26).pixmap(26, 26));
    shield->setFixedSize(26, 26);
    head->addWidget(shield, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->addWidget(agentsLabel(texts.aiServiceTitle(), card, u"font-weight:700;"_s));
    const QString pill = running  ? texts.aiStatusRunningPill()
                         : paused ? texts.aiStatusPausedPill()
                                  : texts.aiStatusDisabledPill();
    auto *pillLabel = agentsLabel(pill, card, pillStyle(colour), false);
    pillLabel->setObjectName(u"ai_service_state_pill"_s);
    titles->addWidget(pillLabel, 0, Qt::AlignLeft);
    head->addLayout(titles, 1);
    column->addLayout(head);
    column->addWidget(agentsLabel(running ? texts.aiServiceDescEnabled() : texts.aiServiceDescDisabled(), card,
                                  u"color:%1;font-size:12px;"_s.arg(c.textMuted.name())));
    const int active =
        int(std::count_if(m_agents.begin(), m_agents.end(), [](const AiAgentInfo &a) { return a.isActive(); }));
    auto *metrics = new QHBoxLayout;
    // Captures by reference and is called only within this function, so the card and the layout it
    // adds to are still in scope.
    auto metric = [&](const QString &value, const QString &label, const QString &name, const QColor &valueColour) {
        auto *box = new QVBoxLayout;
        auto *v = agentsLabel(value, card, u"font-weight:700;color:%1;"_s.arg(valueColour.name()), false);
        v->setObjectName(name);
        v->setAlignment(Qt::AlignCenter);
        auto *l = agentsLabel(label, card, u"font-size:11px;color:%1;"_s.arg(c.textMuted.name()), false);
        l->setAlignment(Qt::AlignCenter);
        box->addWidget(v);
        box->addWidget(l);
        metrics->addLayout(box, 1);
    };
    metric(running ? texts.aiMetricRunning() : texts.aiMetricOff(), texts.aiMetricChannelStatus(),
           u"ai_metric_channel"_s, colour);
    // While running the figure counts active agents only, otherwise all of them, and the label is
    // chosen by the same flag. With three agents of which one is revoked it is 2 while running and
    // 3 when stopped.
    metric(texts.aiCountAgents(running ? active : int(m_agents.size())), texts.aiMetricAgentsLabel(running),
           u"ai_metric_agents"_s, c.text);
    // Counts the entries loaded into this screen.
    metric(texts.aiCountRecords(int(m_auditLogs.size())), texts.aiMetricAuditLogs(), u"ai_metric_audit"_s, c.text);
    column->addLayout(metrics);
    auto *buttons = new QHBoxLayout;
    if (running) {
        auto *bind = new QPushButton(u"+ "_s + texts.aiBindAgent(), card);
        bind->setObjectName(u"btn_bind_ai_agent_primary"_s);
        bind->setProperty("variant", u"filled"_s);
        // Binding is held back too while a switch is under way, since its result decides whether
        // the service still runs.
        bind->setEnabled(!m_toggling);
        connect(bind, &QPushButton::clicked, this, [this] { startDetached(showCreateAgentDialog(), "AI bind"); });
        // No power sign before the label: the installed fonts lack it.
        auto *stop = new QPushButton(texts.aiBtnStopService(), card);
        stop->setObjectName(u"btn_stop_ai_auth_service"_s);
        stop->setStyleSheet(
            u"color:%1;border:1px solid %1;border-radius:8px;padding:6px 12px;"_s.arg(kAgentsRed.name()));
        stop->setEnabled(!m_toggling);
        connect(stop, &QPushButton::clicked, this, [this] { startDetached(setServiceEnabled(false), "AI stop"); });
        buttons->addWidget(bind, 1);
        buttons->addWidget(stop);
    } else {
        auto *start = new QPushButton(m_toggling ? texts.aiBtnStarting() : texts.aiBtnStartService(), card);
        start->setObjectName(u"btn_start_ai_auth_service"_s);
        start->setProperty("variant", u"filled"_s);
        start->setEnabled(!m_toggling);
        connect(start, &QPushButton::clicked, this, [this] { startDetached(setServiceEnabled(true), "AI start"); });
        buttons->addWidget(start, 1);
    }
    column->addLayout(buttons);
    return card;
}

// Draws one row for each waiting request with a review button that opens the consent sheet. The
// caller leaves the whole section out when nothing is waiting, so there is no empty state here.
QWidget *AiAgentsScreen::buildPendingCard()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    QColor frame = c.accent;
    frame.setAlphaF(0.45);
    auto *card = blockCard(m_body, u"ai_pending_requests_card"_s, frame);
    auto *column = new QVBoxLayout(card);
    for (const AiAuthRequestInfo &request : std::as_const(m_pending)) {
        auto *row = new QHBoxLayout;
        auto *text = new QVBoxLayout;
        const QString agent = request.agentName().value_or(QString()).trimmed();
        // An agent name that is missing or only spaces is replaced by the default name, so the
        // title is not left with a gap.
        const QString name = agent.isEmpty() ? texts.aiAgentDefaultName() : agent;
        text->addWidget(
            agentsLabel(texts.aiPendingRowTitle(name, request.targetDomain()), card, u"font-weight:700;"_s));
        text->addWidget(agentsLabel(request.reason(), card, u"color:%1;font-size:12px;"_s.arg(c.textMuted.name())));
        QStringList scopes;
        for (const QString &scope : request.requestedScopes())
            scopes.append(texts.aiScopeLabel(scope));
        text->addWidget(agentsLabel(scopes.join(texts.listItemSeparator()), card, u"font-size:11px;"_s));
        row->addLayout(text, 1);
        auto *review = new QPushButton(buttonLabel(texts.aiBtnReview()), card);
        review->setObjectName(u"btn_ai_review_"_s + request.id());
        review->setProperty("variant", u"filled"_s);
        // The handler keeps its own copy of the request, because the list it is read from can be
        // replaced while the row is still on screen.
        connect(review, &QPushButton::clicked, this,
                [this, request] { startDetached(openConsentSheet(request), "AI consent sheet"); });
        row->addWidget(review, 0, Qt::AlignVCenter);
        column->addLayout(row);
    }
    return card;
}

// Draws the bound agents, or a hint when there are none; its bind button appears only while the
// service runs. Rows and their buttons carry the agent's id in their object names, so they stay
// distinct even when two agents share a name.
QWidget *AiAgentsScreen::buildAgentsCard()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    auto *card = blockCard(m_body, u"ai_bound_agents_card"_s, c.outline);
    auto *column = new QVBoxLayout(card);
    if (m_agents.isEmpty()) {
        auto *title = agentsLabel(texts.aiEmptyAgentsTitle(), card, u"font-weight:700;"_s);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        auto *sub = agentsLabel(m_serviceEnabled ? texts.aiEmptyAgentsSubEnabled() : texts.aiEmptyAgentsSubDisabled(),
                                card, u"color:%1;font-size:12px;"_s.arg(c.textMuted.name()));
        sub->setAlignment(Qt::AlignCenter);
        column->addWidget(sub);
        if (m_serviceEnabled) {
            auto *bind = new QPushButton(u"+ "_s + texts.aiBindAgentNow(), card);
            bind->setObjectName(u"btn_ai_bind_now"_s);
            connect(bind, &QPushButton::clicked, this, [this] { startDetached(showCreateAgentDialog(), "AI bind"); });
            column->addWidget(bind, 0, Qt::AlignHCenter);
        }
        return card;
    }
    for (const AiAgentInfo &agent : std::as_const(m_agents)) {
        auto *row = new QWidget(card);
        row->setObjectName(u"ai_agent_row_"_s + QString::number(agent.id()));
        auto *rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 4, 0, 4);
        auto *head = new QHBoxLayout;
        head->addWidget(agentsLabel(agent.agentName(), row, u"font-weight:700;"_s, false));
        const bool active = agent.isActive();
        // Revoked is tested first, as it holds whatever the service does. An active agent is shown
        // as active while the service runs and as paused while it is stopped, though the agent
        // itself has not changed.
        const QString pill = !active            ? texts.aiAgentStatusRevoked()
                             : m_serviceEnabled ? texts.aiAgentStatusActive()
                                                : texts.aiAgentStatusPaused();
        const QColor colour = !active ? kAgentsGrey : m_serviceEnabled ? kAgentsGreen : kAgentsAmber;
        auto *pillLabel = agentsLabel(pill, row, pillStyle(colour), false);
        pillLabel->setObjectName(u"ai_agent_pill_"_s + QString::number(agent.id()));
        head->addWidget(pillLabel, 0, Qt::AlignVCenter);
        head->addStretch(1);
        // A revoked agent keeps its row but gets no revoke button.
        if (active) {
            auto *revoke = new QPushButton(texts.aiAgentRevoke(), row);
            revoke->setObjectName(u"btn_ai_revoke_"_s + QString::number(agent.id()));
            revoke->setStyleSheet(u"color:%1;"_s.arg(kAgentsRed.name()));
            revoke->setProperty("variant", u"text"_s);
            connect(revoke, &QPushButton::clicked, this,
                    [this, agent] { startDetached(revokeAgent(agent), "AI revoke"); });
            head->addWidget(revoke);
        }
        rowColumn->addLayout(head);
        // Only the prefix of the token is available here; the four dots are fixed and say nothing
        // about its length.
        rowColumn->addWidget(
            agentsLabel(agent.tokenPrefix() + u"••••"_s, row, u"font-family:monospace;font-size:11px;"_s));
        QStringList scopes;
        for (const QString &scope : agent.allowedScopes())
            scopes.append(texts.aiScopeLabel(scope));
        rowColumn->addWidget(agentsLabel(scopes.join(u"  "_s), row, u"font-size:11px;"_s));
        if (!agent.blockedDomains().isEmpty()) {
            auto *domains = new QHBoxLayout;
            for (const QString &domain : agent.blockedDomains()) {
                auto *chip = new QPushButton(texts.aiAgentBlockedDomain(domain) + u"  ✕"_s, row);
                chip->setObjectName(u"btn_ai_unblock_"_s + QString::number(agent.id()) + u"_"_s + domain);
                const qint64 id = agent.id();
                // Captures the id and the domain by copy, not the loop's references, which end
                // with this function. The whole chip is the button, and the cross is only part of
                // its text.
                connect(chip, &QPushButton::clicked, this,
                        [this, id, domain] { startDetached(unblockDomain(id, domain), "AI unblock"); });
                domains->addWidget(chip);
            }
            domains->addStretch(1);
            rowColumn->addLayout(domains);
        }
        column->addWidget(row);
    }
    return card;
}

// Draws the log in the order in which it was loaded, with a coloured status pill on each row, or a
// hint when it is empty. The entries are the same type as pending requests but are read-only here.
QWidget *AiAgentsScreen::buildAuditCard()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    auto *card = blockCard(m_body, u"ai_audit_logs_card"_s, c.outline);
    auto *column = new QVBoxLayout(card);
    if (m_auditLogs.isEmpty()) {
        auto *title = agentsLabel(texts.aiEmptyAuditTitle(), card, u"font-weight:700;"_s);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        auto *sub = agentsLabel(texts.aiEmptyAuditSub(), card, u"color:%1;font-size:12px;"_s.arg(c.textMuted.name()));
        sub->setAlignment(Qt::AlignCenter);
        column->addWidget(sub);
        return card;
    }
    int index = 0;
    for (const AiAuthRequestInfo &entry : std::as_const(m_auditLogs)) {
        auto *row = new QHBoxLayout;
        auto *text = new QVBoxLayout;
        const QString agent = entry.agentName().value_or(QString()).trimmed();
        text->addWidget(
            agentsLabel(TextUtils::directionIsolated(entry.targetDomain()) + u" · "_s +
                            TextUtils::directionIsolated(agent.isEmpty() ? texts.aiAgentDefaultName() : agent),
                        card, u"font-weight:700;"_s, false));
        QStringList scopes;
        for (const QString &scope : entry.requestedScopes())
            scopes.append(texts.aiScopeLabel(scope));
        text->addWidget(agentsLabel(scopes.join(texts.listItemSeparator()) + u" · "_s +
                                        TextUtils::directionIsolated(entry.reason()),
                                    card, u"color:%1;font-size:12px;"_s.arg(c.textMuted.name())));
        row->addLayout(text, 1);
        auto *pill =
            agentsLabel(texts.aiStatusLabel(entry.status()), card, pillStyle(statusColour(entry.status())), false);
        // Log pills are named by position, from ai_audit_status_0 at the top, so a name may mean
        // another entry after a reload.
        pill->setObjectName(u"ai_audit_status_"_s + QString::number(index++));
        row->addWidget(pill, 0, Qt::AlignVCenter);
        column->addLayout(row);
    }
    return card;
}

// Draws three fixed pairs of heading and explanation. Nothing here depends on loaded data, but the
// card is rebuilt with the others so that its texts and colours follow the language and theme.
QWidget *AiAgentsScreen::buildGuideCard()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    auto *card = blockCard(m_body, u"ai_security_guide_card"_s, c.outline);
    auto *column = new QVBoxLayout(card);
    const QList<std::pair<QString, QString>> points = {{texts.aiGuideTitle1(), texts.aiGuideDesc1()},
                                                       {texts.aiGuideTitle2(), texts.aiGuideDesc2()},
                                                       {texts.aiGuideTitle3(), texts.aiGuideDesc3()}};
    for (const auto &[title, desc] : points) {
        column->addWidget(agentsLabel(title, card, u"font-weight:700;color:%1;"_s.arg(c.accent.name())));
        column->addWidget(agentsLabel(desc, card, u"color:%1;font-size:12px;"_s.arg(c.textMuted.name())));
    }
    return card;
}
