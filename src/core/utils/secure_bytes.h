#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <openssl/crypto.h>

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace secure_bytes_detail {

// Wipes every block before giving it back, so that a growing buffer leaves no
// copy of its old contents behind in freed memory.
template <typename T> struct WipingAllocator
{
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <typename U> WipingAllocator(const WipingAllocator<U> &) noexcept {}

    T *allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T *p, std::size_t n) noexcept
    {
        OPENSSL_cleanse(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }

    template <typename U> bool operator==(const WipingAllocator<U> &) const noexcept { return true; }
};

} // namespace secure_bytes_detail

// A byte buffer for keys and plaintext that overwrites its memory with
// OPENSSL_cleanse on clear(), on resize and on destruction. Copies are deep and
// each copy wipes itself. Unlike QByteArray it is never implicitly shared, so
// wiping one buffer never leaves another live copy behind.
class SecureBytes
{
public:
    SecureBytes() = default;
    // `size` bytes, each set to `fill`.
    explicit SecureBytes(qsizetype size, char fill = 0) : m_bytes(static_cast<std::size_t>(size), fill) {}
    SecureBytes(const char *data, qsizetype size) : m_bytes(data, data + size) {}
    explicit SecureBytes(QByteArrayView bytes) : m_bytes(bytes.begin(), bytes.end()) {}

    SecureBytes(const SecureBytes &) = default;
    SecureBytes &operator=(const SecureBytes &other)
    {
        if (this != &other) {
            clear();
            m_bytes.assign(other.m_bytes.begin(), other.m_bytes.end());
        }
        return *this;
    }
    // The source is left empty.
    SecureBytes(SecureBytes &&other) noexcept : m_bytes(std::move(other.m_bytes)) { other.m_bytes.clear(); }
    SecureBytes &operator=(SecureBytes &&other) noexcept
    {
        if (this != &other) {
            clear();
            m_bytes.swap(other.m_bytes);
        }
        return *this;
    }
    ~SecureBytes() { clear(); }

    // Copies `bytes` and wipes the caller's array when no one else shares it.
    static SecureBytes takeFrom(QByteArray &&bytes)
    {
        SecureBytes result{QByteArrayView(bytes)};
        wipe(bytes);
        return result;
    }

    // Overwrites and empties a QByteArray that held a secret. When the array is
    // shared with others only this reference is emptied; theirs stay intact.
    static void wipe(QByteArray &bytes)
    {
        if (!bytes.isDetached()) {
            bytes.clear();
            return;
        }
        OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
        bytes.clear();
    }

    char *data() noexcept { return m_bytes.data(); }
    const char *data() const noexcept { return m_bytes.data(); }
    const char *constData() const noexcept { return m_bytes.data(); }
    unsigned char *bytes() noexcept { return reinterpret_cast<unsigned char *>(m_bytes.data()); }
    const unsigned char *bytes() const noexcept { return reinterpret_cast<const unsigned char *>(m_bytes.data()); }
    qsizetype size() const noexcept { return static_cast<qsizetype>(m_bytes.size()); }
    bool isEmpty() const noexcept { return m_bytes.empty(); }
    QByteArrayView view() const noexcept { return QByteArrayView(m_bytes.data(), size()); }
    // So that a buffer passes wherever an API reads bytes through QByteArrayView.
    operator QByteArrayView() const noexcept { return view(); }

    // Wipes the contents and leaves the buffer empty.
    void clear() noexcept
    {
        if (!m_bytes.empty()) OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
        m_bytes.clear();
    }

    // Shrinking wipes the cut-off tail; growing fills with zero bytes.
    void resize(qsizetype size)
    {
        const auto newSize = static_cast<std::size_t>(size);
        if (newSize < m_bytes.size()) OPENSSL_cleanse(m_bytes.data() + newSize, m_bytes.size() - newSize);
        m_bytes.resize(newSize);
    }

    SecureBytes &append(QByteArrayView bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    SecureBytes &append(char byte)
    {
        m_bytes.push_back(byte);
        return *this;
    }

    // Room for `capacity` bytes without moving (and so without leaving copies).
    void reserve(qsizetype capacity) { m_bytes.reserve(static_cast<std::size_t>(capacity)); }

    // A plain copy; the caller owns its lifetime and must wipe it if it matters.
    QByteArray toByteArray() const { return QByteArray(m_bytes.data(), size()); }

    // Constant time for equal sizes; sizes are not secret.
    friend bool operator==(const SecureBytes &a, const SecureBytes &b) noexcept
    {
        return a.m_bytes.size() == b.m_bytes.size() &&
               (a.m_bytes.empty() || CRYPTO_memcmp(a.m_bytes.data(), b.m_bytes.data(), a.m_bytes.size()) == 0);
    }

private:
    std::vector<char, secure_bytes_detail::WipingAllocator<char>> m_bytes;
};
