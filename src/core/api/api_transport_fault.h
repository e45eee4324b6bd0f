#pragma once

#include "core/api/api_failure.h"

#include <exception>

// What went wrong on the way, finer than ApiFailureKind, for a caller that
// tells the user what failed: no connection at all, a connection cut before
// the whole reply, no answer in time, a certificate refused, a reply that
// could not be used, or an error status.
enum class ApiTransportFault { unknown, refused, cut, timedOut, badCertificate, badReply, serverError };

// The ApiException that ApiClient throws: it also says what went wrong on the
// way (callers catch ApiException and look for this one).
class ApiTransportException : public ApiException
{
public:
    ApiTransportException(QString message, std::optional<int> statusCode, ApiTransportFault fault)
        : ApiException(std::move(message), statusCode), m_fault(fault)
    {}
    // `plain` with what went wrong on the way; its message keeps both
    // languages where it has them.
    ApiTransportException(ApiException plain, ApiTransportFault fault) : ApiException(std::move(plain)), m_fault(fault)
    {}
    ApiTransportFault fault() const noexcept { return m_fault; }

private:
    ApiTransportFault m_fault;
};

// The engine message ApiClient gives a failure that never reached the
// service (refused, no such host): a connection error of another kind broke
// off on the way.
inline constexpr char kNeverConnectedMessage[] = "no connection was made";

// apiExceptionFor(failure) carrying what went wrong.
ApiTransportException transportExceptionFor(const ApiFailure &failure);

// What went wrong, from an error ApiClient threw (unknown for any other).
ApiTransportFault transportFaultOf(const std::exception &error);
