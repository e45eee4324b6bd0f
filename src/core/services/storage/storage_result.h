#pragma once

#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>

// A store that could not be read or written. The message names the operation,
// the key and the store's reason for the debug log; it never holds a value.
class StorageError : public std::runtime_error
{
public:
    explicit StorageError(const QString &message) : std::runtime_error(message.toStdString()) {}
    explicit StorageError(const std::string &message) : std::runtime_error(message) {}

    QString message() const { return QString::fromLocal8Bit(what()); }
};

// The outcome of a write: done (durable, for the stores that persist) or failed
// with a reason for the debug log. Converts to true when done.
class StorageStatus
{
public:
    StorageStatus() = default;
    static StorageStatus failure(QString reason)
    {
        StorageStatus status;
        status.m_failed = true;
        status.m_error = reason.isEmpty() ? QStringLiteral("write failed") : std::move(reason);
        return status;
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString &error() const { return m_error; }
    // Throws StorageError when the write failed.
    void throwIfFailed() const
    {
        if (m_failed) throw StorageError(m_error);
    }

private:
    bool m_failed = false;
    QString m_error;
};

// The outcome of a read: a value, absent (nothing stored, or a value of another
// type), or an error (the store could not be read, so whether a value exists
// is unknown). Callers that create or replace data when nothing is stored must
// tell absent from error: replacing on an error would destroy what could not
// be read.
template <typename T> class StorageRead
{
public:
    static StorageRead of(T value)
    {
        StorageRead read;
        read.m_value = std::move(value);
        return read;
    }
    static StorageRead absent() { return {}; }
    static StorageRead fromOptional(std::optional<T> value)
    {
        StorageRead read;
        read.m_value = std::move(value);
        return read;
    }
    static StorageRead failure(QString reason)
    {
        StorageRead read;
        read.m_failed = true;
        read.m_error = reason.isEmpty() ? QStringLiteral("read failed") : std::move(reason);
        return read;
    }

    bool hasValue() const { return m_value.has_value(); }
    bool isAbsent() const { return !m_failed && !m_value; }
    bool failed() const { return m_failed; }
    const QString &error() const { return m_error; }

    const T &operator*() const { return *m_value; }
    const T *operator->() const { return &*m_value; }

    // The value or none; a failed read gives none too. Only for callers to
    // whom an unreadable value and a missing one mean the same.
    const std::optional<T> &toOptional() const { return m_value; }
    // The value or none; throws StorageError when the read failed.
    const std::optional<T> &valueOrThrow() const
    {
        if (m_failed) throw StorageError(m_error);
        return m_value;
    }

    template <typename U> StorageRead<U> mapped(const std::optional<U> &converted) const
    {
        if (m_failed) return StorageRead<U>::failure(m_error);
        return StorageRead<U>::fromOptional(converted);
    }

private:
    std::optional<T> m_value;
    bool m_failed = false;
    QString m_error;
};
