// Renders every screen of the app to PNG files, in both languages, light and
// dark, in the default and the narrow window, with fixed data, so that
// pictures of two builds can be compared. scripts/screens.sh runs it under Xvfb.
//
// A new screen adds one line to kScreens: its file name, the state the root
// view starts in, and what to do before the picture is taken.
#include "app/app_entry.h"
#include "app/orvane_totp_app.h"
#include "core/localization/app_locale_state.h"
#include "core/services/app/system_color_scheme.h"
#include "core/services/security/app_lifecycle.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroSignal>

#include <cstdio>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// A session that boots as told and shows a plain placeholder page.
class StillSession : public AppSession
{
public:
    enum class Boot { done, pending, failed };
    explicit StillSession(Boot boot) : m_boot(boot) {}

    QCoro::Task<> bootstrap() override
    {
        if (m_boot == Boot::pending) {
            QTimer *never = &m_never;
            co_await qCoro(never, &QTimer::timeout);
        }
        if (m_boot == Boot::failed) {
            AppStorage::Opening damaged;
            damaged.ok = false;
            damaged.cause = AppStorage::Opening::Cause::Damaged;
            throw BootstrapFailure(storageOpeningFailureText(damaged), [] {});
        }
    }
    Screen firstScreen() const override { return Screen::home; }
    QWidget *createScreen(Screen, QWidget *parent) override
    {
        auto *page = new QWidget(parent);
        page->setObjectName(u"home_placeholder"_s);
        return page;
    }

private:
    Boot m_boot;
    QTimer m_never;
};

enum class Start { gate, splash, failed };

struct Screen
{
    const char *name;
    Start start;
    // Runs on the shown window before the picture; may be empty.
    std::function<void(QWidget *window, AppLifecycle &lifecycle)> act;
};

void click(QWidget *window, const char *objectName)
{
    if (auto *button = window->findChild<QPushButton *>(QString::fromLatin1(objectName))) button->click();
}

const Screen kScreens[] = {
    {"privacy_gate", Start::gate, {}},
    {"privacy_refuse_reminder", Start::gate, [](QWidget *w, AppLifecycle &) { click(w, "btn_disagree_privacy"); }},
    {"privacy_policy", Start::gate, [](QWidget *w, AppLifecycle &) { click(w, "link_privacy_policy"); }},
    {"user_agreement", Start::gate, [](QWidget *w, AppLifecycle &) { click(w, "link_user_agreement"); }},
    {"splash", Start::splash, {}},
    {"init_failed", Start::failed, {}},
    {"privacy_cover", Start::gate,
     [](QWidget *, AppLifecycle &l) { l.reportApplicationState(Qt::ApplicationSuspended); }},
};

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool render(const Screen &screen, bool zh, bool dark, QSize size, const QString &outDir)
{
    AppStorage::resetForTesting();
    if (screen.start != Start::gate)
        AppStorage::instance().setStringSync(StorageKeys::privacyAgreementAccepted, u"2.0.0"_s);
    AppLocaleState::setSystemLocaleProvider([zh] { return zh ? QLocale(u"zh_CN"_s) : QLocale(u"en_US"_s); });
    SystemColorScheme::instance().setOverride(dark);

    AppLifecycle lifecycle;
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(size);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    const StillSession::Boot boot = screen.start == Start::splash   ? StillSession::Boot::pending
                                    : screen.start == Start::failed ? StillSession::Boot::failed
                                                                    : StillSession::Boot::done;
    OrvaneTotpApp::Dependencies deps;
    deps.lifecycle = &lifecycle;
    layout->addWidget(new OrvaneTotpApp(std::make_unique<StillSession>(boot), &window, deps));
    window.show();
    settle(150);
    if (screen.act) screen.act(&window, lifecycle);
    settle(400);
    const QString file =
        u"%1/%2-%3-%4-%5x%6.png"_s
            .arg(outDir, QString::fromLatin1(screen.name), zh ? u"zh"_s : u"en"_s, dark ? u"dark"_s : u"light"_s)
            .arg(size.width())
            .arg(size.height());
    const bool saved = window.grab().save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    return saved;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"orvane-totp-screens"_s);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"build/screens"_s;
    QDir().mkpath(outDir);
    PlatformUtils::setOperatingSystemOverride(u"linux"_s);
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    bool ok = true;
    for (const Screen &screen : kScreens) {
        if (!only.isEmpty() && QString::fromLatin1(screen.name) != only) continue;
        for (const bool zh : {true, false})
            for (const bool dark : {false, true})
                for (const QSize size : {QSize(960, 680), QSize(440, 700)})
                    ok = render(screen, zh, dark, size, outDir) && ok;
    }
    return ok ? 0 : 1;
}
