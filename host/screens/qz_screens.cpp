// Renders every screen of the app to PNG files, in both languages, light and
// dark, in the default and the narrow window, with fixed data, so that
// pictures of two builds can be compared. scripts/screens.sh runs it under Xvfb.
//
// Screens register themselves in screen_catalog.h's catalog from one file per
// area of the app (shell_screens.cpp, ...).
#include "core/localization/app_locale_state.h"
#include "core/services/app/system_color_scheme.h"
#include "core/services/security/app_lifecycle.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"
#include "screen_catalog.h"
#include "support/async.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace ScreenCatalog {

namespace {
QList<ScreenShot> &catalog()
{
    // Function-local: registrations run from other files' static initialisers.
    static QList<ScreenShot> shots;
    return shots;
}
} // namespace

bool add(ScreenShot shot)
{
    catalog().append(std::move(shot));
    return true;
}

const QList<ScreenShot> &all()
{
    return catalog();
}

void click(QWidget *root, const char *objectName)
{
    if (auto *button = root->findChild<QAbstractButton *>(QString::fromLatin1(objectName))) button->click();
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace ScreenCatalog

namespace {

bool render(const ScreenShot &shot, bool zh, bool dark, QSize size, const QString &outDir)
{
    // A real store in a fresh folder for each picture: sessions save records.
    QTemporaryDir storeDir;
    AppStorage::resetForTesting();
    runSync(AppStorage::initialize(AppStorageEnvironment::at(storeDir.path())));
    if (!shot.showsGate) AppStorage::instance().setStringSync(StorageKeys::privacyAgreementAccepted, u"2.0.0"_s);
    AppLocaleState::setSystemLocaleProvider([zh] { return zh ? QLocale(u"zh_CN"_s) : QLocale(u"en_US"_s); });
    SystemColorScheme::instance().setOverride(dark);

    AppLifecycle lifecycle;
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(size);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    ScreenContext ctx{&window, layout, &lifecycle, zh, dark, size};
    if (shot.setUp) shot.setUp(ctx);
    window.show();
    ScreenCatalog::settle(150);
    if (shot.act) shot.act(ctx);
    ScreenCatalog::settle(400);
    const QString file =
        u"%1/%2-%3-%4-%5x%6.png"_s
            .arg(outDir, QString::fromLatin1(shot.name), zh ? u"zh"_s : u"en"_s, dark ? u"dark"_s : u"light"_s)
            .arg(size.width())
            .arg(size.height());
    const bool saved = window.grab().save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    AppStorage::resetForTesting();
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
    // A name, or a prefix ending in '*', picks the screens to render.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    bool ok = true;
    for (const ScreenShot &shot : ScreenCatalog::all()) {
        const QString name = QString::fromLatin1(shot.name);
        if (!only.isEmpty() && (only.endsWith(u'*') ? !name.startsWith(only.chopped(1)) : name != only)) continue;
        for (const bool zh : {true, false})
            for (const bool dark : {false, true})
                for (const QSize size : {QSize(960, 680), QSize(440, 700)})
                    ok = render(shot, zh, dark, size, outDir) && ok;
    }
    return ok ? 0 : 1;
}
