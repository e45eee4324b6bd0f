// A separate X11 program for the tests of the quick-fill palette's keys as a
// real X server delivers them (with Caps Lock, Num Lock or a level-3 shift
// locked): the app's palette over a window of its own, one record, auto-type
// on, a device host of its own, and the host's reading of the keymap, as the
// program has it. It reports on standard output, as
// hexadecimal UTF-8 where a text is carried:
//   READY <window>          the palette is open and its search field has the keys
//   PLAIN <text>            a plain copy (the user name)
//   SENSITIVE <text>        a guarded copy (the password or the code)
//   AUTOTYPE <user> <pass>  the host was asked to type
//   CLOSED                  the palette closed (it opens again at once)
#include "core/localization/app_localizations_delegate.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/services/autofill/desktop_autofill_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/detached_task.h"
#include "core/utils/platform_utils.h"
#include "features/quick_fill/desktop_quick_fill_dialog.h"
#include "quick_fill_host.h"
#include "support/async.h"
#include "support/demo_session.h"
#include "support/fake_device_host.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

void say(const char *what, const QStringList &texts = {})
{
    QByteArray line(what);
    for (const QString &text : texts)
        line += ' ' + (text.isEmpty() ? QByteArray("-") : text.toUtf8().toHex());
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

QCoro::Task<> keepPaletteOpen(QPointer<QWidget> content, DemoSession *session,
                              DesktopQuickFillDialog::Dependencies dependencies)
{
    while (content) {
        QCoro::Task<> shown = DesktopQuickFillDialog::show(content, session->controller(), dependencies);
        co_await shown;
        if (!content) co_return;
        say("CLOSED");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    PlatformUtils::setOperatingSystemOverride(u"linux"_s);
    QTemporaryDir storeDir;
    if (!storeDir.isValid()) return 2;
    AppStorage::resetForTesting();
    runSync(AppStorage::initialize(AppStorageEnvironment::at(storeDir.path())));
    AppStorage::instance().setStringSync(StorageKeys::desktopOptInAutoTypeEnabled, u"1"_s);

    FakeDeviceHost host;
    host.answer(u"getDesktopAutofillCapabilities"_s, QVariantMap{{u"globalHotkeySupported"_s, true},
                                                                 {u"globalHotkeyRegistered"_s, true},
                                                                 {u"autoTypeSupported"_s, true},
                                                                 {u"sensitiveClipboardSupported"_s, true}});
    host.answer(u"performAutoType"_s, [](const MethodCall &call) {
        say("AUTOTYPE", {call.argument(u"username"_s).toString(), call.argument(u"password"_s).toString()});
        return MethodResult::success(true);
    });
    host.answer(u"copySensitiveClipboard"_s, [](const MethodCall &call) {
        say("SENSITIVE", {call.argument(u"text"_s).toString()});
        return MethodResult::success(true);
    });
    ClipboardGuardService::Dependencies guard;
    guard.messenger = host.messenger();
    QString clipboard;
    guard.clipboard.readText = [&clipboard] { return clipboard; };
    guard.clipboard.writeText = [&clipboard](const QString &text) { clipboard = text; };
    ClipboardGuardService::resetInstanceForTesting(std::move(guard));
    DesktopAutofillService::resetInstanceForTesting(host.messenger());

    DemoSession::Options options;
    options.records = {TotpRecord().copyWith({.name = u"alice@example.com"_s,
                                              .issuer = u"GitHub"_s,
                                              .secret = u"JBSWY3DPEHPK3PXP"_s,
                                              .password = u"hunter2"_s})};
    DemoSession session(options);
    // What the program's host does for the palette besides the channel.
    QuickFillHost keymap(QuickFillHost::Session::fromEnvironment(), nullptr, {});

    QWidget window;
    window.setWindowTitle(u"qz quick fill palette probe"_s);
    AppLocalizationsDelegate::install(&window, QLocale(QLocale::English));
    window.resize(700, 600);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget(&window);
    layout->addWidget(content);
    window.show();
    window.activateWindow();

    DesktopQuickFillDialog::Dependencies dependencies;
    dependencies.copyPlain = [](const QString &text) { say("PLAIN", {text}); };
    startDetached(keepPaletteOpen(QPointer<QWidget>(content), &session, dependencies), "palette probe");

    // Ready each time a palette (the first, or the one opened again) has the
    // keys in its search field and knows that auto-type is available.
    auto *poll = new QTimer(&window);
    QPointer<DesktopQuickFillDialog> announced;
    QObject::connect(poll, &QTimer::timeout, &window, [&window, &announced] {
        if (!window.isActiveWindow()) {
            window.activateWindow();
            return;
        }
        for (DesktopQuickFillDialog *palette : window.findChildren<DesktopQuickFillDialog *>()) {
            if (palette == announced || !palette->isVisible() || !palette->autoTypeAvailable()) continue;
            auto *search = palette->findChild<QLineEdit *>(u"desktop_quick_fill_search"_s);
            if (!search) continue;
            // The palette closed a moment ago may hand the focus back as it
            // goes, after the new one took it: opened again at once, as only
            // this program does.
            if (!search->hasFocus()) {
                search->setFocus(Qt::OtherFocusReason);
                return;
            }
            announced = palette;
            say(QByteArray("READY " + QByteArray::number(window.winId())).constData());
            return;
        }
    });
    poll->start(20);
    const int status = app.exec();
    AppStorage::resetForTesting();
    return status;
}
