#pragma once

#include "core/services/crash/sentry_envelope.h"

#include <QCoroTask>
#include <QString>

// Where the crash client hands finished envelopes.
class SentryTransport
{
public:
    virtual ~SentryTransport() = default;

    // The envelope's event id when it was accepted, `kSentryEmptyEventId` on
    // any failure. Never throws; several sends may be in flight.
    virtual QCoro::Task<QString> send(SentryEnvelope envelope) = 0;
};
