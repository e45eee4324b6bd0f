/*
 * Drives the scanner screen, and the camera scanner beneath it, on a machine without a camera.
 * Opening the screen gives a task; a test waits for the screen to appear, clicks its buttons or
 * emits the scanner's signal, and then takes the task's result, which is the text read or nullopt
 * after going back. The camera library's search directories and the permission facility are set
 * through static calls and outlast a single test, so the fixture sets the first before each test
 * and resets the second after it.
 */
#include "add_account_test_support.h"

#include "core/localization/app_localizations.h"
#include "core/services/app/camera_permission_helper.h"
#include "core/utils/detached_task.h"
#include "features/totp/scanner/camera_device_loader.h"
#include "features/totp/scanner/camera_qr_scanner.h"
#include "features/totp/scanner/qr_code_renderer.h"
#include "features/totp/scanner/qr_scanner_screen.h"

#include "support/async.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace {

// Expected texts come from the app's own strings in US English, so the checks hold only while the
// window shows that language.
const AppLocalizations kEnScanner(QLocale(QLocale::English, QLocale::UnitedStates));

// The camera library as the build leaves it; the program finds it beside itself.
void useBuiltCameraLibrary()
{
    CameraDeviceLoader::setSearchDirectories({QStringLiteral(QZ_CAMERA_LIBRARY_DIR)});
}

class QrScannerScreenTest : public AddAccountWindowTest
{
protected:
    void SetUp() override
    {
        AddAccountWindowTest::SetUp();
        useBuiltCameraLibrary();
    }

    void TearDown() override
    {
        // An empty facility replaces whatever the test installed, or a refusal set up in one test
        // would carry over to the next.
        CameraPermissionHelper::setScannerFacility({});
        AddAccountWindowTest::TearDown();
    }

    // Opens the scanner over the window; the task completes when it closes.
    QCoro::Task<std::optional<QString>> open(QrScannerScreen::Dependencies dependencies = {})
    {
        return QrScannerScreen::show(window.get(), std::move(dependencies));
    }

    // Null while no scanner is open. The lookup is done anew on each call, so no pointer to a
    // closed screen is kept.
    QrScannerScreen *screen() const { return window->findChild<QrScannerScreen *>(); }

    static QrScannerScreen::Dependencies picking(QString path)
    {
        QrScannerScreen::Dependencies dependencies;
        // Stands for the file dialog and answers at once. A coroutine lambda reads its captures
        // from the lambda object, so that object has to live until the co_return.
        dependencies.pickImage = [path](QWidget *) -> QCoro::Task<std::optional<QString>> { co_return path; };
        return dependencies;
    }
};

} // namespace

// The expected sides stay between 180 and 320. Either dimension can be the limit: 1000 x 400 gives
// 240 because of its height, 440 x 700 gives 316 because of its width. 960 x 680 reaches the upper
// bound, and 200 x 300 the lower one.
TEST(QrScannerScreenLayout, ScanFrameFollowsTheWindowWithinItsClamp)
{
    const struct
    {
        QSizeF window;
        int side;
    } cases[] = {{{1000, 400}, 240}, {{200, 300}, 180}, {{960, 680}, 320}, {{440, 700}, 316}, {{400, 300}, 180}};
    for (const auto &c : cases)
        EXPECT_EQ(QrScannerScreen::scanBoxSide(c.window), c.side) << c.window.width();
}

TEST_F(QrScannerScreenTest, WithoutACameraShowsTheStartFailureAndStillReadsAPickedImage)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(u"code.png"_s);
    ASSERT_TRUE(QrCodeRenderer::render(u"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV"_s, 300).save(png));
    // The task is kept, not awaited yet: it ends only when the screen closes, which the click on
    // the gallery button brings about further down.
    QCoro::Task<std::optional<QString>> shown = open(picking(png));
    // screen() is tested first because the lookup gives null until the screen exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen() && screen()->body() == QrScannerScreen::Body::camera; }, 5000));
    // This machine has no camera: the camera body shows why, with a retry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen()->scanner().error() != CameraQrScanner::ErrorCode::none; }, 5000));
    auto *failure = screen()->findChild<QLabel *>(u"scanner_camera_failure_text"_s);
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->isVisible());
    // The message carries the error's name as plain text, here noCameraFound, inside the
    // translated sentence.
    EXPECT_EQ(failure->text(), kEnScanner.cameraStartFailed(u"noCameraFound"_s));
    EXPECT_TRUE(screen()->findChild<QPushButton *>(u"btn_scanner_retry"_s)->isVisible());

    QTest::mouseClick(screen()->findChild<QPushButton *>(u"btn_scanner_gallery"_s), Qt::LeftButton);
    const std::optional<QString> text = runSync(std::move(shown));
    EXPECT_EQ(text, u"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV"_s);
}

TEST_F(QrScannerScreenTest, APictureWithoutACodeWarnsAndKeepsTheScannerOpen)
{
    QTemporaryDir dir;
    const QString notImage = dir.filePath(u"holiday.png"_s);
    QFile file(notImage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4096 equal bytes are no picture at all, and the user gets the same message as for a picture
    // that holds no code.
    file.write(QByteArray(4096, 'x'));
    file.close();
    QCoro::Task<std::optional<QString>> shown = open(picking(notImage));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen() != nullptr; }, 5000));
    QTest::mouseClick(screen()->findChild<QPushButton *>(u"btn_scanner_gallery"_s), Qt::LeftButton);
    // The toast comes only after the file has been looked at, so the test waits for it and does
    // not check right after the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !currentToastText().isEmpty(); }, 5000));
    EXPECT_EQ(currentToastText(), kEnScanner.noQrCodeFoundInImage());
    EXPECT_NE(screen(), nullptr);
    EXPECT_FALSE(screen()->hasReturnedResult());
    // Going back ends the task with nullopt, which lets the caller tell a cancelled scan from a
    // text.
    QTest::mouseClick(screen()->findChild<QPushButton *>(u"btn_scanner_back"_s), Qt::LeftButton);
    EXPECT_EQ(runSync(std::move(shown)), std::nullopt);
}

TEST_F(QrScannerScreenTest, DeniedPermissionShowsItsBodyAndImagesStillWork)
{
    CameraPermissionHelper::ScannerFacility denied;
    denied.permissionState = []() -> QCoro::Task<int> { co_return 0; };
    denied.requestAccess = []() -> QCoro::Task<bool> { co_return false; };
    // Installed before the screen opens, so that it meets the refusal from its first question on.
    CameraPermissionHelper::setScannerFacility(denied);

    QTemporaryDir dir;
    const QString png = dir.filePath(u"code.png"_s);
    ASSERT_TRUE(QrCodeRenderer::render(u"otpauth://totp/y?secret=GEZDGNBVGY3TQOJQ"_s, 300).save(png));
    QCoro::Task<std::optional<QString>> shown = open(picking(png));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screen() && screen()->body() == QrScannerScreen::Body::noPermission; }, 5000));
    // Without permission the camera must not even be starting.
    EXPECT_FALSE(screen()->scanner().isStarting());
    // The button asks again through requestAccess, which answers false: a toast tells the user,
    // and the body stays as it was.
    QTest::mouseClick(screen()->findChild<QPushButton *>(u"btn_scanner_grant_permission"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !currentToastText().isEmpty(); }, 5000));
    EXPECT_EQ(currentToastText(), kEnScanner.cameraPermissionDenied());
    EXPECT_EQ(screen()->body(), QrScannerScreen::Body::noPermission);

    // This body has its own image button, with another object name than the gallery button of the
    // camera body.
    QTest::mouseClick(screen()->findChild<QPushButton *>(u"btn_scanner_pick_image"_s), Qt::LeftButton);
    EXPECT_EQ(runSync(std::move(shown)), u"otpauth://totp/y?secret=GEZDGNBVGY3TQOJQ"_s);
}

TEST_F(QrScannerScreenTest, TheFirstDetectionClosesTheScreenOnceAndEmptyOnesAreIgnored)
{
    QCoro::Task<std::optional<QString>> shown = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen() != nullptr; }, 5000));
    // The pointer is kept because screen() may find nothing once the first text has closed the
    // screen.
    QrScannerScreen *scanner = screen();
    int finishedCount = 0;
    QObject::connect(scanner, &QrScannerScreen::finished, [&] { ++finishedCount; });
    // Signals are public in Qt, so the test can emit the detection itself, without a camera or a
    // frame.
    emit scanner->scanner().detected(QString());
    EXPECT_FALSE(scanner->hasReturnedResult());
    emit scanner->scanner().detected(u"first"_s);
    // Sent before the event loop can run again, so it reaches a screen that already has its
    // result. The result must stay "first", and finished must not come twice.
    emit scanner->scanner().detected(u"second"_s);
    EXPECT_EQ(runSync(std::move(shown)), u"first"_s);
    EXPECT_EQ(finishedCount, 1);
}

TEST(CameraQrScanner, LoadsTheCameraLibraryOnFirstStartAndFailsSoftlyWithoutIt)
{
    // Without the library the scanner reports a camera error (images still
    // work) instead of crashing or claiming there is no camera.
    QTemporaryDir empty;
    CameraDeviceLoader::setSearchDirectories({empty.path()});
    // create() answers a missing library with null, and error() then holds the reason.
    EXPECT_EQ(CameraDeviceLoader::create(), nullptr);
    EXPECT_FALSE(CameraDeviceLoader::error().isEmpty());
    {
        CameraQrScanner scanner;
        scanner.start();
        // The failure is known as soon as start() returns, so there is nothing to wait for.
        EXPECT_EQ(scanner.error(), CameraQrScanner::ErrorCode::cameraError);
        EXPECT_FALSE(scanner.isStarting());
        EXPECT_FALSE(scanner.isRunning());
    }

    // A file of that name that is no library is refused the same way.
    QFile bogus(empty.filePath(u"lib"_s + QLatin1String(CameraDeviceLoader::kLibraryName) + u".so"_s));
    ASSERT_TRUE(bogus.open(QIODevice::WriteOnly));
    bogus.write("not a library");
    bogus.close();
    // The search still points at the same directory, which now holds a file of the right name with
    // the wrong content.
    EXPECT_EQ(CameraDeviceLoader::create(), nullptr);
    EXPECT_FALSE(CameraDeviceLoader::error().isEmpty());

    // The built library loads; this machine has no camera.
    useBuiltCameraLibrary();
    // Loading succeeds after two failures, so an earlier failure must not be remembered as final.
    const std::unique_ptr<CameraDevice> device = CameraDeviceLoader::create();
    ASSERT_NE(device, nullptr) << CameraDeviceLoader::error().toStdString();
    // A successful load clears the message that the failed ones left.
    EXPECT_TRUE(CameraDeviceLoader::error().isEmpty());
    EXPECT_FALSE(device->hasCamera());
    CameraQrScanner scanner;
    scanner.start();
    // noCamera differs from the cameraError above: here the library did load and found no device.
    EXPECT_EQ(scanner.error(), CameraQrScanner::ErrorCode::noCamera);
}

// The frames are handed to the scanner directly and start() is not called, so the test needs
// neither the library nor a camera.
TEST(CameraQrScanner, SearchesFramesAtMostFourTimesASecondAndReportsWhatItFinds)
{
    CameraQrScanner scanner;
    QStringList found;
    QObject::connect(&scanner, &CameraQrScanner::detected, [&](const QString &text) { found.append(text); });
    const QImage frame = QrCodeRenderer::render(u"otpauth://totp/z?secret=JBFHX9CSUMMI2IFV"_s, 320);
    // A burst of frames within one interval starts one search.
    for (int i = 0; i < 10; ++i)
        scanner.handleFrame(frame);
    // Waiting until no work is running matters as much as the first text: a second search still on
    // its way would otherwise add its result after the check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !found.isEmpty() && ownedWorkRunning(&scanner) == 0; }, 5000));
    EXPECT_EQ(found, QStringList{u"otpauth://totp/z?secret=JBFHX9CSUMMI2IFV"_s});
    EXPECT_FALSE(scanner.frame().isNull());
}
