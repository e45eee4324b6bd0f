/*
 * Keeps import candidates in two forms behind one index: packed texts laid end to end in one
 * buffer, or whole records in a side list, with a table entry per candidate that sets the order.
 * Appending and reserving go through mutableData(), which makes the shared block on first use and
 * copies it when another list holds it too. appendTotp() tries the packed form and falls back to a
 * whole record. Reading by index hides the difference: it rebuilds a packed candidate with
 * ImportRules::candidate() or returns the kept record.
 */
#include "core/utils/import/import_candidates.h"

#include "core/utils/import/import_types.h"
#include "core/utils/secure_bytes.h"

#include <algorithm>
#include <limits>

namespace {

// One candidate: where its texts stand in the buffer (name, issuer and secret
// one after the other) and its numbers; or, when `whole` is not negative, the
// place of a record kept whole.
struct PackedCandidate
{
    // 32 bits are enough because appendPacked() never lets the buffer grow past the largest
    // qint32, so an offset plus its lengths cannot overflow.
    quint32 offset = 0;
    quint32 nameBytes = 0;
    quint32 issuerBytes = 0;
    quint32 secretBytes = 0;
    // Index into Data::whole. While it is -1 the other fields describe the candidate; otherwise
    // they stay zero and mean nothing.
    qint32 whole = -1;
    quint16 notes = 0;
    quint8 digits = 0;
    quint8 period = 0;
    quint8 algorithm = 0;
};

} // namespace

struct ImportCandidates::Data
{
    SecureBytes text;
    std::vector<PackedCandidate> entries;
    QList<TotpRecord> whole;
    // Each text once, and none is ever removed or moved, because entries refer to them by index.
    QList<QString> notes;

    void appendWhole(const TotpRecord &record)
    {
        PackedCandidate entry;
        entry.whole = qint32(whole.size());
        whole.append(record);
        entries.push_back(entry);
    }

    // False when the values do not fit the packed form (the caller keeps the
    // record whole then).
    bool appendPacked(QByteArrayView name, QByteArrayView issuer, QByteArrayView secret, int digits, int period,
                      TotpAlgorithm algorithm, const QString &notesText)
    {
        constexpr qsizetype kMaxText = std::numeric_limits<qint32>::max();
        // Digits and period are stored in one byte each. Every refusal in this method comes before
        // the first change, so the caller can keep the record whole without undoing anything.
        if (digits < 0 || digits > 255 || period < 0 || period > 255) return false;
        // The limit covers the whole buffer, not one candidate: with 2,147,483,640 bytes held, 7
        // more fit and 8 do not.
        if (text.size() + name.size() + issuer.size() + secret.size() > kMaxText) return false;
        if (whole.size() >= kMaxText) return false;
        // The last text is tried first, which spares the search when neighbours share their notes.
        // With [A, B] held, B gives 1 at once, A gives 0 by search, and C gives -1 and is added as
        // 2.
        qsizetype notesIndex =
            notes.isEmpty() || notes.last() != notesText ? notes.indexOf(notesText) : notes.size() - 1;
        if (notesIndex < 0) {
            // With 65,535 texts held, a new one still gets index 65,535, the highest a quint16 can
            // store; with 65,536 held it is refused.
            if (notes.size() > std::numeric_limits<quint16>::max()) return false;
            notes.append(notesText);
            notesIndex = notes.size() - 1;
        }
        PackedCandidate entry;
        // Must be read before the texts are appended. At 100 bytes held, a name of 5, an issuer of
        // 6 and a secret of 16 start at 100, 105 and 111, and the next candidate at 127.
        entry.offset = quint32(text.size());
        entry.nameBytes = quint32(name.size());
        entry.issuerBytes = quint32(issuer.size());
        entry.secretBytes = quint32(secret.size());
        entry.notes = quint16(notesIndex);
        entry.digits = quint8(digits);
        entry.period = quint8(period);
        entry.algorithm = quint8(algorithm);
        text.append(name);
        text.append(issuer);
        text.append(secret);
        entries.push_back(entry);
        return true;
    }

    // The view points into `text`, so it must not be used after the buffer grows. That is why
    // appendFrom() needs a source other than its own buffer.
    QByteArrayView bytes(quint32 offset, quint32 size) const { return text.view().sliced(offset, size); }

    // Appends `entry` of `source` as it is held there (packed or whole);
    // `source` is not this buffer.
    void appendFrom(const Data &source, const PackedCandidate &entry)
    {
        if (entry.whole >= 0) {
            appendWhole(source.whole.at(entry.whole));
            return;
        }
        const QByteArrayView name = source.bytes(entry.offset, entry.nameBytes);
        const QByteArrayView issuer = source.bytes(entry.offset + entry.nameBytes, entry.issuerBytes);
        const QByteArrayView secret =
            source.bytes(entry.offset + entry.nameBytes + entry.issuerBytes, entry.secretBytes);
        const auto algorithm = static_cast<TotpAlgorithm>(entry.algorithm);
        // The index counts in the source's list only, so the text itself is handed over and
        // appendPacked() finds or gives it an index here.
        const QString &notes = source.notes.at(entry.notes);
        // A candidate packed in the source can still be refused here, when this buffer or its
        // notes list is nearly full.
        if (!appendPacked(name, issuer, secret, entry.digits, entry.period, algorithm, notes))
            appendWhole(ImportRules::candidate(QString::fromUtf8(name), QString::fromUtf8(issuer),
                                               QString::fromUtf8(secret), entry.digits, entry.period, algorithm,
                                               notes));
    }
};

// An empty list holds nothing until something is appended.
ImportCandidates::ImportCandidates() = default;

ImportCandidates::ImportCandidates(const QList<TotpRecord> &records)
{
    if (records.isEmpty()) return;
    Data &data = mutableData();
    data.entries.reserve(size_t(records.size()));
    for (const TotpRecord &record : records)
        data.appendWhole(record);
}

ImportCandidates::ImportCandidates(const ImportCandidates &other) = default;
ImportCandidates &ImportCandidates::operator=(const ImportCandidates &other) = default;

// A moved-from list stays a usable empty list.
ImportCandidates::ImportCandidates(ImportCandidates &&other) noexcept : d(std::move(other.d))
{
    other.d.reset();
}

ImportCandidates &ImportCandidates::operator=(ImportCandidates &&other) noexcept
{
    // Without this test a self-move would end in reset() and empty the list.
    if (this != &other) {
        d = std::move(other.d);
        other.d.reset();
    }
    return *this;
}

ImportCandidates::~ImportCandidates() = default;

// Copy on write: call it before any change, and only when a change will follow, since it may copy
// the whole buffer.
ImportCandidates::Data &ImportCandidates::mutableData()
{
    if (!d)
        d = std::make_shared<Data>();
    else if (d.use_count() > 1)
        d = std::make_shared<Data>(*d);
    return *d;
}

qsizetype ImportCandidates::size() const
{
    return d ? qsizetype(d->entries.size()) : 0;
}

TotpRecord ImportCandidates::at(qsizetype index) const
{
    // The assertion is absent from release builds, so the caller must keep the index in range.
    Q_ASSERT(d && index >= 0 && index < size());
    const PackedCandidate &entry = d->entries[size_t(index)];
    if (entry.whole >= 0) return d->whole.at(entry.whole);
    const quint32 issuerAt = entry.offset + entry.nameBytes;
    const quint32 secretAt = issuerAt + entry.issuerBytes;
    return ImportRules::candidate(QString::fromUtf8(d->bytes(entry.offset, entry.nameBytes)),
                                  QString::fromUtf8(d->bytes(issuerAt, entry.issuerBytes)),
                                  QString::fromUtf8(d->bytes(secretAt, entry.secretBytes)), entry.digits, entry.period,
                                  static_cast<TotpAlgorithm>(entry.algorithm), d->notes.at(entry.notes));
}

// An index out of range gives false here, unlike in at(). False is also the answer for a plain
// account added as a TotpRecord, since those are kept whole.
bool ImportCandidates::isPackedTotp(qsizetype index) const
{
    return d && index >= 0 && index < size() && d->entries[size_t(index)].whole < 0;
}

void ImportCandidates::append(const TotpRecord &record)
{
    mutableData().appendWhole(record);
}

void ImportCandidates::append(const ImportCandidates &other)
{
    if (!other.d || other.isEmpty()) return;
    // Read from a holder of its own: `other` may be this list (mutableData()
    // then gives this list a copy of its own).
    const std::shared_ptr<Data> source = other.d;
    Data &target = mutableData();
    // Appending a list of 3 to itself walks the 3 entries of the old block while the new one grows
    // to 6.
    for (const PackedCandidate &entry : source->entries)
        target.appendFrom(*source, entry);
}

ImportCandidates ImportCandidates::subset(const std::vector<bool> &keep) const
{
    ImportCandidates kept;
    if (!d) return kept;
    Data &target = kept.mutableData();
    target.entries.reserve(size_t(std::count(keep.begin(), keep.end(), true)));
    // Stops at the shorter of the two: candidates beyond the end of `keep` are left out, and
    // surplus marks are ignored.
    for (size_t i = 0; i < d->entries.size() && i < keep.size(); ++i) {
        if (keep[i]) target.appendFrom(*d, d->entries[i]);
    }
    return kept;
}

void ImportCandidates::appendTotp(QStringView name, QStringView issuer, QStringView secret, int digits, int period,
                                  TotpAlgorithm algorithm, const QString &notes)
{
    Data &target = mutableData();
    // Texts that UTF-8 cannot carry unchanged (a lone surrogate) stay whole.
    if (name.isValidUtf16() && issuer.isValidUtf16() && secret.isValidUtf16()) {
        QByteArray nameBytes = name.toUtf8();
        QByteArray issuerBytes = issuer.toUtf8();
        QByteArray secretBytes = secret.toUtf8();
        const bool packed = target.appendPacked(nameBytes, issuerBytes, secretBytes, digits, period, algorithm, notes);
        // The buffer has its own copy by now, and the fallback below reads the original text, so
        // neither needs these bytes. Wiping before the return covers both outcomes.
        SecureBytes::wipe(secretBytes);
        if (packed) return;
    }
    target.appendWhole(ImportRules::candidate(name.toString(), issuer.toString(), secret.toString(), digits, period,
                                              algorithm, notes));
}

void ImportCandidates::reserve(qsizetype candidates, qsizetype textBytes)
{
    Data &target = mutableData();
    // `candidates` must not be negative: the cast to size_t would turn it into a huge count.
    target.entries.reserve(size_t(candidates));
    target.text.reserve(textBytes);
}

QList<TotpRecord> ImportCandidates::toList() const
{
    QList<TotpRecord> records;
    records.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        records.append(at(i));
    return records;
}

qsizetype ImportCandidates::heldBytes() const
{
    if (!d) return 0;
    // The table counts by capacity, the texts by the bytes in use; the notes texts are not
    // counted.
    return d->text.size() + qsizetype(d->entries.capacity() * sizeof(PackedCandidate)) +
           d->whole.size() * (qsizetype(sizeof(TotpRecord)) + TotpRecord::fieldBlockBytes());
}
