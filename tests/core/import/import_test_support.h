/*
 * Gives the import tests fixed texts in two languages, sample files and a field-by-field
 * comparison of imported records. A test loads a sample or writes its input inline, passes it to
 * an importer with one of the texts, and can hand the records to expectRecords, which compares
 * them in order. The functions are inline so that several test files can include them.
 */
#pragma once

#include "core/localization/app_localizations.h"
#include "core/models/totp_record.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <optional>

namespace import_test {

// Built on the first call and kept until the program ends, so the reference stays valid for every
// test.
inline const AppLocalizations &english()
{
    static const AppLocalizations texts{QLocale(QLocale::English)};
    return texts;
}

inline const AppLocalizations &chinese()
{
    static const AppLocalizations texts{QLocale(QLocale::Chinese)};
    return texts;
}

// A hand-written sample export under tests/data/import, as UTF-8 text.
inline QString fixture(const char *name)
{
    // QZ_TEST_DATA_DIR must be a string literal, as it is joined to the path at compile time.
    QFile file(QStringLiteral(QZ_TEST_DATA_DIR "/import/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly)) {
        // Marks the test as failed but does not stop it: the caller goes on with an empty text.
        ADD_FAILURE() << "missing fixture " << name;
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// The fields an importer decides, as one row of an expectation table.
struct Expected
{
    QString name;
    std::optional<QString> issuer;
    std::optional<QString> secret;
    TotpAlgorithm algorithm = TotpAlgorithm::sha1;
    int digits = 6;
    int period = 30;
    std::optional<QString> notes;
    std::optional<QString> folder = std::nullopt;
    std::optional<QString> password = std::nullopt;
    std::optional<QString> website = std::nullopt;
    bool favorite = false;
};

inline void expectRecord(const TotpRecord &r, const Expected &e, int index)
{
    SCOPED_TRACE(testing::Message() << "record " << index << " (" << e.name.toStdString() << ")");
    // An import must leave the id at 0 and, as checked at the end, the creation time unset.
    EXPECT_EQ(r.id(), 0);
    EXPECT_EQ(r.name(), e.name);
    EXPECT_EQ(r.issuer(), e.issuer);
    EXPECT_EQ(r.secret(), e.secret);
    EXPECT_EQ(r.algorithm(), e.algorithm);
    EXPECT_EQ(r.digits(), e.digits);
    EXPECT_EQ(r.period(), e.period);
    EXPECT_EQ(r.notes(), e.notes);
    EXPECT_EQ(r.folder(), e.folder);
    EXPECT_EQ(r.password(), e.password);
    EXPECT_EQ(r.websiteUrl(), e.website);
    EXPECT_FALSE(r.isArchived());
    EXPECT_EQ(r.isFavorite(), e.favorite);
    EXPECT_FALSE(r.createdAt().has_value());
}

template <typename Records> void expectRecords(const Records &records, const std::vector<Expected> &expected)
{
    // A wrong count returns from here before the loop can index past the end; the calling test
    // goes on.
    ASSERT_EQ(records.size(), static_cast<qsizetype>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        expectRecord(records[static_cast<qsizetype>(i)], expected[i], static_cast<int>(i));
}

} // namespace import_test
