/*
 * Turns an ApiFailure into the exception that ApiClient throws, and reads the fault back out of a
 * caught error. The plain exception from apiExceptionFor is wrapped together with the fault picked
 * from the failure's kind, status and engine message.
 */
#include "core/api/api_transport_fault.h"

namespace {

ApiTransportFault transportFaultFor(const ApiFailure &failure)
{
    switch (failure.kind) {
    case ApiFailureKind::ConnectionTimeout:
    case ApiFailureKind::SendTimeout:
    case ApiFailureKind::ReceiveTimeout:
        return ApiTransportFault::timedOut;
    case ApiFailureKind::BadCertificate:
        return ApiTransportFault::badCertificate;
    case ApiFailureKind::BadResponse:
        // A status outside 200 to 299 blames the service: 503 gives serverError. With 200, or no
        // status, the reply itself was unusable.
        return failure.statusCode && (*failure.statusCode < 200 || *failure.statusCode > 299)
                   ? ApiTransportFault::serverError
                   : ApiTransportFault::badReply;
    case ApiFailureKind::ConnectionError:
        return failure.engineMessage == QLatin1String(kNeverConnectedMessage) ? ApiTransportFault::refused
                                                                              : ApiTransportFault::cut;
    case ApiFailureKind::Cancelled:
    case ApiFailureKind::Other:
        break;
    }
    return ApiTransportFault::unknown;
}

} // namespace

ApiTransportException transportExceptionFor(const ApiFailure &failure)
{
    return ApiTransportException(apiExceptionFor(failure), transportFaultFor(failure));
}

ApiTransportFault transportFaultOf(const std::exception &error)
{
    // The pointer form of the cast yields null instead of throwing.
    if (const auto *transport = dynamic_cast<const ApiTransportException *>(&error)) return transport->fault();
    return ApiTransportFault::unknown;
}
