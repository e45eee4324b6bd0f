#pragma once

#include "core/models/totp_record.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <iterator>
#include <memory>
#include <vector>

// The candidates of one import, in source order. A file of 300,000 links
// gives 300,000 candidates, and a full TotpRecord each (two dozen members,
// every text its own block) took twenty times the file's size. So the plain
// time-based candidates the readers make (name, issuer, secret, digits,
// period, hash and a notes text) are packed: their texts in one UTF-8 buffer,
// a few bytes of numbers each, the notes texts kept once. A candidate becomes
// a TotpRecord only when read (the preview's visible rows, the ones the user
// imports). Records of richer kinds (passwords, fields) are kept whole.
//
// Reads like a read-only list of TotpRecord: at(), [] and iteration give
// values, never references. A value type; copies share the buffer until one
// of them is changed. The buffer, which holds secrets, is wiped when freed.
class ImportCandidates
{
public:
    ImportCandidates();
    // Every candidate kept whole; the roads that already hold records.
    ImportCandidates(const QList<TotpRecord> &records); // NOLINT: implicit by intent
    ImportCandidates(const ImportCandidates &other);
    ImportCandidates(ImportCandidates &&other) noexcept;
    ImportCandidates &operator=(const ImportCandidates &other);
    ImportCandidates &operator=(ImportCandidates &&other) noexcept;
    ~ImportCandidates();

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }

    // The candidate as a record (id 0, never stored).
    TotpRecord at(qsizetype index) const;
    TotpRecord operator[](qsizetype index) const { return at(index); }
    TotpRecord first() const { return at(0); }
    TotpRecord last() const { return at(size() - 1); }

    // True when the candidate is a plain time-based account (packed): it has
    // a usable secret and nothing else, so its kind is known unread.
    bool isPackedTotp(qsizetype index) const;

    void append(const TotpRecord &record);
    void append(const ImportCandidates &other);
    // The candidates whose place `keep` marks, in order, packed as they are.
    ImportCandidates subset(const std::vector<bool> &keep) const;
    // The candidate ImportRules::candidate() would make of these values; the
    // caller has judged them usable (ImportRules::unusableReason).
    void appendTotp(QStringView name, QStringView issuer, QStringView secret, int digits, int period,
                    TotpAlgorithm algorithm, const QString &notes);
    // Room for about this many candidates and bytes of their texts.
    void reserve(qsizetype candidates, qsizetype textBytes);

    // Every candidate as a record; for the few candidates of a QR code or a
    // paste, and for the ones the user chose.
    QList<TotpRecord> toList() const;

    // Bytes held, for the memory measurements: the packed texts, the table of
    // candidates and the records kept whole (their top-level size only).
    qsizetype heldBytes() const;

    class const_iterator
    {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = TotpRecord;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = TotpRecord;

        const_iterator() = default;
        const_iterator(const ImportCandidates *list, qsizetype index) : m_list(list), m_index(index) {}
        TotpRecord operator*() const { return m_list->at(m_index); }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        bool operator==(const const_iterator &other) const { return m_index == other.m_index; }
        bool operator!=(const const_iterator &other) const { return m_index != other.m_index; }

    private:
        const ImportCandidates *m_list = nullptr;
        qsizetype m_index = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    struct Data;
    Data &mutableData();

    std::shared_ptr<Data> d;
};
