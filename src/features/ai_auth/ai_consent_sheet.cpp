/*
 * Builds the sheet on which the user approves or rejects one agent's credential request, and sends
 * that decision. The constructor makes the widgets, matches records to the target domain and then
 * lets refreshState derive what is shown and enabled from the member fields. Clicks change those
 * fields or start approve, reject or unlockVault, which hold m_busy while they wait and check that
 * the sheet still exists after each wait. Owner checks and decisions run as detached tasks raced
 * against a timer, so a silent service cannot hold the sheet for ever. A decided request closes
 * the overlay, and show hands it to the caller.
 */
#include "features/ai_auth/ai_consent_sheet.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/localization/app_localizations.h"
#include "core/services/ai/ai_auth_api_service.h"
#include "core/services/ai/ai_auth_push_listener.h"
#include "core/services/ai/ai_grant_crypto_service.h"
#include "core/services/security/security_service.h"
#include "core/utils/coro_waiters.h"
#include "core/utils/detached_task.h"
#include "core/utils/format_exception.h"
#include "features/session/session_controller.h"
#include "features/vault/vault_recovery_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Outside texts (agent name, domain, reason, address) are never markup.
QLabel *consentLabel(const QString &text, QWidget *parent, const QString &style = QString())
{
    auto *label = new QLabel(text, parent);
    // QLabel's default format guesses whether a text is rich; with that default, a reason
    // containing tags would be rendered instead of shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!style.isEmpty()) label->setStyleSheet(style);
    return label;
}

// The installed fonts have no emoji: glyphs are drawn from the icon set.
QLabel *consentIcon(AppIcon icon, const QColor &colour, QWidget *parent, int size = 20)
{
    auto *label = new QLabel(parent);
    label->setPixmap(AppIcons::icon(icon, colour, size).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

// One bounded wait of the sheet: a step raced against a timer. The step runs
// on by itself when the bound passes first; its late answer is dropped.
template <typename T> struct ConsentBoundedStep
{
    // `context` is declared before `waiters`, so it exists when its address is taken here and is
    // destroyed after it.
    ConsentBoundedStep() : waiters(&context) {}
    QObject context;
    CoroWaiters waiters;
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;
    bool expired = false;
    std::unique_ptr<ServiceTimer> timer;
};

template <typename T>
QCoro::Task<> runConsentBoundedStep(std::shared_ptr<ConsentBoundedStep<T>> step, QCoro::Task<T> task)
{
    // Every exception is kept in the step and not let out, because the task is started detached:
    // the frame awaiting the step is the one that can report it.
    try {
        T value = co_await task;
        step->value = std::move(value);
    } catch (...) {
        step->error = std::current_exception();
    }
    // Set before wakeAll, since the woken waiter decides by this flag. If the bound has already
    // passed, the value is stored all the same but nobody reads it; the shared pointer keeps the
    // step alive until then.
    step->finished = true;
    // With the timer gone, a step that has finished is not marked expired afterwards.
    step->timer.reset();
    step->waiters.wakeAll();
}

// (Re)starts the bound: it passes `bound` from now.
template <typename T>
void armConsentBound(const std::shared_ptr<ConsentBoundedStep<T>> &step, const TimerFactory &timers,
                     std::chrono::milliseconds bound)
{
    // A step that has ended stays ended: a late call, such as an owner check answered after its
    // prompt bound, cannot bring an expired wait back to life.
    if (step->finished || step->expired) return;
    // The step owns the timer and the timer owns this callback, so a shared pointer here would
    // form a cycle and keep the step alive. Assigning the new timer below also discards the
    // earlier one, which is how a bound is replaced by another.
    std::weak_ptr<ConsentBoundedStep<T>> weak = step;
    step->timer = timers(bound, false, [weak] {
        if (const auto alive = weak.lock()) {
            alive->expired = true;
            alive->waiters.wakeAll();
        }
    });
}

// The step's answer, none when its bound passed first; rethrows its failure.
template <typename T> QCoro::Task<std::optional<T>> awaitConsentBoundedStep(std::shared_ptr<ConsentBoundedStep<T>> step)
{
    // Both flags are read again after each wake-up, so the result of the wait itself does not
    // matter, and a step that ended before this call is not waited for at all.
    while (!step->finished && !step->expired) {
        const bool woken = co_await step->waiters.wait();
        Q_UNUSED(woken);
    }
    step->timer.reset();
    // `finished` is tested and not `expired`: when both came true before this frame resumed, the
    // answer still counts.
    if (!step->finished) co_return std::nullopt;
    if (step->error) std::rethrow_exception(step->error);
    std::optional<T> value = std::move(step->value);
    co_return value;
}

// A decision sent from a frame of its own: when the sheet stops waiting, the
// request runs on without the sheet.
QCoro::Task<AiAuthRequestInfo> sendConsentDecision(QPointer<ApiClient> client, AiAuthRequestInfo request,
                                                   QString decision, AiAuthApiService::DecisionOptions options,
                                                   bool checked)
{
    // The session may have ended before this frame runs. The exception ends up in the bounded step
    // and reaches the user through failureText.
    if (!client) throw ApiException(QStringLiteral("No session"));
    AiAuthApiService api(client.data());
    // An approval goes through submitDecisionFor, which gets the whole request along with the
    // picked match code; a rejection needs only the request's id.
    if (checked) {
        QCoro::Task<AiAuthRequestInfo> submitting =
            api.submitDecisionFor(std::move(request), std::move(decision), std::move(options));
        co_return co_await submitting;
    }
    QCoro::Task<AiAuthRequestInfo> submitting =
        api.submitDecision(std::move(decision), request.id(), std::move(options));
    co_return co_await submitting;
}

// The comparison is exact and case-sensitive. The result marks the scope's chip, and one such
// scope is enough to show the warning banner.
bool isHighRiskScope(const QString &scope)
{
    return scope == u"password"_s || scope == u"notes"_s;
}

// A light wash of `colour` for style sheets.
QString consentTint(const QColor &colour)
{
    // The colour's own alpha is ignored: red 200, green 30, blue 30 gives "rgba(200,30,30,0.14)".
    return QStringLiteral("rgba(%1,%2,%3,0.14)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

// Remainder in the range 0 to 88 for negative values too. C++ gives the remainder the sign of the
// dividend, so -5 % 89 is -5, which becomes 84 here.
int floorMod89(qint64 value)
{
    const qint64 m = value % 89;
    return int(m < 0 ? m + 89 : m);
}

// Asks for the unlock in the vault dialog and returns the session's records. None means that the
// dialog was dismissed, the unlock did not succeed, or the widget or session is gone.
QCoro::Task<std::optional<QList<TotpRecord>>> unlockedRecords(QPointer<QWidget> context,
                                                              QPointer<SessionController> controller)
{
    if (!context || !controller) co_return std::nullopt;
    QCoro::Task<std::optional<bool>> unlocking = VaultRecoveryDialog::show(context.data(), *controller);
    const std::optional<bool> unlocked = co_await unlocking;
    // Checked again because either object can be destroyed while the dialog is open. Comparing the
    // optional with true rejects both "no answer" and false.
    if (!context || !controller || unlocked != true) co_return std::nullopt;
    co_return controller->activeRecords();
}

} // namespace

// The callback may be called long after it was made, so it holds guarded pointers and not
// references; once the widget or the session is gone it yields no records.
AiConsentSheet::UnlockCallback AiConsentSheet::unlockThroughVaultDialog(QWidget *context, SessionController &controller)
{
    QPointer<QWidget> where(context);
    QPointer<SessionController> session(&controller);
    return [where, session] { return unlockedRecords(where, session); };
}

// The order of the steps matters: buildUi makes one chip per entry of m_matchCodeOptions, and
// recomputeMatches adds cards to a layout that buildUi creates. Without a given security service
// the shared instance is used.
AiConsentSheet::AiConsentSheet(AiAuthRequestInfo request, QList<TotpRecord> records, ApiClient *client,
                               bool vaultLocked, UnlockCallback unlock, SecurityService *security, QWidget *parent)
    : QWidget(parent), m_request(std::move(request)), m_records(std::move(records)), m_client(client),
      m_vaultLocked(vaultLocked), m_unlock(std::move(unlock)),
      m_security(security ? security : &SecurityService::instance()), m_timers(qtTimerFactory())
{
    setObjectName(u"ai_consent_sheet"_s);
    m_matchCodeOptions = resolveMatchCodeOptions(m_request);
    buildUi();
    recomputeMatches();
    LiveView::follow(this, [this](const AppLocalizations &texts, const AppColors &colours) {
        for (const auto &apply : std::as_const(m_live))
            apply(texts, colours);
        // The approve button and the error line say the sheet's state.
        refreshState();
    });
}

AiConsentSheet::~AiConsentSheet() = default;

// Completes when the overlay closes: with the decided request if closeWith ended the sheet, with
// none if the user dismissed it.
QCoro::Task<std::optional<AiAuthRequestInfo>>
AiConsentSheet::show(QWidget *context, AiAuthRequestInfo request, QList<TotpRecord> records, ApiClient *client,
                     bool vaultLocked, UnlockCallback unlock, SecurityService *security, AiAuthPushListener *listener)
{
    // Made under the context, so that its texts are built in the window's
    // language; the sheet then moves to the overlay layer.
    auto *sheet = new AiConsentSheet(std::move(request), std::move(records), client, vaultLocked, std::move(unlock),
                                     security, context);
    // Connected before the sheet is shown, so that a change of the pending list during the opening
    // is noticed too.
    if (listener) sheet->followPendingList(*listener);
    QCoro::Task<std::optional<QVariant>> showing = AdaptiveModalSheet::show(context, sheet, kMaxWidth);
    const std::optional<QVariant> result = co_await showing;
    // Only closeWith passes a request along. The close button gives no value, so the caller can
    // tell "no decision" from a decided request.
    if (!result || !result->canConvert<AiAuthRequestInfo>()) co_return std::nullopt;
    co_return result->value<AiAuthRequestInfo>();
}

// Applies to the next decision. An approval already running keeps the factory it copied at its
// start.
void AiConsentSheet::setTimers(TimerFactory timers)
{
    m_timers = std::move(timers);
}

void AiConsentSheet::followPendingList(AiAuthPushListener &listener)
{
    // With the sheet as the connection's context object, Qt drops the connection when the sheet is
    // destroyed, even though the listener lives on.
    connect(&listener, &AiAuthPushListener::pendingChanged, this, [this](const QList<AiAuthRequestInfo> &pending) {
        // Being gone is final: a later list that contains the request again does not reopen the
        // sheet for decisions.
        if (m_requestGone) return;
        for (const AiAuthRequestInfo &waiting : pending) {
            if (waiting.id() == m_request.id()) return;
        }
        // Reached when no waiting request has this id, so an empty list counts as gone as well.
        markRequestGone();
    });
}

void AiConsentSheet::markRequestGone()
{
    if (m_requestGone) return;
    // Expired, or decided on another device: the service would only answer
    // "already handled".
    m_requestGone = true;
    // Setting the text also runs refreshState, which sees m_requestGone and disables every control
    // that leads to a decision.
    setErrorText([](const AppLocalizations &texts) { return texts.aiConsentRequestGone(); });
}

// Gives the codes to choose from: the request's own list if it has one, none without a code,
// otherwise the code and two numbers derived from it. The derivation is fixed, so the same request
// shows the same choices each time. Code "57" gives (57+17) mod 89 + 10 = 84 and (57+41) mod 89 +
// 10 = 19, so the choices are 19, 57 and 84.
QStringList AiConsentSheet::resolveMatchCodeOptions(const AiAuthRequestInfo &request)
{
    if (!request.matchCodeOptions().isEmpty()) return request.matchCodeOptions();
    const QString code = request.matchCode().value_or(QString()).trimmed();
    if (code.isEmpty()) return {};
    bool ok = false;
    const qint64 parsed = code.toLongLong(&ok);
    // A code that is not a number still needs a seed; with 42 the derived choices are 69 and 93.
    const qint64 seed = ok ? parsed : 42;
    QStringList options{code};
    auto add = [&options](int value) {
        const QString text = QString::number(value);
        if (!options.contains(text)) options.append(text);
    };
    // The remainder is 0 to 88, so adding 10 always gives two digits, 10 to 98.
    add(floorMod89(seed + 17) + 10);
    add(floorMod89(seed + 41) + 10);
    // Runs only if a derived number repeated a text already in the list. As 7 and 89 share no
    // factor, the steps go through all 89 remainders, so a new one is found and the loop ends.
    for (qint64 i = 1; options.size() < 3; ++i)
        add(floorMod89(seed + 7 * i) + 10);
    // Without sorting, the real code would always stand first and give itself away. This is text
    // order, which equals number order for two-digit codes.
    std::sort(options.begin(), options.end());
    return options;
}

QString AiConsentSheet::formatLocalHms(const QDateTime &time)
{
    // Converted to the device's time zone; the date is left out.
    return time.toLocalTime().toString(u"HH:mm:ss"_s);
}

// Creates every widget once, mostly with empty texts. Functions queued in m_live fill in the
// texts, and refreshState sets visibility, checks and enabled states, so nothing here depends on
// the current choice.
void AiConsentSheet::buildUi()
{
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    // A label's table text and theme-dependent style, set again whenever
    // the language or the theme changes.
    const auto live = [this](QLabel *label, ConsentText text, ConsentStyle style = {}) {
        // The functions hold plain pointers and run for as long as the sheet lives, so only
        // widgets that live equally long may be registered. The candidate cards are replaced after
        // an unlock and are therefore kept out of m_live.
        m_live.append([label, text = std::move(text), style = std::move(style)](const AppLocalizations &t,
                                                                                const AppColors &colours) {
            // Either function may be empty: the label then keeps the text or style it was created
            // with.
            if (text) label->setText(text(t));
            if (style) label->setStyleSheet(style(colours));
        });
        return label;
    };
    const ConsentStyle mutedSmall = [](const AppColors &colours) {
        return u"color:%1;font-size:12px;"_s.arg(colours.textMuted.name());
    };
    auto *outer = new QVBoxLayout(this);
    // The scroll bar stays inside the panel's rounded top corner: the
    // scrolling part starts below it and keeps clear of the right edge.
    outer->setContentsMargins(0, 12, 6, 0);
    auto *scroll = new QScrollArea(this);
    // The body takes the width of the viewport, which makes long labels wrap.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    m_body = body;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 4, 14, 16);
    column->setSpacing(10);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    // The error line and the actions stay below the scrolling part, always
    // in view.
    m_footer = new QWidget(this);
    auto *footer = new QVBoxLayout(m_footer);
    footer->setContentsMargins(20, 6, 14, 16);
    footer->setSpacing(6);
    outer->addWidget(m_footer);
    const QString accent = c.accent.name();
    const QString accentTint = consentTint(c.accent);

    // 1. Header.
    auto *header = new QHBoxLayout;
    header->addWidget(consentIcon(AppIcon::shield, c.accent, body));
    header->addWidget(live(consentLabel(QString(), body, u"font-weight:700;font-size:17px;"_s),
                           [](const AppLocalizations &t) { return t.aiConsentSheetTitle(); }));
    const QString agent = m_request.agentName().value_or(QString()).trimmed();
    // A name given by the agent is fixed text and gets an empty text function. Only the default
    // name comes from the language table and has to follow a change of language.
    auto *agentChip = live(
        consentLabel(agent, body),
        agent.isEmpty() ? ConsentText([](const AppLocalizations &t) { return t.aiAgentDefaultName(); }) : ConsentText(),
        [](const AppColors &colours) {
            return u"background:%1;color:%2;border-radius:8px;padding:2px 8px;"_s.arg(colours.accentContainer.name(),
                                                                                      colours.accent.name());
        });
    agentChip->setObjectName(u"ai_consent_agent_chip"_s);
    agentChip->setWordWrap(false);
    header->addWidget(agentChip);
    header->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("✕"), body);
    close->setObjectName(u"btn_close_ai_consent_sheet"_s);
    close->setProperty("variant", u"icon"_s);
    m_live.append([close](const AppLocalizations &t, const AppColors &) {
        close->setToolTip(t.close());
        close->setAccessibleName(t.close());
    });
    // Closes without a value: no decision is sent, and show returns none.
    connect(close, &QPushButton::clicked, this, [this] { Overlay::close(this); });
    header->addWidget(close);
    column->addLayout(header);

    // 2. Task context.
    auto *context = new QFrame(body);
    context->setObjectName(u"ai_consent_exclusive_context_card"_s);
    m_live.append([context](const AppLocalizations &, const AppColors &colours) {
        // The selector by object name keeps the background on this frame; a bare style would be
        // inherited by the labels inside it.
        context->setStyleSheet(u"#ai_consent_exclusive_context_card{background:%1;border-radius:12px;}"_s.arg(
            colours.accentContainer.name()));
    });
    auto *contextColumn = new QVBoxLayout(context);
    auto *reasonHead = new QHBoxLayout;
    reasonHead->setSpacing(6);
    reasonHead->addWidget(consentIcon(AppIcon::message, c.accent, context, 14));
    reasonHead->addWidget(live(consentLabel(QString(), context, u"color:%1;font-size:12px;"_s.arg(c.accent.name())),
                               [](const AppLocalizations &t) { return t.aiConsentReasonHeader(); }),
                          1);
    contextColumn->addLayout(reasonHead);
    auto *reason = consentLabel(m_request.reason(), context, u"font-weight:600;"_s);
    reason->setObjectName(u"ai_consent_reason"_s);
    // A reason of blanks only is hidden, though the text itself is shown untrimmed.
    reason->setVisible(!m_request.reason().trimmed().isEmpty());
    contextColumn->addWidget(reason);
    column->addWidget(context);

    // 3. Target and 4. meta line.
    const QString domain = m_request.targetDomain();
    auto *target = live(consentLabel(QString(), body, u"font-weight:700;"_s),
                        [domain](const AppLocalizations &t) { return t.aiConsentTargetDomain(domain); });
    target->setObjectName(u"ai_consent_target"_s);
    column->addWidget(target);
    const QString ip = m_request.requestIp().value_or(QString());
    // The line is made only if there is something to put in it; either part may be missing.
    if (m_request.createdAt() || !ip.isEmpty()) {
        const QString time = m_request.createdAt() ? formatLocalHms(*m_request.createdAt()) : QString();
        auto *meta = live(
            consentLabel(QString(), body),
            [time, ip](const AppLocalizations &t) -> QString {
                QStringList parts;
                if (!time.isEmpty()) parts.append(time);
                if (!ip.isEmpty()) parts.append(t.aiConsentRequestIp(ip));
                return parts.join(u"  "_s);
            },
            mutedSmall);
        meta->setObjectName(u"ai_consent_meta"_s);
        column->addWidget(meta);
    }

    // 5. Scope chips and 6. the high-risk banner.
    auto *chips = new QHBoxLayout;
    bool highRisk = false;
    for (const QString &scope : m_request.requestedScopes()) {
        const bool risky = isHighRiskScope(scope);
        // One risky scope is enough and later harmless ones do not clear the flag. Asking for
        // "password" and one other, ordinary scope gives one marked chip, one plain chip and the
        // banner.
        highRisk = highRisk || risky;
        auto *chip = live(
            consentLabel(QString(), body),
            [scope, risky](const AppLocalizations &t) -> QString {
                return (risky ? u"⚠ "_s : QString()) + t.aiConsentScopeLabel(scope);
            },
            [risky](const AppColors &colours) {
                return risky ? u"background:%1;color:%2;font-weight:700;border-radius:8px;padding:2px 8px;"_s.arg(
                                   consentTint(colours.danger), colours.danger.name())
                             : u"background:%1;border-radius:8px;padding:2px 8px;"_s.arg(colours.surfaceVariant.name());
            });
        chip->setObjectName(u"ai_consent_scope_"_s + scope);
        chip->setProperty("highRisk", risky);
        chip->setWordWrap(false);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    const QString dangerBox =
        u"background:%1;color:%2;border-radius:10px;padding:8px;"_s.arg(consentTint(c.danger), c.danger.name());
    if (highRisk) {
        auto *banner = live(consentLabel(QString(), body, dangerBox),
                            [](const AppLocalizations &t) { return t.aiConsentHighRiskScopeTip(); });
        banner->setObjectName(u"ai_consent_high_risk_banner"_s);
        column->addWidget(banner);
    }

    // 7. Locked vault, candidates or no match.
    m_lockedBlock = new QWidget(body);
    auto *locked = new QVBoxLayout(m_lockedBlock);
    locked->setContentsMargins(0, 0, 0, 0);
    locked->addWidget(live(consentLabel(QString(), m_lockedBlock),
                           [](const AppLocalizations &t) { return t.aiConsentVaultLockedTip(); }));
    m_unlockButton = new QPushButton(m_lockedBlock);
    m_unlockButton->setIcon(AppIcons::icon(AppIcon::lock, c.accent, 18));
    m_unlockButton->setObjectName(u"ai_consent_unlock_vault_btn"_s);
    m_live.append([this](const AppLocalizations &t, const AppColors &) {
        m_unlockButton->setText(buttonLabel(t.aiConsentUnlockVaultNow()));
        m_unlockButton->setAccessibleName(t.aiConsentUnlockVaultNow());
    });
    // The click handler cannot await, so the coroutine runs detached; it guards itself against the
    // sheet being closed meanwhile.
    connect(m_unlockButton, &QPushButton::clicked, this, [this] { startDetached(unlockVault(), "AI consent unlock"); });
    locked->addWidget(m_unlockButton, 0, Qt::AlignLeft);
    column->addWidget(m_lockedBlock);

    m_candidatesBlock = new QWidget(body);
    m_candidatesLayout = new QVBoxLayout(m_candidatesBlock);
    m_candidatesLayout->setContentsMargins(0, 0, 0, 0);
    // The heading is the first item of this layout, and rebuildCandidates appends the cards below
    // it.
    m_candidatesLayout->addWidget(live(consentLabel(QString(), m_candidatesBlock, u"font-weight:600;"_s),
                                       [](const AppLocalizations &t) { return t.aiConsentSelectCredential(); }));
    column->addWidget(m_candidatesBlock);

    m_noMatchBlock = live(consentLabel(QString(), body, dangerBox),
                          [](const AppLocalizations &t) { return t.aiConsentNoMatchingRecord(); });
    m_noMatchBlock->setObjectName(u"ai_consent_no_match"_s);
    column->addWidget(m_noMatchBlock);

    // 8. Match code.
    if (!m_matchCodeOptions.isEmpty()) {
        column->addWidget(live(
            consentLabel(QString(), body),
            [](const AppLocalizations &t) { return t.aiConsentMatchCodeEscalationHint(); }, mutedSmall));
        column->addWidget(live(consentLabel(QString(), body, u"font-weight:600;"_s),
                               [](const AppLocalizations &t) { return t.aiConsentMatchCodePrompt(); }));
        auto *codes = new QHBoxLayout;
        for (const QString &code : m_matchCodeOptions) {
            // The chip's text must be exactly the code, because refreshState compares it with
            // m_selectedMatchCode to find the checked chip.
            auto *chip = new QPushButton(code, body);
            chip->setObjectName(u"match_code_"_s + code);
            chip->setAccessibleName(code);
            chip->setCheckable(true);
            chip->setStyleSheet(u"QPushButton{font-weight:700;font-size:16px;padding:4px 14px;}"
                                u"QPushButton:checked{background:%1;color:white;border:1px solid %1;}"_s.arg(accent));
            // Qt has already flipped the check mark when this runs. The field decides, and
            // refreshState sets every chip to match it, which also keeps at most one checked.
            connect(chip, &QPushButton::clicked, this, [this, code] { toggleMatchCode(code); });
            m_codeChips.append(chip);
            codes->addWidget(chip);
        }
        codes->addStretch(1);
        column->addLayout(codes);
    }

    // 9. Grant mode.
    auto *modes = new QHBoxLayout;
    m_modeOnce = new QPushButton(body);
    m_modeOnce->setObjectName(u"ai_consent_mode_once"_s);
    m_modeTask = new QPushButton(body);
    m_modeTask->setObjectName(u"ai_consent_mode_task_15m"_s);
    for (QPushButton *mode : {m_modeOnce, m_modeTask}) {
        // Nothing groups the two buttons; that exactly one is checked comes from refreshState
        // comparing both with m_grantMode.
        mode->setCheckable(true);
        mode->setStyleSheet(u"QPushButton:checked{background:%1;color:%2;border:2px solid %2;font-weight:700;}"_s.arg(
            accentTint, accent));
        modes->addWidget(mode);
    }
    m_live.append([this](const AppLocalizations &t, const AppColors &) {
        m_modeOnce->setText(t.aiConsentModeOnce());
        m_modeOnce->setAccessibleName(t.aiConsentModeOnce());
        m_modeTask->setText(t.aiConsentModeTask());
        m_modeTask->setAccessibleName(t.aiConsentModeTask());
    });
    connect(m_modeOnce, &QPushButton::clicked, this, [this] { setGrantMode(u"once"_s); });
    connect(m_modeTask, &QPushButton::clicked, this, [this] { setGrantMode(u"task_15m"_s); });
    column->addLayout(modes);

    // 10. Error line (its text is set by refreshState).
    m_errorLabel = consentLabel(QString(), m_footer, u"color:%1;font-size:12px;"_s.arg(c.danger.name()));
    m_errorLabel->setObjectName(u"ai_consent_error"_s);
    footer->addWidget(m_errorLabel);

    // 11. Actions.
    auto *actions = new QHBoxLayout;
    m_rejectAndBlock = new QPushButton(m_footer);
    m_rejectAndBlock->setObjectName(u"ai_reject_and_block_btn"_s);
    m_rejectAndBlock->setProperty("variant", u"text"_s);
    m_rejectAndBlock->setProperty("tone", u"danger"_s);
    m_reject = new QPushButton(m_footer);
    m_reject->setObjectName(u"ai_reject_btn"_s);
    m_reject->setProperty("variant", u"outlined"_s);
    m_approve = new QPushButton(m_footer);
    m_approve->setObjectName(u"ai_approve_btn"_s);
    m_approve->setProperty("variant", u"filled"_s);
    m_live.append([this](const AppLocalizations &t, const AppColors &) {
        m_rejectAndBlock->setText(buttonLabel(t.aiConsentRejectAndBlock()));
        m_rejectAndBlock->setAccessibleName(t.aiConsentRejectAndBlock());
        m_reject->setText(t.aiConsentReject());
        m_reject->setAccessibleName(t.aiConsentReject());
        // Only the accessible name is set here, as the visible text depends on m_busy and is
        // written by refreshState.
        m_approve->setAccessibleName(t.aiConsentVerifyAndApprove());
    });
    connect(m_rejectAndBlock, &QPushButton::clicked, this, [this] { startDetached(reject(true), "AI reject"); });
    connect(m_reject, &QPushButton::clicked, this, [this] { startDetached(reject(false), "AI reject"); });
    connect(m_approve, &QPushButton::clicked, this, [this] { startDetached(approve(), "AI approve"); });
    actions->addWidget(m_rejectAndBlock);
    actions->addWidget(m_reject);
    actions->addWidget(m_approve, 1);
    footer->addLayout(actions);
}

// Runs at construction and again once an unlock has delivered records. It replaces both the
// matches and the selection and does not refresh the sheet, so the caller has to see to
// refreshState afterwards.
void AiConsentSheet::recomputeMatches()
{
    const AiGrantCryptoService &crypto = AiGrantCryptoService::instance();
    m_matched = crypto.matchRecordsForDomain(m_records, m_request.targetDomain(), m_request.accountHint());
    // Only a strong match is chosen for the user; otherwise they pick.
    const std::optional<TotpRecord> preselected =
        crypto.preselectedRecord(m_records, m_request.targetDomain(), m_request.accountHint());
    // Without a strong match the earlier selection is dropped too, and approving stays disabled
    // until the user picks a card.
    m_selectedId = preselected ? std::optional<qint64>(preselected->id()) : std::nullopt;
    rebuildCandidates();
}

void AiConsentSheet::rebuildCandidates()
{
    // deleteLater keeps the old cards around until the event loop runs. Hiding them frees their
    // place at once, and clearing the object name keeps a search by name from finding an old card
    // instead of the new one with the same id.
    for (QPushButton *button : std::as_const(m_candidateButtons)) {
        button->hide();
        button->setObjectName(QString());
        button->deleteLater();
    }
    m_candidateButtons.clear();
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    const QString accent = c.accent.name();
    const QString accentTint = consentTint(c.accent);
    for (const TotpRecord &record : std::as_const(m_matched)) {
        // A record without a subtitle shows its name there, so the second line can still tell
        // similar records apart.
        const QString subtitle = record.displaySubtitle().isEmpty() ? record.name() : record.displaySubtitle();
        auto *card = new QPushButton(m_candidatesBlock);
        card->setObjectName(u"ai_consent_record_"_s + QString::number(record.id()));
        card->setCheckable(true);
        // Plain text: a QPushButton never reads markup.
        card->setText(record.displayTitle() + u"\n"_s + subtitle);
        card->setAccessibleName(record.displayTitle());
        card->setStyleSheet(u"QPushButton{text-align:left;padding:8px 12px;}"
                            u"QPushButton:checked{background:%1;border:2px solid %2;}"_s.arg(accentTint, accent));
        // The id is captured and not the record, since `record` refers to an element of m_matched,
        // which the next match replaces.
        const qint64 id = record.id();
        connect(card, &QPushButton::clicked, this, [this, id] { selectRecord(id); });
        m_candidatesLayout->addWidget(card);
        // One card for each match, in the same order: refreshState relies on card i belonging to
        // m_matched[i].
        m_candidateButtons.append(card);
    }
}

QSize AiConsentSheet::sizeHint() const
{
    // A layout may ask for the hint while buildUi is still running and the footer does not exist
    // yet.
    if (!m_body || !m_footer) return QWidget::sizeHint();
    const QSize body = m_body->sizeHint();
    const QSize footer = m_footer->sizeHint();
    // Adds the full height of the scrolled content, which the scroll area's own hint would not
    // report: a body of 500 and a footer of 90 ask for 590.
    return {std::max(body.width(), footer.width()), body.height() + footer.height()};
}

// The one place that turns the fields into visible state. Every setter ends here, so code that
// changes a field directly must call it, or a method that does, before it returns to the user.
void AiConsentSheet::refreshState()
{
    // Lines come and go (an error, the locked vault): the overlay places the
    // sheet again.
    updateGeometry();
    const AppLocalizations texts = AppLocalizations::of(this);
    // Exactly one of the three blocks is visible: the locked vault hides the other two, and
    // otherwise it depends on whether a record matched.
    m_lockedBlock->setVisible(m_vaultLocked);
    m_candidatesBlock->setVisible(!m_vaultLocked && !m_matched.isEmpty());
    m_noMatchBlock->setVisible(!m_vaultLocked && m_matched.isEmpty());
    // A request that is gone takes no decision, and needs no unlock for one.
    const bool decidable = !m_busy && !m_requestGone;
    m_unlockButton->setEnabled(decidable);
    for (int i = 0; i < m_candidateButtons.size(); ++i) {
        QPushButton *card = m_candidateButtons.at(i);
        // Cards and matches are paired by index, so both lists must be replaced together, as
        // recomputeMatches does.
        const bool selected = m_selectedId && m_matched.at(i).id() == *m_selectedId;
        card->setChecked(selected);
        card->setEnabled(decidable);
    }
    for (QPushButton *chip : std::as_const(m_codeChips)) {
        chip->setChecked(m_selectedMatchCode && chip->text() == *m_selectedMatchCode);
        chip->setEnabled(decidable);
    }
    m_modeOnce->setChecked(m_grantMode == u"once"_s);
    m_modeTask->setChecked(m_grantMode == u"task_15m"_s);
    m_modeOnce->setEnabled(decidable);
    m_modeTask->setEnabled(decidable);
    const std::optional<QString> error = errorText();
    m_errorLabel->setVisible(error.has_value());
    m_errorLabel->setText(error.value_or(QString()));
    m_rejectAndBlock->setEnabled(decidable);
    m_reject->setEnabled(decidable);
    // A missing match code does not disable the button: approve refuses it with a message that
    // says what to pick. Rejecting needs neither a record nor an open vault.
    m_approve->setEnabled(decidable && m_selectedId.has_value() && !m_vaultLocked);
    m_approve->setText(m_busy ? texts.aiConsentApproving() : u"☝ "_s + buttonLabel(texts.aiConsentVerifyAndApprove()));
}

void AiConsentSheet::selectRecord(qint64 id)
{
    // Choices are frozen while a decision runs, because approve reads the selected record, mode
    // and code only after the owner check.
    if (m_busy) return;
    // Only an id among the matches is accepted; an unknown one leaves the selection as it was.
    for (const TotpRecord &record : std::as_const(m_matched))
        if (record.id() == id) m_selectedId = id;
    // Needed even when nothing changed: clicking the selected card makes Qt uncheck it, and this
    // checks it again.
    refreshState();
}

void AiConsentSheet::toggleMatchCode(const QString &code)
{
    if (m_busy) return;
    // A second tap takes the pick back: "57" then "57" leaves none, "57" then "84" leaves "84".
    if (m_selectedMatchCode == code)
        m_selectedMatchCode.reset();
    else
        m_selectedMatchCode = code;
    refreshState();
}

void AiConsentSheet::setGrantMode(const QString &mode)
{
    // Any other mode is ignored, so the value sent with an approval is one of these two.
    if (m_busy || (mode != u"once"_s && mode != u"task_15m"_s)) return;
    m_grantMode = mode;
    refreshState();
}

void AiConsentSheet::setBusy(bool busy)
{
    m_busy = busy;
    refreshState();
}

void AiConsentSheet::setError(std::optional<QString> text)
{
    // A ready text, such as a service's message, is wrapped in a function that ignores the
    // language; none clears the error. Texts from the language table go through setErrorText
    // instead.
    if (text)
        m_error = [fixed = *text](const AppLocalizations &) { return fixed; };
    else
        m_error = {};
    refreshState();
}

void AiConsentSheet::setErrorText(ConsentText text)
{
    m_error = std::move(text);
    refreshState();
}

std::optional<QString> AiConsentSheet::errorText() const
{
    // An empty function stands for "no error".
    if (!m_error) return std::nullopt;
    // Evaluated at each refresh, so a message already on screen follows a change of language.
    return m_error(AppLocalizations::of(this));
}

void AiConsentSheet::closeWith(const AiAuthRequestInfo &decided)
{
    Overlay::close(this, QVariant::fromValue(decided));
}

// Picks the message to show: the two known exception types carry their own, anything else falls
// back to what(), read as UTF-8.
QString AiConsentSheet::failureText(const std::exception &error)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&error)) return api->message();
    if (const auto *format = dynamic_cast<const FormatException *>(&error)) return format->message();
    return QString::fromUtf8(error.what());
}

// Approves in three steps: the owner check, sealing the chosen record for the agent's key, and
// sending the decision. Each step starts only if the one before succeeded, so a refused or
// unanswered check leaves nothing sealed or sent. Every failure keeps the sheet open with a
// message and the choices intact.
QCoro::Task<> AiConsentSheet::approve()
{
    // These states also disable the button; a call that comes by another way ends here without a
    // message.
    if (!m_selectedId || m_busy || m_vaultLocked || m_requestGone) co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    // A missing pick, or a pick that differs from the code this device knows,
    // is refused here: no prompt, nothing sent.
    const ConsentText pickAgain = [](const AppLocalizations &t) { return t.aiConsentSelectMatchCodeError(); };
    if (m_request.requiresMatchCode() && !m_selectedMatchCode) {
        setErrorText(pickAgain);
        co_return;
    }
    try {
        AiAuthApiService::checkMatchCode(m_request, m_selectedMatchCode);
    } catch (const ApiException &) {
        // The check's one refusal, said in the sheet's language.
        setErrorText(pickAgain);
        co_return;
    }
    // Set before the first wait, so that a second click cannot start another decision and the
    // choices stay as they are.
    setBusy(true);
    setError(std::nullopt);
    // The sheet can be closed during any wait. After each co_await this pointer must be tested
    // before a member is touched.
    QPointer<AiConsentSheet> self(this);
    ConsentText failure;
    // Copied because the `answered` callback below may run when the sheet no longer exists.
    const TimerFactory timers = m_timers;
    try {
        const QString agent = m_request.agentName().value_or(QString());
        // The prompt waits for a person; once answered, only the check runs,
        // on a bound of its own. Neither may leave the sheet waiting for ever.
        auto check = std::make_shared<ConsentBoundedStep<bool>>();
        // Armed before the prompt starts, so the time spent waiting for the person counts from
        // here.
        armConsentBound(check, timers, kPromptBound);
        std::weak_ptr<ConsentBoundedStep<bool>> checking = check;
        // Called by the security service once the person has answered: the prompt bound is
        // replaced by kCheckBound, counted from that moment. If the step has already ended, this
        // changes nothing.
        std::function<void()> answered = [checking, timers] {
            if (const auto alive = checking.lock()) armConsentBound(alive, timers, kCheckBound);
        };
        QCoro::Task<bool> asking =
            m_security->authenticate(texts.aiConsentAuthReason(agent, m_request.targetDomain()), std::move(answered));
        // Detached, so that giving up the wait does not destroy the check while it is still
        // running.
        startDetached(runConsentBoundedStep(check, std::move(asking)), "AI consent owner check");
        const std::optional<bool> passed = co_await awaitConsentBoundedStep(check);
        if (!self) co_return;
        // No value means that the bound passed, while false means that the check was answered and
        // failed; the two get different messages.
        if (!passed) {
            qWarning().noquote() << QStringLiteral("AI 授权身份验证超时，未下发凭据");
            // Assigned directly, as the setErrorText that follows refreshes the sheet for both
            // changes.
            m_busy = false;
            setErrorText([](const AppLocalizations &t) { return t.aiConsentCheckNoAnswer(); });
            co_return;
        }
        if (!*passed) {
            m_busy = false;
            setErrorText([](const AppLocalizations &t) { return t.aiConsentAuthFailed(); });
            co_return;
        }
        TotpRecord record;
        // The selected id is still among the matches: while busy, neither selectRecord nor
        // unlockVault can change the selection or the list.
        for (const TotpRecord &candidate : std::as_const(m_matched))
            if (candidate.id() == *m_selectedId) record = candidate;
        // Sealed to the public key in the request, with the requested scopes passed along. An
        // exception from here is shown like a failed submission, and nothing is sent.
        const QString bundle = AiGrantCryptoService::instance().sealGrantBundle(m_request.ephemeralPubKey(), record,
                                                                                m_request.requestedScopes());
        AiAuthApiService::DecisionOptions options;
        options.encryptedGrantBundle = bundle;
        options.grantMode = m_grantMode;
        // An id below 1 is left out of the decision; the sealed bundle is sent all the same.
        if (record.id() >= 1) options.selectedRecordId = record.id();
        options.selectedMatchCode = m_selectedMatchCode;
        auto submit = std::make_shared<ConsentBoundedStep<AiAuthRequestInfo>>();
        armConsentBound(submit, timers, kDecisionBound);
        // Runs in a frame of its own with copies of what it needs and a guarded client pointer, so
        // it survives both the bound and the closing of the sheet.
        startDetached(runConsentBoundedStep(submit, sendConsentDecision(QPointer<ApiClient>(m_client), m_request,
                                                                        u"APPROVE"_s, std::move(options), true)),
                      "AI consent decision");
        const std::optional<AiAuthRequestInfo> decided = co_await awaitConsentBoundedStep(submit);
        if (!self) co_return;
        // No answer is not a refusal: the request runs on and may still be carried out, so the
        // message speaks of the missing answer only.
        if (!decided) {
            qWarning().noquote() << QStringLiteral("AI 授权决定等待服务器回复超时");
            failure = [](const AppLocalizations &t) { return t.aiConsentNoAnswer(); };
        } else {
            closeWith(*decided);
            co_return;
        }
    } catch (const std::exception &error) {
        failure = [fixed = failureText(error)](const AppLocalizations &) { return fixed; };
    }
    // Reached after a missing answer or an exception; the latter can also arrive when the sheet
    // has already been closed.
    if (!self) co_return;
    m_busy = false;
    setErrorText(std::move(failure));
}

// Needs no owner check, match code, record or open vault, as no credential leaves the device. With
// `block` the decision sent is REJECT_AND_BLOCK instead of REJECT.
QCoro::Task<> AiConsentSheet::reject(bool block)
{
    if (m_busy || m_requestGone) co_return;
    setBusy(true);
    setError(std::nullopt);
    QPointer<AiConsentSheet> self(this);
    ConsentText failure;
    try {
        auto submit = std::make_shared<ConsentBoundedStep<AiAuthRequestInfo>>();
        armConsentBound(submit, m_timers, kDecisionBound);
        startDetached(
            runConsentBoundedStep(submit, sendConsentDecision(QPointer<ApiClient>(m_client), m_request,
                                                              block ? u"REJECT_AND_BLOCK"_s : u"REJECT"_s, {}, false)),
            "AI consent decision");
        const std::optional<AiAuthRequestInfo> decided = co_await awaitConsentBoundedStep(submit);
        if (!self) co_return;
        // Closes only on the service's answer; when the bound passes first, the sheet stays open
        // and the user can try again.
        if (decided) {
            closeWith(*decided);
            co_return;
        }
        failure = [](const AppLocalizations &t) { return t.aiConsentNoAnswer(); };
    } catch (const std::exception &error) {
        failure = [fixed = failureText(error)](const AppLocalizations &) { return fixed; };
    }
    if (!self) co_return;
    m_busy = false;
    setErrorText(std::move(failure));
}

// Gets the records through the callback given at construction and matches them anew, so that a
// sheet opened over a locked vault can go on to an approval.
QCoro::Task<> AiConsentSheet::unlockVault()
{
    if (m_busy) co_return;
    setBusy(true);
    setError(std::nullopt);
    QPointer<AiConsentSheet> self(this);
    std::optional<QString> failure;
    std::optional<QList<TotpRecord>> records;
    try {
        // A sheet made without a callback reports this as an ordinary error, where calling an
        // empty std::function would throw std::bad_function_call.
        if (!m_unlock) throw ApiException(u"No vault unlock available"_s);
        QCoro::Task<std::optional<QList<TotpRecord>>> unlocking = m_unlock();
        records = co_await unlocking;
    } catch (const std::exception &error) {
        failure = failureText(error);
    }
    if (!self) co_return;
    m_busy = false;
    if (failure) {
        setError(failure);
        co_return;
    }
    // Neither failure nor records means that the unlock was not completed: the vault stays marked
    // as locked, without an error, and the button can be used again.
    if (records) {
        m_records = *records;
        m_vaultLocked = false;
        recomputeMatches();
    }
    // Shows the new candidates and ends the busy state on screen; m_busy was only assigned above,
    // and recomputeMatches does not refresh.
    refreshState();
}

void AiConsentSheet::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
}
