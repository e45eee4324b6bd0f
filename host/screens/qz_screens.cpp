// Renders every screen of the app to PNG files, in both languages, light and
// dark, in the default and the narrow window, with fixed data, so that
// pictures of two builds can be compared. scripts/screens.sh runs it under Xvfb.
//
// Screens register themselves in screen_catalog.h's catalog from one file per
// area of the app (shell_screens.cpp, ...).
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/services/app/system_color_scheme.h"
#include "core/services/security/app_lifecycle.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"
#include "screen_catalog.h"
#include "support/async.h"
#include "support/demo_session.h"
#include "widgets/theme/app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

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

// --- The language check ------------------------------------------------------
//
// Every text a widget shows must be in the language of the picture. Names the
// fixtures give records and folders (支付宝, 家庭, ...) are data, not texts of
// the app, and are allowed in either language.

bool hasCjk(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x3000 && u <= 0x303F) ||
            (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

QStringList fixtureWords()
{
    // A language's own name is shown in that language in both UIs.
    QStringList words{u"家庭"_s, u"银行卡"_s, u"招商银行 尾号 1234"_s, u"简体中文"_s, u"中文"_s};
    for (const TotpRecord &record : DemoSession::sampleRecords()) {
        for (const QString &value : {record.issuer().value_or(QString()), record.name(), record.displayTitle()})
            if (hasCjk(value)) words << value;
    }
    // What the feedback picture types into the form is the user's text.
    words << u"扫码后偶尔无法识别。"_s;
    // Longest first, so that a name is removed before a part of it.
    std::sort(words.begin(), words.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return words;
}

// The English side of every two-language row whose Chinese differs, read from
// the text tables' sources.
QSet<QString> englishTableTexts()
{
    QSet<QString> texts;
    QStringList chinese;
    const QString dir = QString::fromUtf8(QZ_SOURCE_DIR) + u"/src"_s;
    static const QRegularExpression row(uR"re(pick\(\s*u"((?:[^"\\]|\\.)*)"_s\s*,\s*u"((?:[^"\\]|\\.)*)"_s\s*\))re"_s);
    QDirIterator files(dir, {u"*.cpp"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString source = QString::fromUtf8(file.readAll());
        for (auto it = row.globalMatch(source); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString zh = m.captured(1);
            const QString en = m.captured(2).replace(u"\\n"_s, u"\n"_s).replace(u"\\\""_s, u"\""_s);
            // Short English words ("OK", "PIN") can stand in Chinese texts too.
            if (zh != en && en.size() >= 4 && hasCjk(zh)) texts.insert(en);
            chinese.append(zh);
        }
    }
    // An English text that the Chinese side shows too is a name ("Google
    // Authenticator"), not a missing translation.
    for (auto it = texts.begin(); it != texts.end();) {
        const QString en = *it;
        const bool name =
            std::any_of(chinese.cbegin(), chinese.cend(), [&en](const QString &zh) { return zh.contains(en); });
        it = name ? texts.erase(it) : std::next(it);
    }
    return texts;
}

QString plain(const QString &text, Qt::TextFormat format)
{
    if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text)))
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

// The texts `widget` shows or says (its label, placeholder, tool tip,
// accessible name).
QStringList textsOf(QWidget *widget)
{
    QStringList texts{widget->toolTip(), widget->accessibleName()};
    if (auto *label = qobject_cast<QLabel *>(widget)) texts << plain(label->text(), label->textFormat());
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) texts << button->text();
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) texts << edit->placeholderText();
    if (auto *edit = qobject_cast<QTextEdit *>(widget)) texts << edit->placeholderText() << edit->toPlainText();
    if (auto *edit = qobject_cast<QPlainTextEdit *>(widget)) texts << edit->placeholderText() << edit->toPlainText();
    if (auto *box = qobject_cast<QGroupBox *>(widget)) texts << box->title();
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
    }
    texts.removeAll(QString());
    return texts;
}

int checkTexts(const QString &shotName, QWidget *window, bool zh, QSize size)
{
    static const QStringList data = fixtureWords();
    static const QSet<QString> english = englishTableTexts();
    int faults = 0;
    QList<QWidget *> widgets{window};
    widgets += window->findChildren<QWidget *>();
    for (QWidget *widget : std::as_const(widgets)) {
        if (widget != window && !widget->isVisibleTo(window)) continue;
        for (QString text : textsOf(widget)) {
            QString fault;
            if (!zh) {
                for (const QString &word : data)
                    text.replace(word, QString());
                // The website filing number is an official identifier, the same in both languages.
                static const QRegularExpression filing(u"ICP备[0-9]+号(-[0-9]+)?"_s);
                text.remove(filing);
                if (hasCjk(text)) fault = text;
            } else {
                const QString trimmed = text.trimmed();
                // Product names stand as they are in both languages.
                static const QStringList names{u"Aegis / 2FAS Authenticator"_s};
                if (names.contains(trimmed)) continue;
                for (const QString &en : english) {
                    if (trimmed == en || (en.size() >= 16 && trimmed.contains(en))) {
                        fault = trimmed;
                        break;
                    }
                }
            }
            if (fault.isEmpty()) continue;
            ++faults;
            std::printf("WRONG LANGUAGE %s %s %dx%d %s(%s): %s\n", qPrintable(shotName), zh ? "zh" : "en", size.width(),
                        size.height(), widget->metaObject()->className(), qPrintable(widget->objectName()),
                        qPrintable(fault));
        }
    }
    return faults;
}

// --- Following a switch ---------------------------------------------------------
//
// The language and the theme change while views are alive: every view shown
// must follow at once. The check switches both under the picture and looks
// again: texts in the language left, and colours of the brightness left in a
// widget's own style sheet or palette, are views that did not follow.

// What the settings page's pickers lead to: the language installed anew on
// every tree that has one (the window, a root view inside it).
void switchLanguageLive(QWidget *window, bool zh)
{
    const QLocale locale = zh ? QLocale(u"zh_CN"_s) : QLocale(u"en_US"_s);
    AppLocaleState::setSystemLocaleProvider([locale] { return locale; });
    QList<QPointer<QObject>> roots;
    for (QObject *object : QList<QObject *>{window} + window->findChildren<QObject *>()) {
        if (AppLocalizationsDelegate::installedLocale(object)) roots.append(object);
    }
    if (roots.isEmpty()) roots.append(window);
    for (const QPointer<QObject> &root : roots) {
        if (root) AppLocalizationsDelegate::install(root, locale);
    }
}

void switchThemeLive(bool dark)
{
    SystemColorScheme::instance().setOverride(dark);
    AppTheme::apply(qApp, dark ? AppThemeMode::dark : AppThemeMode::light);
}

// The colours of the other brightness that this one does not share (white
// is everybody's text on the accent).
QStringList coloursOnlyOf(bool dark)
{
    const auto names = [](const AppColors &c) {
        return QStringList{c.accentHover.name(), c.accentContainer.name(), c.background.name(),
                           c.surface.name(),     c.surfaceVariant.name(),  c.text.name(),
                           c.textMuted.name(),   c.outline.name(),         c.link.name()};
    };
    const QStringList mine = names(AppTheme::colors(!dark));
    QStringList only;
    for (const QString &name : names(AppTheme::colors(dark))) {
        if (!mine.contains(name) && name != u"#ffffff"_s && !only.contains(name)) only.append(name);
    }
    return only;
}

int checkColours(const QString &shotName, QWidget *window, bool dark, QSize size)
{
    const QStringList stale = coloursOnlyOf(!dark);
    int faults = 0;
    QList<QWidget *> widgets{window};
    widgets += window->findChildren<QWidget *>();
    for (QWidget *widget : std::as_const(widgets)) {
        if (widget != window && !widget->isVisibleTo(window)) continue;
        QStringList found;
        const QString sheet = widget->styleSheet().toLower();
        for (const QString &name : stale) {
            if (sheet.contains(name)) found.append(name);
        }
        if (widget->testAttribute(Qt::WA_SetPalette)) {
            for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Base,
                                                   QPalette::Text, QPalette::Button, QPalette::ButtonText}) {
                const QString name = widget->palette().color(role).name();
                if (stale.contains(name) && !found.contains(name)) found.append(name);
            }
        }
        if (found.isEmpty()) continue;
        ++faults;
        std::printf("STALE COLOURS %s %s %dx%d %s(%s): %s\n", qPrintable(shotName), dark ? "dark" : "light",
                    size.width(), size.height(), widget->metaObject()->className(), qPrintable(widget->objectName()),
                    qPrintable(found.join(u' ')));
    }
    return faults;
}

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
    // Active, as a window in use is: the control with the keyboard shows it.
    window.activateWindow();
    ScreenCatalog::settle(150);
    // In the check's wide window, what the screen opens (dialogs, sheets,
    // pages) opens after a switch of the language: a view made outside the
    // window's tree, or one that kept the language of its start, shows in the
    // language left. The narrow window switches with everything open.
    const bool openAfterSwitch = outDir.isEmpty() && shot.act && size.width() > 600;
    if (openAfterSwitch) {
        switchLanguageLive(&window, !zh);
        ScreenCatalog::settle(100);
    }
    if (shot.act) shot.act(ctx);
    ScreenCatalog::settle(400);
    if (outDir.isEmpty()) {
        const QString name = QString::fromLatin1(shot.name);
        if (openAfterSwitch) {
            int faults = checkTexts(name + u" (opened after a switch)"_s, &window, !zh, size);
            switchThemeLive(!dark);
            ScreenCatalog::settle(100);
            faults += checkColours(name + u" (switched live)"_s, &window, !dark, size);
            switchThemeLive(dark);
            AppStorage::resetForTesting();
            return faults == 0;
        }
        // The language check: no picture, the texts only.
        int faults = checkTexts(name, &window, zh, size);
        // Then the switches, as the settings page makes them, with every view alive.
        switchLanguageLive(&window, !zh);
        ScreenCatalog::settle(100);
        int stale = checkTexts(name + u" (switched live)"_s, &window, !zh, size);
        switchThemeLive(!dark);
        ScreenCatalog::settle(100);
        stale += checkColours(name + u" (switched live)"_s, &window, !dark, size);
        switchThemeLive(dark);
        faults += stale;
        AppStorage::resetForTesting();
        return faults == 0;
    }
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

// The language walk spends most of its time waiting for screens to settle,
// not computing: it runs in several processes side by side, each taking every
// n-th screen, and passes when all of them pass.
constexpr char kSliceVariable[] = "QZ_SCREENS_SLICE";

bool walkInProcesses(const QStringList &arguments)
{
    const int count = std::clamp(qEnvironmentVariableIntValue("QZ_SCREENS_PROCESSES"), 0, 32);
    const int processes = count > 0 ? count : 6;
    std::vector<std::unique_ptr<QProcess>> walks;
    for (int i = 0; i < processes; ++i) {
        auto walk = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kSliceVariable), u"%1/%2"_s.arg(i).arg(processes));
        walk->setProcessEnvironment(environment);
        walk->setProcessChannelMode(QProcess::ForwardedChannels);
        walk->start(QCoreApplication::applicationFilePath(), arguments);
        walks.push_back(std::move(walk));
    }
    bool ok = true;
    for (const auto &walk : walks) {
        const bool ended = walk->waitForFinished(-1);
        ok = ended && walk->exitStatus() == QProcess::NormalExit && walk->exitCode() == 0 && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"orvane-totp-screens"_s);
    // --check-texts walks every screen in both languages and both window
    // sizes and fails on a text in the other language (no pictures).
    const bool check = argc > 1 && QString::fromLocal8Bit(argv[1]) == u"--check-texts"_s;
    const QString slice = qEnvironmentVariable(kSliceVariable);
    if (check && slice.isEmpty()) return walkInProcesses(QCoreApplication::arguments().mid(1)) ? 0 : 1;
    const int sliceIndex = slice.section(u'/', 0, 0).toInt();
    const int sliceCount = std::max(1, slice.section(u'/', 1, 1).toInt());
    const QString outDir = check ? QString() : argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"build/screens"_s;
    if (!check) QDir().mkpath(outDir);
    PlatformUtils::setOperatingSystemOverride(u"linux"_s);
    // A name, or a prefix ending in '*', picks the screens to render.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    bool ok = true;
    int index = -1;
    for (const ScreenShot &shot : ScreenCatalog::all()) {
        const QString name = QString::fromLatin1(shot.name);
        if (!only.isEmpty() && (only.endsWith(u'*') ? !name.startsWith(only.chopped(1)) : name != only)) continue;
        if (++index % sliceCount != sliceIndex) continue;
        for (const bool zh : {true, false})
            for (const bool dark : {false, true}) {
                // The check starts each language in one theme and switches to
                // the other: Chinese from light to dark, English from dark to light.
                if (check && dark == zh) continue;
                for (const QSize size : {QSize(960, 680), QSize(440, 700)})
                    ok = render(shot, zh, dark, size, outDir) && ok;
            }
    }
    return ok ? 0 : 1;
}
