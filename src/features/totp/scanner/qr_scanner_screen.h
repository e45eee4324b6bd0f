#pragma once

#include "features/totp/scanner/full_window_page.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class AppLifecycle;
class CameraQrScanner;
class QLabel;
class QPushButton;
class QStackedWidget;
class ScannerCameraView;
enum class AppLifecycleState;

// What the scanner asks of its surroundings.
struct QrScannerDependencies
{
    // Lets the user pick one image file: its local path, or none when
    // cancelled. Default: a file dialog.
    std::function<QCoro::Task<std::optional<QString>>(QWidget *context)> pickImage;
    // The rationale shown before asking for the camera; true to go on.
    // Default: true (a Linux desktop has no permission prompt).
    std::function<QCoro::Task<bool>(QWidget *context)> confirmRationale;
    // Default: the process's adapter.
    AppLifecycle *lifecycle = nullptr;
};

// The full-window QR scanner: the camera image with a scan frame, or a body
// that explains a missing permission or a camera that did not start; an
// image file can be picked in every form. Closes with the raw text of the
// first code read and interprets nothing. The text is never logged.
class QrScannerScreen : public FullWindowPage
{
    Q_OBJECT
public:
    using Dependencies = QrScannerDependencies;

    enum class Body { checking, camera, noPermission };

    explicit QrScannerScreen(Dependencies dependencies = {}, QWidget *parent = nullptr);
    ~QrScannerScreen() override;

    // Opens the scanner over the window of `context`; the text of the first
    // code read, or none when the user left without one.
    static QCoro::Task<std::optional<QString>> show(QWidget *context, Dependencies dependencies = {});

    // The side of the scan frame in a window of `size`: the shorter side
    // times 0.6 (landscape) or 0.72, clamped to 180..320.
    static int scanBoxSide(QSizeF size);

    Body body() const { return m_body; }
    CameraQrScanner &scanner() const { return *m_scanner; }
    bool hasReturnedResult() const { return m_hasReturnedResult; }

signals:
    // The screen closed: with the text read, or none.
    void finished(const std::optional<QString> &text);

protected:
    void changeEvent(QEvent *event) override;

private:
    void initScanner();
    QCoro::Task<> runInitScanner();
    QCoro::Task<> requestPermission();
    void startScanner();
    void stopScanner();
    QCoro::Task<> pickImageFromGallery();
    void onLifecycle(AppLifecycleState state);
    void onDetected(const QString &text);
    void closeWith(std::optional<QString> text);
    void setBody(Body body);
    void retranslate();

    Dependencies m_dependencies;
    CameraQrScanner *m_scanner = nullptr;
    QStackedWidget *m_stack = nullptr;
    ScannerCameraView *m_cameraView = nullptr;
    QWidget *m_checkingPage = nullptr;
    QWidget *m_noPermissionPage = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_backButton = nullptr;
    QPushButton *m_galleryButton = nullptr;
    QLabel *m_permissionTitle = nullptr;
    QLabel *m_permissionText = nullptr;
    QPushButton *m_grantButton = nullptr;
    QPushButton *m_pickButton = nullptr;
    QPushButton *m_returnButton = nullptr;
    Body m_body = Body::checking;
    bool m_hasCameraPermission = false;
    bool m_hasReturnedResult = false;
    bool m_isDisposed = false;
    bool m_closed = false;
};
