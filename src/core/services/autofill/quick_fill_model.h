#pragma once

#include "core/models/totp_record.h"

#include <QList>
#include <QString>

#include <optional>

// The quick-fill palette's search and selection: the active records in list
// order (favourites first, then alphabetical), narrowed to those whose title,
// issuer, name, website, folder or notes contain the query (trimmed, any
// letter case). No fuzzy matching and no ranking: the list order stays. One
// step of the selection wraps at both ends. A plain value without widgets; UI thread only.
//
// The records are sorted and their search texts lower-cased once per
// setRecords, so a keystroke only scans prepared texts; a query that extends
// the previous one scans only the previous matches.
class QuickFillModel
{
public:
    // Replaces the records (the controller's active ones, in any order) and
    // keeps the query and the selection.
    void setRecords(const QList<TotpRecord> &activeRecords);

    // Sets the query as typed and selects the first row.
    void setQuery(const QString &query);
    const QString &query() const { return m_query; }

    // The matching records, in list order.
    int count() const { return static_cast<int>(m_matches.size()); }
    bool isEmpty() const { return m_matches.isEmpty(); }
    const TotpRecord &recordAt(int row) const;

    // The selected row clamped to the list: 0 for an empty list, the last row
    // when the list shrank below the selection.
    int currentIndex() const;
    std::optional<TotpRecord> currentRecord() const;
    void selectNext();
    void selectPrevious();
    // Moves the selection `rows` down (up when negative), stopping at the
    // first and the last row: no wrap, as for a page or the ends of the list.
    void selectBy(int rows);

    // Every record the model holds (all of them, in list order).
    int totalCount() const { return static_cast<int>(m_sorted.size()); }

    // The lower-cased text a query is looked for in; the fields are separated
    // by a line break, which a one-line query never holds.
    static QString searchText(const TotpRecord &record);
    // The query as matched: trimmed and lower case.
    static QString normalizedQuery(const QString &query);

private:
    void refilter(bool narrowing);

    QList<TotpRecord> m_sorted;
    QList<QString> m_searchTexts; // parallel to m_sorted
    QList<int> m_matches;         // indices into m_sorted
    QString m_query;
    QString m_normalized;
    int m_selected = 0;
};

// What the palette fills from a record. The password and the code go through
// the clipboard guard; the user name is a plain copy.
namespace QuickFillRules {

// The password exactly as stored (never trimmed: spaces at its ends belong to
// it); empty when the record has none. A password of blanks is a password.
QString passwordToFill(const TotpRecord &record);
// The user name to fill (the account, or the issuer when that holds it).
QString usernameToFill(const TotpRecord &record);
// The record has a TOTP secret that is not blank, and codes the app can show
// (TotpRecord::codeShownHere).
bool hasCode(const TotpRecord &record);
// The first line of a row: the display title, else the name.
QString rowTitle(const TotpRecord &record);
// The code as a toast shows it: never in clear, one "*" per digit.
QString maskedCode(const QString &code);

} // namespace QuickFillRules
