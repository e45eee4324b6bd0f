#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_delegate.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

// A view that rebuilds its text the way screens do: on LanguageChange.
class CancelLabel : public QLabel
{
public:
    explicit CancelLabel(QWidget *parent) : QLabel(parent) { retranslate(); }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange) retranslate();
        QLabel::changeEvent(event);
    }

private:
    void retranslate() { setText(AppLocalizations::of(this).cancel()); }
};

} // namespace

TEST(AppLocalizationsWidgets, DialogsOfTheRootViewFollowItsLanguage)
{
    AppLocaleState::setSystemLocaleProvider([] { return QLocale(u"zh_CN"_s); });
    QWidget root;
    auto *onPage = new CancelLabel(&root);
    QDialog dialog(&root); // a separate window, still in the root's tree
    auto *inDialog = new CancelLabel(&dialog);
    new QVBoxLayout(&dialog);

    EXPECT_EQ(onPage->text(), u"取消"_s); // nothing installed yet: Chinese
    AppLocalizationsDelegate::install(&root, QLocale(u"en"_s));
    EXPECT_EQ(onPage->text(), u"Cancel"_s);
    EXPECT_EQ(inDialog->text(), u"Cancel"_s);

    AppLocalizationsDelegate::install(&root, std::nullopt);
    EXPECT_EQ(inDialog->text(), u"取消"_s);

    QWidget stranger;
    EXPECT_TRUE(AppLocalizations::of(&stranger).isZh());
    AppLocaleState::setSystemLocaleProvider({});
}

namespace {

class LanguageChangeWidgetCounter : public QWidget
{
public:
    using QWidget::QWidget;
    int changes = 0;

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange) ++changes;
        QWidget::changeEvent(event);
    }
};

class LanguageChangeObjectCounter : public QObject
{
public:
    using QObject::QObject;
    int changes = 0;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange) ++changes;
        return QObject::event(event);
    }
};

} // namespace

// A view deep in the window sorts, lays out or rebuilds on a language change:
// it hears of one change once, whatever its depth.
TEST(AppLocalizationsWidgets, EveryObjectOfTheTreeHearsOfANewLanguageOnce)
{
    QWidget root;
    auto *deep = new LanguageChangeWidgetCounter(new QWidget(new QWidget(&root)));
    auto *underWidget = new LanguageChangeObjectCounter(deep);
    auto *underObject = new LanguageChangeObjectCounter(new QObject(deep));
    AppLocalizationsDelegate::install(&root, QLocale(u"en"_s));
    AppLocalizationsDelegate::install(&root, QLocale(u"zh"_s));
    EXPECT_EQ(deep->changes, 2);
    EXPECT_EQ(underWidget->changes, 2);
    EXPECT_EQ(underObject->changes, 2);
}

// The root view resolves the system's languages for the views: a system in
// neither language reads English, not the first supported locale.
TEST(AppLocalizationsWidgets, ViewsOfASystemInNeitherLanguageAreEnglish)
{
    for (const QLocale &system : {QLocale::c(), QLocale(u"fr_FR"_s)}) {
        SCOPED_TRACE(system.name().toStdString());
        AppLocaleState::setSystemLocaleProvider([system] { return system; });
        QWidget root;
        auto *label = new CancelLabel(&root);
        AppLocalizationsDelegate::install(&root, std::nullopt);
        EXPECT_EQ(label->text(), u"Cancel"_s);
        EXPECT_FALSE(AppLocaleState::isZh());
    }
    AppLocaleState::setSystemLocaleProvider({});
}
