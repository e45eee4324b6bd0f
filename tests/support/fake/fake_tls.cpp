/*
 * Builds a small certificate chain in memory with OpenSSL: a self-signed CA, then a server
 * certificate signed with the CA key. Each certificate starts as an unsigned shell, gets its
 * issuer name and extensions, and is signed last, because the signature covers everything set
 * before it. PEM text is written once both are signed. A failed OpenSSL step goes through one
 * helper that throws, so generation yields complete material or none.
 */
#include "support/fake/fake_tls.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace {

struct BioFree
{
    void operator()(BIO *b) const { BIO_free(b); }
};
struct BnFree
{
    void operator()(BIGNUM *b) const { BN_free(b); }
};

void check(bool ok, const char *what)
{
    if (!ok) throw std::runtime_error(std::string("test TLS material: ") + what);
}

EVP_PKEY *newP256Key()
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    check(key != nullptr, "key generation failed");
    return key;
}

// The subject and issuer in the context let computed values such as "hash" and "keyid:always" read
// the certificates' keys and identifiers, so the public key must already be set.
void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "bad extension");
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so the extension is freed here in either case, before the check
    // can throw.
    X509_EXTENSION_free(ext);
    check(added, "could not add extension");
}

// A certificate shell: random serial, validity window, subject and key; the
// caller adds extensions and signs.
X509 *newCertificate(EVP_PKEY *key, const char *commonName)
{
    X509 *cert = X509_new();
    check(cert != nullptr, "out of memory");
    // Version numbers are zero-based: 2 means X.509 v3, which extensions require.
    check(X509_set_version(cert, 2) == 1, "version");

    std::unique_ptr<BIGNUM, BnFree> serial(BN_new());
    // At most 63 random bits keep the serial non-negative and within eight bytes.
    check(serial && BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial");
    check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr, "serial");

    // Starting an hour back tolerates small clock differences.
    check(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr, "validity");
    check(X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600) != nullptr, "validity");
    check(X509_set_pubkey(cert, key) == 1, "public key");

    X509_NAME *name = X509_get_subject_name(cert);
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Orvane Tests"),
                                     -1, -1, 0) == 1,
          "subject");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1,
                                     -1, 0) == 1,
          "subject");
    return cert;
}

std::string toPem(X509 *cert)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM encoding");
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The data pointer belongs to the BIO, so the bytes are copied out before it is freed.
    return std::string(data, static_cast<size_t>(size));
}

} // namespace

FakeTlsMaterial FakeTlsMaterial::generate()
{
    FakeTlsMaterial m;

    m.m_caKey.reset(newP256Key());
    m.m_caCert.reset(newCertificate(m.m_caKey.get(), "Orvane Test CA"));
    X509 *ca = m.m_caCert.get();
    // Subject and issuer are the same name, which makes this the self-issued root.
    check(X509_set_issuer_name(ca, X509_get_subject_name(ca)) == 1, "issuer");
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must precede the server's authority key identifier, which is copied from this value.
    addExtension(ca, ca, NID_subject_key_identifier, "hash");
    check(X509_sign(ca, m.m_caKey.get(), EVP_sha256()) > 0, "CA signature");

    m.m_serverKey.reset(newP256Key());
    m.m_serverCert.reset(newCertificate(m.m_serverKey.get(), "127.0.0.1"));
    X509 *server = m.m_serverCert.get();
    check(X509_set_issuer_name(server, X509_get_subject_name(ca)) == 1, "issuer");
    addExtension(server, ca, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server, ca, NID_key_usage, "critical,digitalSignature");
    addExtension(server, ca, NID_ext_key_usage, "serverAuth");
    // Clients connecting by address match the IP entry, not a DNS entry or the common name.
    addExtension(server, ca, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(server, ca, NID_subject_key_identifier, "hash");
    addExtension(server, ca, NID_authority_key_identifier, "keyid:always");
    // Signed with the CA key, not the server's own, so it verifies against the CA certificate.
    check(X509_sign(server, m.m_caKey.get(), EVP_sha256()) > 0, "server signature");

    m.m_caPem = toPem(ca);
    m.m_serverPem = toPem(server);
    return m;
}
