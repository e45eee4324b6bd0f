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
