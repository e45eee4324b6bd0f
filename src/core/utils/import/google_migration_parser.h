#pragma once

#include "core/utils/import/import_types.h"

#include <QByteArrayView>
#include <QStringList>

#include <optional>

// A read cursor over one protocol-buffers message: enough of the wire format
// for the migration payload, without a schema compiler. Reads never pass the
// end of the buffer; every malformed value throws FormatException (user text).
class ProtoReader
{
public:
    ProtoReader(QByteArrayView bytes, const AppLocalizations &texts) : m_bytes(bytes), m_texts(texts) {}

    bool atEnd() const { return m_position >= m_bytes.size(); }
    // The next varint; a buffer that ends inside it gives what was gathered.
    // Throws when the tenth byte still continues.
    quint64 readVarint();
    // A view of the next length-prefixed bytes (no copy).
    QByteArrayView readLengthDelimited();
    // Steps over one value of `wireType`.
    void skipField(int wireType);

private:
    QByteArrayView m_bytes;
    qsizetype m_position = 0;
    const AppLocalizations &m_texts;
};

// "otpauth-migration://offline?data=..." links of Google Authenticator's
// account transfer: a Base64 protocol-buffers payload listing the accounts.
class GoogleMigrationParser
{
public:
    GoogleMigrationParser() = delete;

    // True when the trimmed text begins with "otpauth-migration://" (this case only).
    static bool isGoogleMigrationUrl(const QString &text);

    // Candidates of every account of the link in message order. Counter-based
    // (HOTP) accounts and accounts whose hash the app cannot compute (MD5) are
    // counted as skipped; accounts without a secret are dropped silently.
    // Throws FormatException for a wrong scheme, a link that is not a URI, a
    // missing "data" parameter, bad Base64 or a malformed payload; nothing is
    // returned from a link that fails anywhere.
    static ImportParseResult parse(const QString &text, const AppLocalizations &texts = ImportBackupTexts::current());

    // The accounts of several links (one per QR code of a transfer), in order.
    // Throws the first failing link's error.
    static ImportParseResult parseBatch(const QStringList &links,
                                        const AppLocalizations &texts = ImportBackupTexts::current());

    // The candidates of a decoded payload.
    static ImportParseResult parsePayload(QByteArrayView payload,
                                          const AppLocalizations &texts = ImportBackupTexts::current());
};
