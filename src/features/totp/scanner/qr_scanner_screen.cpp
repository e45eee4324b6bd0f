/*
 * Shows a full-window scanner that ends with one text, either from a live camera or from a picked
 * image file. A permission check chooses between the camera page and a page asking for access; the
 * camera starts only after a grant, and later follows the application's lifecycle. Both sources
 * mark the result as returned and finish through closeWith(), which lets only the first call close
 * the page. Permission checks and file picks are coroutines that can outlive the page, so they
 * test a guarded pointer after each wait before touching it again.
 */
#include "features/totp/scanner/qr_scanner_screen.h"

#include "core/localization/app_localizations.h"
#include "core/services/app/camera_permission_helper.h"
#include "core/services/security/app_lifecycle.h"
#include "core/utils/detached_task.h"
#include "core/utils/responsive_layout.h"
#include "features/totp/add/add_icons.h"
#include "features/totp/scanner/camera_qr_scanner.h"
#include "features/totp/scanner/image_file_picker.h"
#include "features/totp/scanner/qr_image_decoder.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// The style sheets below repeat this colour as #EE6C38 and rgba(238,108,56,...), so a change here
// has to be made there too.
const QColor kScannerAccent(0xEE, 0x6C, 0x38);
const QColor kScannerAmber(0xF5, 0x9E, 0x0B);

QPushButton *iconButton(const QString &objectName, AddIcon icon, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setIcon(AddIcons::icon(icon, Qt::white, 22));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    // A radius of 20 is half the fixed size of 40, which makes the hover and focus background a
    // circle.
    button->setStyleSheet(u"QPushButton { background: transparent; border: none; border-radius: 20px; }"
                          "QPushButton:hover, QPushButton:focus { background: rgba(255,255,255,0.14); }"_s);
    return button;
}

// A turning arc in the accent colour while the permission is checked.
class Spinner : public QWidget
{
public:
    explicit Spinner(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(36, 36);
        auto *timer = new QTimer(this);
        timer->setInterval(40);
        connect(timer, &QTimer::timeout, this, [this] {
            // Twelve degrees every 40 ms is 30 steps for a full turn, or about 1.2 seconds.
            m_angle = (m_angle + 12) % 360;
            update();
        });
        timer->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kScannerAccent, 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start
        // turns the arc clockwise; its length of 270 degrees leaves a quarter open. The inset of 4
        // keeps the round pen inside the widget.
        p.drawArc(rect().adjusted(4, 4, -4, -4), -m_angle * 16, 270 * 16);
    }

private:
    int m_angle = 0;
};

} // namespace

// The camera image, cropped to cover, with the scan frame and hints over it;
// or, when the camera did not start, the failure text with a retry button.
class ScannerCameraView : public QWidget
{
public:
    ScannerCameraView(CameraQrScanner &scanner, std::function<void()> onRetry, std::function<void()> onGallery,
                      QWidget *parent)
        : QWidget(parent), m_scanner(scanner)
    {
        setObjectName(u"scanner_camera_view"_s);
        m_hint = new QLabel(this);
        m_hint->setObjectName(u"scanner_align_hint"_s);
        m_hint->setStyleSheet(u"color: white; background: rgba(0,0,0,0.55); border-radius: 12px; padding: 8px 12px;"_s);
        m_hint->setAlignment(Qt::AlignCenter);
        m_supports = new QLabel(this);
        m_supports->setObjectName(u"scanner_supports_hint"_s);
        m_supports->setStyleSheet(u"color: rgba(255,255,255,0.6); background: transparent;"_s);
        m_supports->setAlignment(Qt::AlignCenter);
        m_supports->setWordWrap(true);
        m_sideGallery = iconButton(u"btn_scanner_gallery_side"_s, AddIcon::image, this);
        m_sideGallery->setStyleSheet(u"QPushButton { background: rgba(0,0,0,0.55); border: none; border-radius: 20px; }"
                                     "QPushButton:hover, QPushButton:focus { background: rgba(255,255,255,0.2); }"_s);
        connect(m_sideGallery, &QPushButton::clicked, this, [onGallery] { onGallery(); });

        m_failure = new QWidget(this);
        m_failure->setObjectName(u"scanner_camera_failure"_s);
        auto *failureLayout = new QVBoxLayout(m_failure);
        failureLayout->setAlignment(Qt::AlignCenter);
        failureLayout->setSpacing(12);
        m_failureIcon = new QLabel(m_failure);
        m_failureIcon->setPixmap(AddIcons::icon(AddIcon::warning, kScannerAmber, 48).pixmap(48, 48));
        m_failureIcon->setAlignment(Qt::AlignCenter);
        m_failureText = new QLabel(m_failure);
        m_failureText->setObjectName(u"scanner_camera_failure_text"_s);
        m_failureText->setStyleSheet(u"color: white;"_s);
        m_failureText->setAlignment(Qt::AlignCenter);
        m_failureText->setWordWrap(true);
        m_retry = new QPushButton(m_failure);
        m_retry->setObjectName(u"btn_scanner_retry"_s);
        m_retry->setCursor(Qt::PointingHandCursor);
        connect(m_retry, &QPushButton::clicked, this, [onRetry] { onRetry(); });
        failureLayout->addWidget(m_failureIcon);
        failureLayout->addWidget(m_failureText);
        failureLayout->addWidget(m_retry, 0, Qt::AlignCenter);

        // A frame only requests a repaint; paintEvent() fetches the latest image from the scanner,
        // so frames arriving faster than the view paints are skipped.
        connect(&m_scanner, &CameraQrScanner::frameChanged, this, qOverload<>(&QWidget::update));
        connect(&m_scanner, &CameraQrScanner::stateChanged, this, [this] { refresh(); });
        // Has to come last, since it writes to the labels and buttons made above and then lays
        // them out.
        retranslate();
    }

    // Ends with refresh() because the failure text is translated there and because new texts
    // change the sizes that place() measures.
    void retranslate()
    {
        const AppLocalizations t = AppLocalizations::of(this);
        m_hint->setText(t.alignQrInFrameHint());
        m_supports->setText(t.supportsStandardQr());
        m_sideGallery->setToolTip(t.chooseFromAlbum());
        m_sideGallery->setAccessibleName(t.chooseFromAlbum());
        m_retry->setText(t.retry());
        m_retry->setAccessibleName(t.retry());
        refresh();
    }

    // The scanner's error alone decides between picture and failure. CameraQrScanner::start()
    // resets it, so a new attempt brings the camera view back.
    bool showsFailure() const { return m_scanner.error() != CameraQrScanner::ErrorCode::none; }

    // The side comes from the size of the whole window, while the position centres the box in this
    // view, which is shorter by the app bar.
    QRect scanBox() const
    {
        const int side = QrScannerScreen::scanBoxSide(QSizeF(window()->size()));
        return QRect((width() - side) / 2, (height() - side) / 2, side, side);
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (showsFailure()) return;
        const QImage &frame = m_scanner.frame();
        if (!frame.isNull()) {
            // Cover: fill the view, crop what overflows.
            const QSizeF scaled = QSizeF(frame.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
            // A 640 x 480 frame in a 400 x 600 view is scaled to 800 x 600 and drawn from x =
            // -200, so 200 pixels are cut off on the left and right.
            const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                                scaled.height());
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, frame);
        }
        p.setRenderHint(QPainter::Antialiasing);
        // As a QRectF the box reports its true right and bottom edges; the corners of a QRect
        // would lie one pixel short of them.
        const QRectF box = scanBox();
        QColor border = kScannerAccent;
        border.setAlphaF(0.8);
        p.setPen(QPen(border, 2));
        p.setBrush(Qt::NoBrush);
        // Moved in by half the pen's width of 2, so that the outline stays within the box.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 16, 16);
        // The four corner marks: an L along each corner's two edges.
        p.setPen(QPen(kScannerAccent, 4, Qt::SolidLine, Qt::RoundCap));
        const qreal m = 22;
        // The signs dx and dy point from the corner into the box: the top right one uses -1 and 1
        // to draw leftwards and downwards.
        const auto corner = [&](QPointF c, qreal dx, qreal dy) {
            p.drawLine(c, c + QPointF(dx * m, 0));
            p.drawLine(c, c + QPointF(0, dy * m));
        };
        corner(box.topLeft(), 1, 1);
        corner(box.topRight(), -1, 1);
        corner(box.bottomLeft(), 1, -1);
        corner(box.bottomRight(), -1, -1);
    }

private:
    // Brings the visible parts in line with the scanner's state. The hints and the failure panel
    // exclude each other, and place() runs afterwards because the texts may have changed.
    void refresh()
    {
        const bool failed = showsFailure();
        m_failure->setVisible(failed);
        m_hint->setVisible(!failed);
        m_supports->setVisible(!failed);
        m_sideGallery->setVisible(!failed && ResponsiveLayout::isLandscape(QSizeF(window()->size())));
        if (failed) {
            m_failureText->setText(
                AppLocalizations::of(this).cameraStartFailed(CameraQrScanner::errorCodeName(m_scanner.error())));
        }
        place();
        update();
    }

    // Positions the children by hand, since they float over the painted picture instead of sharing
    // it in a layout. It runs on each resize and after each refresh().
    void place()
    {
        m_failure->setGeometry(rect().adjusted(24, 0, -24, 0));
        const bool landscape = ResponsiveLayout::isLandscape(QSizeF(window()->size()));
        // Decided here as well as in refresh(), because a resize can change the orientation
        // without any change in the scanner's state.
        m_sideGallery->setVisible(!showsFailure() && landscape);
        const QRect box = scanBox();
        if (landscape) {
            m_hint->setWordWrap(false);
            QString oneLine = m_hint->text();
            oneLine.replace(u'\n', u' ');
            // Leaves 20 pixels on the left and 88 on the right, where the side button takes 40
            // plus its margin of 16. A view 800 wide gives a room of 692.
            const int room = std::max(0, width() - 20 - 88);
            // The further 24 pixels are the label's own padding of 12 on either side; without them
            // the elided text would still not fit.
            m_hint->setText(m_hint->fontMetrics().elidedText(oneLine, Qt::ElideRight, std::max(0, room - 24)));
            const int hintWidth = std::min(room, m_hint->sizeHint().width());
            m_hint->setGeometry(20, 8, hintWidth, m_hint->sizeHint().height());
            const int supportsHeight = m_supports->heightForWidth(width() - 48);
            m_supports->setGeometry(24, height() - 12 - supportsHeight, width() - 48, supportsHeight);
            m_sideGallery->move(width() - 16 - m_sideGallery->width(), (height() - m_sideGallery->height()) / 2);
        } else {
            // The landscape branch may have joined and shortened the text, so the full one is set
            // again before its height is measured.
            m_hint->setText(AppLocalizations::of(this).alignQrInFrameHint());
            m_hint->setWordWrap(true);
            // Keeps 16 pixels free on either side and stops at 420, so that lines stay short in a
            // wide view.
            const int hintWidth = std::min(width() - 32, 420);
            const int hintHeight = m_hint->heightForWidth(hintWidth);
            // Centres the hint in the space above the scan box, but at least 12 pixels down: with
            // the box at 200 and a height of 60 it sits at 70, with the box at 60 it sits at 12.
            m_hint->setGeometry((width() - hintWidth) / 2, std::max(12, (box.top() - hintHeight) / 2), hintWidth,
                                hintHeight);
            const int supportsHeight = m_supports->heightForWidth(width() - 48);
            m_supports->setGeometry(24, height() - 40 - supportsHeight, width() - 48, supportsHeight);
        }
    }

    // Borrowed from the screen, which owns the scanner; the view reads its error and frame when
    // needed and keeps no copies.
    CameraQrScanner &m_scanner;
    QLabel *m_hint = nullptr;
    QLabel *m_supports = nullptr;
    QPushButton *m_sideGallery = nullptr;
    QWidget *m_failure = nullptr;
    QLabel *m_failureIcon = nullptr;
    QLabel *m_failureText = nullptr;
    QPushButton *m_retry = nullptr;
};

// Builds all three pages up front and then starts the permission check, so switching pages later
// only changes the stack's current widget.
QrScannerScreen::QrScannerScreen(Dependencies dependencies, QWidget *parent)
    : FullWindowPage(parent), m_dependencies(std::move(dependencies))
{
    setObjectName(u"qr_scanner_screen"_s);
    // A plain QWidget subclass paints its style sheet background only with this attribute, and the
    // overlay is told not to paint a surface behind the page.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"#qr_scanner_screen { background: black; }"_s);
    // Made before the camera view, which takes a reference to it and reads its state while being
    // constructed.
    m_scanner = new CameraQrScanner(this);
    connect(m_scanner, &CameraQrScanner::detected, this, &QrScannerScreen::onDetected);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(u"scanner_app_bar"_s);
    bar->setFixedHeight(56);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 0, 8, 0);
    m_backButton = iconButton(u"btn_scanner_back"_s, AddIcon::back, bar);
    connect(m_backButton, &QPushButton::clicked, this, [this] { closeWith(std::nullopt); });
    m_title = new QLabel(bar);
    m_title->setObjectName(u"scanner_title"_s);
    m_title->setStyleSheet(u"color: white; font-size: 18px; font-weight: 600;"_s);
    m_galleryButton = iconButton(u"btn_scanner_gallery"_s, AddIcon::image, bar);
    // The pick is a coroutine that waits for the dialog and the decoding, so it is started
    // detached and the click handler returns at once.
    connect(m_galleryButton, &QPushButton::clicked, this,
            [this] { startDetached(pickImageFromGallery(), "scanner image pick"); });
    // No torch button: the desktop has none to switch.
    barLayout->addWidget(m_backButton);
    barLayout->addSpacing(8);
    barLayout->addWidget(m_title, 1);
    barLayout->addWidget(m_galleryButton);
    layout->addWidget(bar);

    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);

    m_checkingPage = new QWidget(m_stack);
    auto *checkingLayout = new QVBoxLayout(m_checkingPage);
    checkingLayout->setAlignment(Qt::AlignCenter);
    checkingLayout->addWidget(new Spinner(m_checkingPage), 0, Qt::AlignCenter);
    m_stack->addWidget(m_checkingPage);

    // Retry runs the whole start-up again, including the permission check, instead of only
    // restarting the camera.
    m_cameraView = new ScannerCameraView(
        *m_scanner, [this] { initScanner(); }, [this] { startDetached(pickImageFromGallery(), "scanner image pick"); },
        m_stack);
    m_stack->addWidget(m_cameraView);

    m_noPermissionPage = new QWidget(m_stack);
    m_noPermissionPage->setObjectName(u"scanner_no_permission"_s);
    auto *permissionLayout = new QVBoxLayout(m_noPermissionPage);
    permissionLayout->setAlignment(Qt::AlignCenter);
    permissionLayout->setContentsMargins(32, 24, 32, 24);
    permissionLayout->setSpacing(14);
    auto *cameraIcon = new QLabel(m_noPermissionPage);
    cameraIcon->setFixedSize(88, 88);
    cameraIcon->setAlignment(Qt::AlignCenter);
    cameraIcon->setStyleSheet(u"background: rgba(238,108,56,0.18); border-radius: 44px;"_s);
    cameraIcon->setPixmap(AddIcons::icon(AddIcon::camera, kScannerAccent, 44).pixmap(44, 44));
    m_permissionTitle = new QLabel(m_noPermissionPage);
    m_permissionTitle->setStyleSheet(u"color: white; font-size: 18px; font-weight: 700;"_s);
    m_permissionTitle->setAlignment(Qt::AlignCenter);
    m_permissionTitle->setWordWrap(true);
    m_permissionText = new QLabel(m_noPermissionPage);
    m_permissionText->setStyleSheet(u"color: rgba(255,255,255,0.7);"_s);
    m_permissionText->setAlignment(Qt::AlignCenter);
    m_permissionText->setWordWrap(true);
    m_permissionText->setMaximumWidth(420);
    m_grantButton = new QPushButton(m_noPermissionPage);
    m_grantButton->setObjectName(u"btn_scanner_grant_permission"_s);
    m_grantButton->setStyleSheet(u"QPushButton { background: #EE6C38; color: white; border: none; border-radius: 12px;"
                                 " padding: 10px 20px; font-weight: 600; }"_s);
    connect(m_grantButton, &QPushButton::clicked, this,
            [this] { startDetached(requestPermission(), "scanner permission request"); });
    m_pickButton = new QPushButton(m_noPermissionPage);
    m_pickButton->setObjectName(u"btn_scanner_pick_image"_s);
    m_pickButton->setStyleSheet(u"QPushButton { background: transparent; color: white; border: 1px solid"
                                " rgba(255,255,255,0.5); border-radius: 12px; padding: 10px 20px; }"_s);
    connect(m_pickButton, &QPushButton::clicked, this,
            [this] { startDetached(pickImageFromGallery(), "scanner image pick"); });
    m_returnButton = new QPushButton(m_noPermissionPage);
    m_returnButton->setObjectName(u"btn_scanner_return_home"_s);
    m_returnButton->setFlat(true);
    m_returnButton->setStyleSheet(u"QPushButton { background: transparent; color: #EE6C38; border: none;"
                                  " padding: 8px; }"_s);
    connect(m_returnButton, &QPushButton::clicked, this, [this] { closeWith(std::nullopt); });
    for (QPushButton *button : {m_grantButton, m_pickButton, m_returnButton})
        button->setCursor(Qt::PointingHandCursor);
    permissionLayout->addWidget(cameraIcon, 0, Qt::AlignCenter);
    permissionLayout->addWidget(m_permissionTitle);
    permissionLayout->addWidget(m_permissionText, 0, Qt::AlignCenter);
    permissionLayout->addSpacing(8);
    permissionLayout->addWidget(m_grantButton, 0, Qt::AlignCenter);
    permissionLayout->addWidget(m_pickButton, 0, Qt::AlignCenter);
    permissionLayout->addWidget(m_returnButton, 0, Qt::AlignCenter);
    m_stack->addWidget(m_noPermissionPage);

    // A lifecycle passed in by the caller takes precedence over the application's own instance.
    AppLifecycle *lifecycle = m_dependencies.lifecycle ? m_dependencies.lifecycle : &AppLifecycle::instance();
    connect(lifecycle, &AppLifecycle::stateChanged, this, &QrScannerScreen::onLifecycle);

    setTabOrder(m_backButton, m_galleryButton);
    // Needs every widget above to exist, as it sets the texts of all three areas without null
    // checks.
    retranslate();
    setBody(Body::checking);
    // Comes last because a QCoro task runs at once up to its first suspension, so part of the
    // start-up happens while this constructor is still active.
    initScanner();
}

QrScannerScreen::~QrScannerScreen()
{
    // Set before the camera stops, so that a lifecycle change or a coroutine reaching this object
    // from here on returns early.
    m_isDisposed = true;
    // Covers pages that go away without closeWith(). It also runs while the camera view still
    // exists, which listens to the state change this may emit.
    m_scanner->stop();
}

QCoro::Task<std::optional<QString>> QrScannerScreen::show(QWidget *context, Dependencies dependencies)
{
    // Built inside the caller's tree so that it starts in the window's language.
    auto *screen = new QrScannerScreen(std::move(dependencies), context);
    std::optional<QVariant> result = co_await FullWindowPage::show(context, screen);
    // No value means the page was dismissed, which the caller sees as no text.
    if (!result || !result->canConvert<QString>()) co_return std::nullopt;
    QString text = result->toString();
    co_return text;
}

// Takes 60 or 72 percent of the shorter side, held between 180 and 320. A portrait window of 360 x
// 640 gives 259, a landscape one of 1000 x 700 would give 420 and gets 320.
int QrScannerScreen::scanBoxSide(QSizeF size)
{
    const double factor = ResponsiveLayout::isLandscape(size) ? 0.6 : 0.72;
    const double side = std::min(size.width(), size.height()) * factor;
    return int(std::clamp(side, 180.0, 320.0));
}

void QrScannerScreen::changeEvent(QEvent *event)
{
    // Qt sends this event when a translator is installed or removed, so an open page changes its
    // language in place.
    if (event->type() == QEvent::LanguageChange) retranslate();
    FullWindowPage::changeEvent(event);
}

void QrScannerScreen::retranslate()
{
    const AppLocalizations t = AppLocalizations::of(this);
    m_title->setText(t.scanQrCode());
    m_backButton->setToolTip(t.back());
    m_backButton->setAccessibleName(t.back());
    m_galleryButton->setToolTip(t.chooseFromAlbum());
    m_galleryButton->setAccessibleName(t.chooseFromAlbum());
    m_permissionTitle->setText(t.permissionNeededToScan());
    m_permissionText->setText(t.cameraUsageDesc());
    m_grantButton->setText(t.grantCameraPermission());
    m_grantButton->setAccessibleName(t.grantCameraPermission());
    m_pickButton->setText(t.pickQrFromAlbum());
    m_pickButton->setAccessibleName(t.pickQrFromAlbum());
    m_returnButton->setText(t.returnHomeManualInput());
    m_returnButton->setAccessibleName(t.returnHomeManualInput());
    m_cameraView->retranslate();
}

void QrScannerScreen::setBody(Body body)
{
    m_body = body;
    switch (body) {
    case Body::checking:
        m_stack->setCurrentWidget(m_checkingPage);
        break;
    case Body::camera:
        m_stack->setCurrentWidget(m_cameraView);
        break;
    case Body::noPermission:
        m_stack->setCurrentWidget(m_noPermissionPage);
        break;
    }
}

void QrScannerScreen::initScanner()
{
    startDetached(runInitScanner(), "scanner start-up");
}

// Checks the permission and picks the page that fits. It serves both the first start and the retry
// button, so it begins by showing the spinner again.
QCoro::Task<> QrScannerScreen::runInitScanner()
{
    if (m_isDisposed) co_return;
    QPointer<QrScannerScreen> self(this);
    setBody(Body::checking);
    const bool granted = co_await CameraPermissionHelper::hasCameraPermission();
    // The page can be deleted during the wait. The guarded pointer is tested first, because
    // reading m_isDisposed from a deleted page would already be an error.
    if (!self || m_isDisposed) co_return;
    // Stored before startScanner(), which refuses to run without it; onLifecycle() relies on it
    // too.
    m_hasCameraPermission = granted;
    if (granted) {
        setBody(Body::camera);
        startScanner();
    } else {
        setBody(Body::noPermission);
    }
}

QCoro::Task<> QrScannerScreen::requestPermission()
{
    if (m_isDisposed) co_return;
    QPointer<QrScannerScreen> self(this);
    // A Linux desktop is neither iOS nor macOS: the rationale comes first.
    if (m_dependencies.confirmRationale) {
        // Declining the explanation ends the request without a message and leaves the page as it
        // was.
        const bool confirmed = co_await m_dependencies.confirmRationale(this);
        if (!self || m_isDisposed || !confirmed) co_return;
    }
    const bool granted = co_await CameraPermissionHelper::requestCameraPermission();
    if (!self || m_isDisposed) co_return;
    if (granted) {
        m_hasCameraPermission = true;
        setBody(Body::camera);
        startScanner();
    } else {
        // The no-permission page stays in place, so the user can ask again, pick an image or go
        // back.
        AppToast::showWarning(this, AppLocalizations::of(this).cameraPermissionDenied());
    }
}

// The common way to the camera after a grant, a retry or a resume. It does nothing when the camera
// is already on or starting, so repeated resumes are harmless.
void QrScannerScreen::startScanner()
{
    if (m_isDisposed || !m_hasCameraPermission) return;
    if (m_scanner->isRunning() || m_scanner->isStarting()) return;
    m_scanner->start();
}

void QrScannerScreen::stopScanner()
{
    if (m_isDisposed) return;
    m_scanner->stop();
}

void QrScannerScreen::onLifecycle(AppLifecycleState state)
{
    if (!m_hasCameraPermission || m_isDisposed) return;
    // Every state other than resumed releases the camera. A resume also tries again after a camera
    // failure, since an earlier error does not block a start.
    if (state == AppLifecycleState::resumed)
        startScanner();
    else
        stopScanner();
}

void QrScannerScreen::onDetected(const QString &text)
{
    // The scanner signals each hit, and a file pick may have finished first; only the first result
    // counts.
    if (m_hasReturnedResult || text.isEmpty()) return;
    m_hasReturnedResult = true;
    closeWith(text);
}

// Lets the user pick an image and searches it on a worker. The camera is not stopped meanwhile, so
// it can deliver a result first.
QCoro::Task<> QrScannerScreen::pickImageFromGallery()
{
    if (m_hasReturnedResult) co_return;
    QPointer<QrScannerScreen> self(this);
    try {
        // A picker supplied with the dependencies replaces the file dialog.
        auto pick = m_dependencies.pickImage ? m_dependencies.pickImage : ImageFilePicker::pick;
        const std::optional<QString> path = co_await pick(this);
        if (!self || m_isDisposed || !path || path->isEmpty()) co_return;
        const QrFileDecodeResult result = co_await QrImageDecoder::decodeFileOnWorker(*path);
        if (!self || m_isDisposed) co_return;
        // Asked again after the waits, because the camera may have found a code while the dialog
        // was open or the file was being read.
        if (m_hasReturnedResult) co_return;
        if (result.status == QrFileDecodeResult::Status::found && !result.text.isEmpty()) {
            m_hasReturnedResult = true;
            // With several codes in the picture this text holds all of them, joined by line
            // breaks.
            closeWith(result.text);
            co_return;
        }
        // Reached both for a picture without a code and for a file that could not be read; the
        // message is the same.
        AppToast::showWarning(this, AppLocalizations::of(this).noQrCodeFoundInImage());
    } catch (const std::exception &error) {
        // The exception may arrive after the page is gone, and then there is nothing to show the
        // message on.
        if (self)
            AppToast::showError(this,
                                AppLocalizations::of(this).imageRecognitionError(QString::fromUtf8(error.what())));
    }
}

// The single exit for the page's buttons and both result sources. A further call returns at once,
// so finished is emitted no more than once.
void QrScannerScreen::closeWith(std::optional<QString> text)
{
    if (m_closed) return;
    m_closed = true;
    // The camera is released before listeners hear of the result and before the overlay starts to
    // close.
    m_scanner->stop();
    emit finished(text);
    // An absent text closes without a value rather than with an empty string, so show() can tell a
    // dismissal from a result.
    if (text)
        Overlay::close(this, QVariant(*text));
    else
        Overlay::close(this, std::nullopt);
}
