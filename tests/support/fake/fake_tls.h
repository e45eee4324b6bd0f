#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

// A throw-away certificate authority and a server certificate it issued for
// 127.0.0.1 and localhost, made in memory when a fake service starts, so tests
// exercise real certificate checks against a trust anchor they hand the client.
class FakeTlsMaterial
{
public:
    struct X509Free
    {
        void operator()(X509 *x) const { X509_free(x); }
    };
    struct KeyFree
    {
        void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
    };

    // Generates a P-256 CA and a server certificate valid for 127.0.0.1 (IP
    // SAN) and localhost (DNS SAN), from an hour ago for seven days.
    // Throws std::runtime_error when OpenSSL fails.
    static FakeTlsMaterial generate();

    // Owned by this object; callers that keep them take their own reference.
    X509 *caCertificate() const { return m_caCert.get(); }
    X509 *serverCertificate() const { return m_serverCert.get(); }
    EVP_PKEY *serverKey() const { return m_serverKey.get(); }

    const std::string &caCertificatePem() const { return m_caPem; }
    const std::string &serverCertificatePem() const { return m_serverPem; }

private:
    std::unique_ptr<X509, X509Free> m_caCert;
    std::unique_ptr<EVP_PKEY, KeyFree> m_caKey;
    std::unique_ptr<X509, X509Free> m_serverCert;
    std::unique_ptr<EVP_PKEY, KeyFree> m_serverKey;
    std::string m_caPem;
    std::string m_serverPem;
};
