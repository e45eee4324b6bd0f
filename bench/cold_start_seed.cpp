// Fills the app's store for the cold-start measurement (bench/cold_start.sh):
// the agreement accepted, offline mode entered and N records sealed with this
// installation's own device key, as the app would have stored them. Runs
// against the XDG folders of its environment; the script points them at a
// temporary folder.

#include "bench_records.h"

#include "core/api/api_client.h"
#include "core/services/security/privacy_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "device_channel_handler.h"
#include "features/session/session_controller.h"

#include <QApplication>

#include <QCoroTask>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvane-totp"));
    QApplication::setOrganizationName(QStringLiteral("orvane"));
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;

    // The host side of the device channel wraps the device key, as in the app.
    DeviceChannelHandler::createDefault(&app);
    QCoro::waitFor(AppStorage::initialize());
    if (!AppStorage::opening().ok) {
        std::fprintf(stderr, "store cannot be opened\n");
        return 1;
    }
    QCoro::waitFor(PrivacyService::acceptPrivacyAgreement());
    auto api = QCoro::waitFor(ApiClient::create());
    auto controller = QCoro::waitFor(SessionController::create(std::move(api)));
    controller->enterOfflineMode();
    QList<TotpRecord> records;
    for (int i = 1; i <= count; ++i)
        records.append(makeBenchRecord(i));
    QCoro::waitFor(controller->syncCoordinator().replaceAllPlaintextInStore(records, false, true));
    std::printf("stored %lld records\n", static_cast<long long>(controller->records().size()));
    controller.reset();
    AppStorage::resetForTesting();
    return 0;
}
