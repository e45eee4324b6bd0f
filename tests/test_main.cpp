#include <gtest/gtest.h>

#include <QThreadPool>

#ifdef QZ_TEST_WITH_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("orvane-totp-tests"));
    const int status = RUN_ALL_TESTS();
    // Work a test left on a worker (a row commit, a seal) ends while the
    // application and the singletons it uses still exist.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
