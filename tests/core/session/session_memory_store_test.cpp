// A session over a store that was only reset (memory, no folder): what the
// screen pictures and GUI tests run on when they need no files.

#include "core/services/storage/app_storage.h"
#include "features/session/session_controller.h"
#include "support/demo_session.h"

#include <gtest/gtest.h>

namespace {

TEST(SessionOverMemoryStore, SavedRecordsAreKeptAndReadBack)
{
    AppStorage::resetForTesting();
    ASSERT_EQ(AppStorage::backendKind(), AppStorage::BackendKind::Memory);
    DemoSession::Options options;
    options.records = DemoSession::sampleRecords();
    {
        DemoSession session(options);
        QStringList issuers;
        for (const TotpRecord &record : session.controller().records())
            issuers.append(record.issuerOrName());
        QStringList expected;
        for (const TotpRecord &record : options.records)
            expected.append(record.issuerOrName());
        issuers.sort();
        expected.sort();
        EXPECT_EQ(issuers, expected);
    }
    // A second session on the same store reads the rows the first one wrote.
    DemoSession again(DemoSession::Options{});
    EXPECT_EQ(again.controller().records().size(), options.records.size());
    AppStorage::resetForTesting();
}

} // namespace
