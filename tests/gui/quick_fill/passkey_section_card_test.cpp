/*
 * Checks the text, visibility and remove buttons of PasskeySectionCard in a real, exposed window.
 * The fixture prepares an English window with a vertical layout, and each widget test builds a
 * card from sample credentials, adds it to that layout and finds its labels and buttons by object
 * name. Row and button names end in the credential id, so the ids chosen for the samples decide
 * which names the lookups use. The line-text test needs no card, as it calls static functions.
 */
#include "core/localization/app_localizations_delegate.h"
#include "support/wait_until.h"
#include "widgets/passkey_section_card.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

PasskeyCredential cardPasskey(const QString &id, const QString &rp, const QString &user, const QString &display,
                              const QString &created)
{
    PasskeyCredentialFields fields;
    fields.credentialId = id;
    fields.rpId = rp;
    fields.userName = user;
    fields.userDisplayName = display;
    fields.createdAt = created;
    return PasskeyCredential(fields);
}

class PasskeySectionCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(700, 500);
        // Expected strings such as "Passkeys (2)" are English, so the locale is pinned here,
        // before a test builds its card.
        AppLocalizationsDelegate::install(&window, QLocale(QLocale::English));
        layout = new QVBoxLayout(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
        // unexposed window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    // Owned by the window through Qt parenting, as are the cards, so nothing is deleted by hand.
    QVBoxLayout *layout = nullptr;
};

} // namespace

TEST_F(PasskeySectionCardTest, LinesFollowTheFallbacks)
{
    // The primary line prefers the user name, then the display name, then the site id. The
    // secondary line keeps only the date part: "2025-03-01T08:00:00Z" gives "2025-03-01", while
    // the shorter "2025" stays whole. With no date, the separator and the directional isolates
    // (U+2068, U+2069) around the site id disappear too.
    const struct
    {
        PasskeyCredential passkey;
        QString primary;
        QString secondary;
    } cases[] = {
        {cardPasskey(u"a"_s, u"github.com"_s, u"alice"_s, u"Alice"_s, u"2025-03-01T08:00:00Z"_s), u"alice"_s,
         u"\u2068github.com\u2069 · 2025-03-01"_s},
        {cardPasskey(u"b"_s, u"github.com"_s, u""_s, u"Alice"_s, u"2025"_s), u"Alice"_s,
         u"\u2068github.com\u2069 · 2025"_s},
        {cardPasskey(u"c"_s, u"example.org"_s, u""_s, u""_s, u""_s), u"example.org"_s, u"example.org"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PasskeySectionCard::primaryLine(c.passkey), c.primary);
        EXPECT_EQ(PasskeySectionCard::secondaryLine(c.passkey), c.secondary);
    }
}

TEST_F(PasskeySectionCardTest, EmptyListShowsNothing)
{
    auto *card = new PasskeySectionCard({}, {}, &window);
    layout->addWidget(card);
    QCoreApplication::processEvents();
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(card->sizeHint().height() <= 0 || card->maximumHeight() == 0, true);
}

// The empty second argument means no removal callback, which is what makes the card read-only.
TEST_F(PasskeySectionCardTest, ReadOnlyCardHasRowsButNoRemoveButtons)
{
    auto *card = new PasskeySectionCard({cardPasskey(u"k1"_s, u"github.com"_s, u"alice"_s, {}, {}),
                                         cardPasskey(u"k2"_s, u"github.com"_s, u"bob"_s, {}, {})},
                                        {}, &window);
    layout->addWidget(card);
    QCoreApplication::processEvents();
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->findChild<QLabel *>(u"passkey_section_title"_s)->text(), u"Passkeys (2)"_s);
    EXPECT_EQ(card->findChild<QLabel *>(u"passkey_row_primary_k2"_s)->text(), u"bob"_s);
    EXPECT_TRUE(card->findChildren<QPushButton *>().isEmpty());
}

// Each row's remove button hands its own passkey to the owner's request and
// changes nothing on the card itself (the owner confirms and removes).
TEST_F(PasskeySectionCardTest, RemoveButtonHandsItsPasskeyToTheOwner)
{
    QStringList requested;
    auto *card = new PasskeySectionCard(
        {cardPasskey(u"k1"_s, u"github.com"_s, u"alice"_s, {}, {}),
         cardPasskey(u"k2"_s, u"github.com"_s, u"bob"_s, {}, {})},
        [&requested](const PasskeyCredential &p) { requested.append(p.credentialId()); }, &window);
    layout->addWidget(card);
    auto *remove = card->findChild<QPushButton *>(u"remove_passkey_k2"_s);
    ASSERT_TRUE(remove);
    ASSERT_TRUE(card->findChild<QPushButton *>(u"remove_passkey_k1"_s));
    EXPECT_EQ(remove->toolTip(), u"Remove Passkey"_s);
    // The click lands at the button's centre, so the layout must first have given it a real size.
    ASSERT_EVENTUALLY(!remove->rect().isEmpty());

    QTest::mouseClick(remove, Qt::LeftButton);
    // Comparing the whole list also proves that the callback ran once and that k1 was not
    // reported.
    EXPECT_EQ(requested, QStringList{u"k2"_s});
    EXPECT_TRUE(card->findChild<QLabel *>(u"passkey_row_primary_k2"_s));
    EXPECT_EQ(card->findChild<QLabel *>(u"passkey_section_title"_s)->text(), u"Passkeys (2)"_s);
}
