/*
 * Exercises the camera permission helper against two replaceable backends: a scanner facility made
 * of two coroutine callbacks, and a messenger that leads to a fake device host. The operating
 * system override decides which of them answers, so a test that needs another platform sets it
 * before asking. The helper is reached through static calls, so what one test installs stays in
 * force until TearDown takes it out again.
 */
#include "core/services/app/camera_permission_helper.h"

#include "core/utils/platform_utils.h"
#include "support/async.h"
#include "support/fake_device_host.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

class CameraPermissionHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
        CameraPermissionHelper::setMessenger(m_host.messenger());
    }
    void TearDown() override
    {
        CameraPermissionHelper::setScannerFacility({});
        // The helper's static state outlives the fixture while m_host does not, so the messenger
        // is detached before the host is destroyed.
        CameraPermissionHelper::setMessenger(nullptr);
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
    }

    // Turns two plain functions into the coroutine pair the helper expects. They are called inside
    // the coroutine bodies, so an exception they throw surfaces when the task is awaited, not when
    // it is created.
    static CameraPermissionHelper::ScannerFacility facility(std::function<int()> state, std::function<bool()> request)
    {
        return {[state]() -> QCoro::Task<int> { co_return state(); },
                [request]() -> QCoro::Task<bool> { co_return request(); }};
    }

    FakeDeviceHost m_host;
};

TEST_F(CameraPermissionHelperTest, LinuxHasNoPermissionGate)
{
    EXPECT_TRUE(runSync(CameraPermissionHelper::hasCameraPermission()));
    EXPECT_TRUE(runSync(CameraPermissionHelper::requestCameraPermission()));
    EXPECT_TRUE(m_host.calls().isEmpty());
}

TEST_F(CameraPermissionHelperTest, OnlyTheGrantedStateCounts)
{
    // State 2 is nonzero and still means not granted, so the helper has to compare with 1 exactly;
    // a plain conversion to bool would let 2 and -1 through.
    const struct
    {
        int state;
        bool granted;
    } cases[] = {{0, false}, {1, true}, {2, false}, {-1, false}};
    for (const auto &c : cases) {
        CameraPermissionHelper::setScannerFacility(facility([&] { return c.state; }, [] { return false; }));
        EXPECT_EQ(runSync(CameraPermissionHelper::hasCameraPermission()), c.granted) << c.state;
        // Stays false in the row with state 1 too: a request reports its own callback's answer,
        // not the current state.
        EXPECT_FALSE(runSync(CameraPermissionHelper::requestCameraPermission()));
    }
}

TEST_F(CameraPermissionHelperTest, FacilityErrorsAnswerFalse)
{
    CameraPermissionHelper::setScannerFacility(facility([]() -> int { throw std::runtime_error("no camera service"); },
                                                        []() -> bool { throw std::runtime_error("denied"); }));
    EXPECT_FALSE(runSync(CameraPermissionHelper::hasCameraPermission()));
    EXPECT_FALSE(runSync(CameraPermissionHelper::requestCameraPermission()));
}

TEST_F(CameraPermissionHelperTest, HarmonyOsAsksTheHost)
{
    PlatformUtils::setOperatingSystemOverride(u"ohos"_s);
    // Not implemented counts as false.
    EXPECT_FALSE(runSync(CameraPermissionHelper::hasCameraPermission()));

    m_host.answer(u"checkCameraPermission"_s, true);
    m_host.answer(u"requestCameraPermission"_s, QVariant());
    EXPECT_TRUE(runSync(CameraPermissionHelper::hasCameraPermission()));
    EXPECT_FALSE(runSync(CameraPermissionHelper::requestCameraPermission())); // null reply

    // Replaces the true answer set above for the same method, so a host error has to turn into
    // false.
    m_host.fail(u"checkCameraPermission"_s, u"E1"_s, u"broken"_s);
    EXPECT_FALSE(runSync(CameraPermissionHelper::hasCameraPermission()));
}

TEST_F(CameraPermissionHelperTest, HarmonyOsScannerReturnsTextOrRethrows)
{
    PlatformUtils::setOperatingSystemOverride(u"ohos"_s);
    m_host.answer(u"scanBarcode"_s, u"otpauth://totp/x?secret=AB"_s);
    EXPECT_EQ(runSync(CameraPermissionHelper::scanBarcodeOnOhos()), u"otpauth://totp/x?secret=AB"_s);

    m_host.answer(u"scanBarcode"_s, QVariant());
    EXPECT_EQ(runSync(CameraPermissionHelper::scanBarcodeOnOhos()), std::nullopt);

    m_host.fail(u"scanBarcode"_s, u"CANCELLED"_s, u"camera busy"_s);
    try {
        runSync(CameraPermissionHelper::scanBarcodeOnOhos());
        // Reached only when nothing was thrown; a null result is reserved for an empty reply, and
        // errors must come out as exceptions.
        ADD_FAILURE() << "the scanner error was swallowed";
    } catch (const CameraScanException &error) {
        EXPECT_EQ(error.code(), u"CANCELLED"_s);
        EXPECT_EQ(error.message(), u"camera busy"_s);
    }
}

} // namespace
