/*
 * Checks how a text becomes an orientation mode, and how applying a mode becomes the list of
 * device orientations that are allowed. The fixture puts a recording lambda in the applier's
 * place, and the tests name the operating system through PlatformUtils, so a desktop host can play
 * a phone. Both substitutes are static state shared by the whole process, so TearDown takes them
 * out again after a test.
 */
#include "core/services/app/orientation_service.h"

#include "core/utils/platform_utils.h"
#include "support/async.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Orientation = OrientationService::DeviceOrientation;

namespace {

TEST(AppOrientationMode, FromStringIgnoresCaseAndDefaultsToSystem)
{
    // The whole text has to match apart from case: " portrait" is not trimmed and falls back to
    // system, just as a null string and an unknown word do.
    const struct
    {
        QString text;
        AppOrientationMode mode;
    } cases[] = {
        {u"portrait"_s, AppOrientationMode::portrait},   {u"PORTRAIT"_s, AppOrientationMode::portrait},
        {u"Portrait"_s, AppOrientationMode::portrait},   {u"landscape"_s, AppOrientationMode::landscape},
        {u"LandScape"_s, AppOrientationMode::landscape}, {u"system"_s, AppOrientationMode::system},
        {QString(), AppOrientationMode::system},         {u" portrait"_s, AppOrientationMode::system},
        {u"upside-down"_s, AppOrientationMode::system},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppOrientationModes::fromString(c.text), c.mode) << c.text.toStdString();
}

TEST(AppOrientationMode, NamesRoundTripAndTextForm)
{
    for (AppOrientationMode mode :
         {AppOrientationMode::system, AppOrientationMode::portrait, AppOrientationMode::landscape})
        EXPECT_EQ(AppOrientationModes::fromString(AppOrientationModes::name(mode)), mode);
    EXPECT_EQ(AppOrientationModes::name(AppOrientationMode::landscape), u"landscape"_s);
    EXPECT_EQ(AppOrientationModes::toString(AppOrientationMode::portrait), u"AppOrientationMode.portrait"_s);
    // The numbers are pinned apart from the names, so reordering the enumerators fails here even
    // though the names would still round trip.
    EXPECT_EQ(int(AppOrientationMode::system), 0);
    EXPECT_EQ(int(AppOrientationMode::portrait), 1);
    EXPECT_EQ(int(AppOrientationMode::landscape), 2);
}

class OrientationServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda captures this fixture and must not outlive it, hence the empty applier set in
        // TearDown.
        OrientationService::setApplier([this](const QList<Orientation> &allowed) { m_applied.append(allowed); });
    }
    void TearDown() override
    {
        OrientationService::setApplier({});
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
    }

    // One entry per applier call, in call order.
    QList<QList<Orientation>> m_applied;
};

TEST_F(OrientationServiceTest, DesktopsApplyNothing)
{
    for (const QString &os : {u"linux"_s, u"macos"_s, u"windows"_s}) {
        PlatformUtils::setOperatingSystemOverride(os);
        runSync(OrientationService::applyOrientation(AppOrientationMode::portrait));
    }
    // A call with an empty list would also add an entry, so this shows that the applier was not
    // called at all.
    EXPECT_TRUE(m_applied.isEmpty());
}

TEST_F(OrientationServiceTest, PhonesGetTheModesOrientations)
{
    PlatformUtils::setOperatingSystemOverride(u"android"_s);
    runSync(OrientationService::applyOrientation(AppOrientationMode::portrait));
    runSync(OrientationService::applyOrientation(AppOrientationMode::landscape));
    runSync(OrientationService::applyOrientation(AppOrientationMode::system));
    // Stops the test on a wrong count, since the indexes below would run past the end.
    ASSERT_EQ(m_applied.size(), 3);
    EXPECT_EQ(m_applied[0], (QList<Orientation>{Orientation::portraitUp, Orientation::portraitDown}));
    EXPECT_EQ(m_applied[1], (QList<Orientation>{Orientation::landscapeLeft, Orientation::landscapeRight}));
    EXPECT_EQ(m_applied[2], (QList<Orientation>{Orientation::portraitUp, Orientation::portraitDown,
                                                Orientation::landscapeLeft, Orientation::landscapeRight}));
}

} // namespace
