// The merge rules as tables: one row per duplicate rule, per field rule of
// merging two duplicates, per passkey rule and per rule of the full-sync plan.

#include "core/services/sync/totp_merge_engine.h"

#include "core/models/record_sync_mark.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// The cases treat an id of this size as given locally and small ones such as 42 as given by the
// server.
constexpr qint64 kLocalId = 1'700'000'000'000'000; // a local id: microseconds at first store

// Fields that a case does not name keep the defaults of a fresh record, such as id 0 and no times.
// Designated initializers must follow the order in which TotpRecordChanges declares its fields, so
// a new field in a case goes in its declared place.
TotpRecord rec(const TotpRecordChanges &changes)
{
    return TotpRecord().copyWith(changes);
}

// All times lie on one day and in UTC, so at(9) is before at(10) whatever the time zone of the
// machine.
QDateTime at(int hour, int minute = 0)
{
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute), Qt::UTC);
}

// The creation time is passed as text and not parsed here. Rows that need nothing more than equal
// times can therefore use a plain t in place of a date.
PasskeyCredential passkey(const QString &credentialId, const QString &rpId, const QString &userHandle,
                          const QString &createdAt, const QString &userName = {})
{
    PasskeyCredentialFields fields;
    fields.credentialId = credentialId;
    fields.rpId = rpId;
    fields.userHandle = userHandle;
    fields.userName = userName;
    fields.createdAt = createdAt;
    return PasskeyCredential(fields);
}

// `record` under the sync identity `origin`.
TotpRecord withOrigin(const TotpRecord &record, const QString &origin)
{
    // The mark carries neither an edit time nor an editor, so the identity is all it can add to a
    // case. Marks for the rules about edits come from editedBy() further down.
    return RecordSyncMarks::with(record, RecordSyncMark{origin, std::nullopt, QString()});
}

// Keeps the order of the records, so comparing the result with a list checks the order and the
// count along with the names.
QStringList names(const QList<TotpRecord> &records)
{
    QStringList out;
    for (const TotpRecord &record : records)
        out.append(record.name());
    return out;
}

QStringList credentialIds(const QList<PasskeyCredential> &passkeys)
{
    QStringList out;
    for (const PasskeyCredential &p : passkeys)
        out.append(p.credentialId());
    return out;
}

} // namespace

TEST(TotpMergeEngine, NormalisedFormsAndDomains)
{
    // A secret loses its inner spaces and tabs as well and becomes upper case. Plain text is
    // trimmed at the ends and lowered but keeps its inner space, and the no-break space at the end
    // counts as blank too.
    EXPECT_EQ(TotpMergeEngine::normalizeSecret(u" jbsw y3dp\tehpk 3pxp "_s), u"JBFHX9CSUMMI2IFV"_s);
    EXPECT_EQ(TotpMergeEngine::normalizeSecret(std::nullopt), QString());
    EXPECT_EQ(TotpMergeEngine::normalizeText(u"  Acme Corp\u00a0"_s), u"acme corp"_s);
    EXPECT_EQ(TotpMergeEngine::extractDomain(u"WWW.Example.COM/login?x=1"_s), u"example.com"_s);
    EXPECT_EQ(TotpMergeEngine::extractDomain(u"http://www.www.foo.org:8080/a"_s), u"www.foo.org"_s);
    EXPECT_EQ(TotpMergeEngine::extractDomain(u"   "_s), QString());
    EXPECT_EQ(TotpMergeEngine::extractDomain(std::nullopt), QString());
    // An address that cannot be parsed gives the same empty result as a missing one. Callers must
    // take empty as no domain, or two records without an address would seem to share one.
    EXPECT_EQ(TotpMergeEngine::extractDomain(u"http://exa mple.com"_s), QString());

    // Each of these records leaves one source able to name the brand: the icon key, then the
    // issuer, then the name, then the website. In the last of them neither bob nor Acme is a known
    // brand, so the domain decides.
    EXPECT_EQ(TotpMergeEngine::resolveBrandKey(rec({.name = u"bob"_s, .iconKey = u"github"_s})), u"github"_s);
    EXPECT_EQ(TotpMergeEngine::resolveBrandKey(rec({.name = u"bob"_s, .issuer = u"Google"_s})), u"google"_s);
    EXPECT_EQ(TotpMergeEngine::resolveBrandKey(rec({.name = u"Steam"_s})), u"steam"_s);
    EXPECT_EQ(TotpMergeEngine::resolveBrandKey(
                  rec({.name = u"bob"_s, .issuer = u"Acme"_s, .websiteUrl = u"https://www.dropbox.com/login"_s})),
              u"dropbox"_s);
    // Generic rows never give a brand key.
    EXPECT_EQ(TotpMergeEngine::resolveBrandKey(rec({.name = u"bob"_s, .issuer = u"Email"_s})), std::nullopt);
}

// The rows follow the evidence from strong to weak: equal ids, a shared passkey, two secrets, one
// secret, none. The less the secrets can say, the more the other fields have to agree before two
// records count as one account.
TEST(TotpMergeEngine, DuplicateRules)
{
    const QString secret = u"JBFHX9CSUMMI2IFV"_s;
    struct Row
    {
        const char *rule;
        TotpRecord a;
        TotpRecord b;
        // Ids mean something within one vault only. Two records with id 7 are the same record
        // under sameVault, while under foreign the equal number is chance and the content has to
        // decide.
        RecordIdScope scope;
        bool duplicate;
    };
    const auto vault = RecordIdScope::sameVault;
    const auto foreign = RecordIdScope::foreign;
    // With two equal secrets it is enough that the issuers or the names relate, as Acme and Acme
    // Corp do, unless the brands conflict as Google and GitHub do. With one secret the names must
    // be equal and not empty, and a brand, an issuer or a domain must tie the records. With no
    // secret, containing is too weak: Acme and Acme Corp stay apart, and two different passwords
    // rule a match out.
    const Row rows[] = {
        {"equal ids in one vault", rec({.id = 7, .name = u"a"_s}), rec({.id = 7, .name = u"z"_s}), vault, true},
        {"equal ids from another vault say nothing", rec({.id = 7, .name = u"a"_s}), rec({.id = 7, .name = u"z"_s}),
         foreign, false},
        {"ids both 0", rec({.name = u"a"_s}), rec({.name = u"z"_s}), vault, false},
        {"shared passkey credential id",
         rec({.name = u"a"_s, .passkeys = QList{passkey(u"c1"_s, u"x.com"_s, u"u"_s, {})}}),
         rec({.name = u"z"_s,
              .passkeys = QList{passkey(u"c2"_s, u"y.com"_s, u"v"_s, {}), passkey(u"c1"_s, u"z.com"_s, u"w"_s, {})}}),
         foreign, true},
        {"secret differs in spaces and case, issuer in case",
         rec({.name = u"bob"_s, .issuer = u"ACME"_s, .secret = secret}),
         rec({.name = u"alice"_s, .issuer = u"acme"_s, .secret = u"jbsw y3dp ehpk 3pxp"_s}), vault, true},
        {"one issuer contains the other", rec({.name = u"bob"_s, .issuer = u"Acme"_s, .secret = secret}),
         rec({.name = u"carol"_s, .issuer = u"Acme Corp"_s, .secret = secret}), vault, true},
        {"unrelated issuers, unrelated names", rec({.name = u"bob"_s, .issuer = u"Acme"_s, .secret = secret}),
         rec({.name = u"carol"_s, .issuer = u"Initech"_s, .secret = secret}), vault, false},
        {"unrelated issuers, one name empty", rec({.name = u"bob"_s, .issuer = u"Acme"_s, .secret = secret}),
         rec({.name = u""_s, .issuer = u"Initech"_s, .secret = secret}), vault, true},
        {"unrelated issuers, one name inside the other", rec({.name = u"bob"_s, .issuer = u"Acme"_s, .secret = secret}),
         rec({.name = u"bob@acme"_s, .issuer = u"Initech"_s, .secret = secret}), vault, true},
        {"same secret, brands conflict", rec({.name = u"bob"_s, .issuer = u"Google"_s, .secret = secret}),
         rec({.name = u"bob"_s, .issuer = u"GitHub"_s, .secret = secret}), vault, false},
        {"same secret and issuer, icon keys of other brands",
         rec({.name = u"bob"_s, .issuer = u"Acme"_s, .secret = secret, .iconKey = u"google"_s}),
         rec({.name = u"bob"_s, .issuer = u"Acme"_s, .secret = secret, .iconKey = u"github"_s}), foreign, false},
        {"same secret, every field equal", rec({.name = u"bob"_s, .issuer = u"Google"_s, .secret = secret}),
         rec({.name = u"bob"_s, .issuer = u"Google"_s, .secret = secret}), foreign, true},
        {"different secrets", rec({.name = u"bob"_s, .issuer = u"Acme"_s, .secret = secret}),
         rec({.name = u"bob"_s, .issuer = u"Acme"_s, .secret = u"GEZDGNBVGY3TQOJQ"_s}), vault, false},
        {"one secret: same brand", rec({.name = u"bob"_s, .issuer = u"Gmail"_s, .secret = secret}),
         rec({.name = u"Bob"_s, .websiteUrl = u"https://accounts.google.com"_s}), vault, true},
        {"one secret: same brand from the same name alone", rec({.name = u"Steam"_s, .secret = secret}),
         rec({.name = u"Steam"_s}), foreign, true},
        {"one secret: same name alone, no brand", rec({.name = u"bob"_s, .secret = secret}), rec({.name = u"bob"_s}),
         foreign, false},
        {"one secret: issuers contain", rec({.name = u"bob"_s, .issuer = u"Acme"_s}),
         rec({.name = u"bob"_s, .issuer = u"Acme Corp"_s, .secret = secret}), vault, true},
        {"one secret: equal domains", rec({.name = u"bob"_s, .secret = secret, .websiteUrl = u"acme.example"_s}),
         rec({.name = u"bob"_s, .websiteUrl = u"https://www.acme.example/login"_s}), vault, true},
        {"one secret: A's domain holds B's issuer",
         rec({.name = u"bob"_s, .secret = secret, .websiteUrl = u"https://acme.example"_s}),
         rec({.name = u"bob"_s, .issuer = u"Acme"_s}), vault, true},
        {"one secret: B's domain holds A's issuer", rec({.name = u"bob"_s, .issuer = u"acme"_s, .secret = secret}),
         rec({.name = u"bob"_s, .websiteUrl = u"login.acme.example"_s}), vault, true},
        {"one secret: names differ", rec({.name = u"bob"_s, .issuer = u"Acme"_s, .secret = secret}),
         rec({.name = u"bobby"_s, .issuer = u"Acme"_s}), vault, false},
        {"one secret: names empty", rec({.name = u""_s, .issuer = u"Acme"_s, .secret = secret}),
         rec({.name = u""_s, .issuer = u"Acme"_s}), vault, false},
        {"one secret: nothing relates", rec({.name = u"bob"_s, .issuer = u"Acme"_s, .secret = secret}),
         rec({.name = u"bob"_s, .issuer = u"Initech"_s}), vault, false},
        {"no secret: same name, no issuers, no addresses", rec({.name = u"Bob"_s}), rec({.name = u"bob "_s}), vault,
         true},
        {"no secret: passwords differ", rec({.name = u"bob"_s, .password = u"one"_s}),
         rec({.name = u"bob"_s, .password = u"two"_s}), vault, false},
        {"no secret: one password missing", rec({.name = u"bob"_s, .password = u"one"_s}), rec({.name = u"bob"_s}),
         vault, true},
        {"no secret: passwords compared untrimmed", rec({.name = u"bob"_s, .password = u"one"_s}),
         rec({.name = u"bob"_s, .password = u"one "_s}), vault, false},
        {"no secret: equal issuers", rec({.name = u"bob"_s, .issuer = u"Acme"_s}),
         rec({.name = u"bob"_s, .issuer = u"acme"_s}), vault, true},
        {"no secret: issuers only contain", rec({.name = u"bob"_s, .issuer = u"Acme"_s}),
         rec({.name = u"bob"_s, .issuer = u"Acme Corp"_s}), vault, false},
        {"no secret: one side has an issuer", rec({.name = u"bob"_s, .issuer = u"Acme"_s}), rec({.name = u"bob"_s}),
         vault, false},
        {"no secret: same brand", rec({.name = u"bob"_s, .issuer = u"Octocat"_s}),
         rec({.name = u"bob"_s, .websiteUrl = u"github.com"_s}), vault, true},
        {"no secret: names empty", rec({.issuer = u"Acme"_s, .notes = u"n"_s}),
         rec({.issuer = u"Acme"_s, .notes = u"n"_s}), vault, false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(TotpMergeEngine::areRecordsDuplicate(row.a, row.b, row.scope), row.duplicate) << row.rule;
        // Asked both ways because the rules for one secret have a side with the secret and a side
        // without; which of them comes first must not change the answer.
        EXPECT_EQ(TotpMergeEngine::areRecordsDuplicate(row.b, row.a, row.scope), row.duplicate)
            << row.rule << " (turned around)";
    }
}

// The newer record becomes the base and the older one fills its gaps. The rows give times so that
// it is clear which side is the newer, and the checks then show for each kind of field where the
// value came from.
TEST(TotpMergeEngine, MergingTwoDuplicatesFieldByField)
{
    using Check = std::function<void(const TotpRecord &)>;
    struct Row
    {
        const char *rule;
        // The order of the two records counts here, unlike in the duplicate test: on equal times
        // the kept record is the base, and with foreign scope its id stays.
        TotpRecord kept;
        TotpRecord incoming;
        RecordIdScope scope;
        // Looks at the fields its rule is about and leaves the others unchecked, so a row passing
        // says nothing about the rest of the merged record.
        Check check;
    };
    const auto vault = RecordIdScope::sameVault;
    const Row rows[] = {
        {"later incoming is the base", rec({.id = 5, .name = u"old"_s, .updatedAt = at(9)}),
         rec({.id = 6, .name = u"new"_s, .updatedAt = at(10)}), vault,
         [](const TotpRecord &r) {
             EXPECT_EQ(r.name(), u"new"_s);
             // Neither 5 nor 6 is a local id, so no id takes precedence by its origin and the one
             // of the newer record stays.
             EXPECT_EQ(r.id(), 6);
             EXPECT_EQ(r.updatedAt(), at(10));
         }},
        {"a tie keeps the kept record", rec({.id = 5, .name = u"kept"_s, .updatedAt = at(9)}),
         rec({.id = 6, .name = u"incoming"_s, .updatedAt = at(9)}), vault,
         [](const TotpRecord &r) { EXPECT_EQ(r.name(), u"kept"_s); }},
        {"creation time stands in for a missing update time", rec({.name = u"kept"_s, .createdAt = at(11)}),
         rec({.name = u"incoming"_s, .updatedAt = at(10)}), vault,
         [](const TotpRecord &r) {
             // The kept record has no update time, so its creation at 11:00 is compared with the
             // incoming update at 10:00 and wins. The same 11:00 then becomes the update time of
             // the result, so a later merge sees the time that decided this one.
             EXPECT_EQ(r.name(), u"kept"_s);
             EXPECT_EQ(r.updatedAt(), at(11));
         }},
        {"incoming without time is older", rec({.name = u"kept"_s, .updatedAt = at(1)}), rec({.name = u"incoming"_s}),
         vault, [](const TotpRecord &r) { EXPECT_EQ(r.name(), u"kept"_s); }},
        {"server id wins over a newer local id", rec({.id = 42, .name = u"a"_s, .updatedAt = at(1)}),
         rec({.id = kLocalId, .name = u"b"_s, .updatedAt = at(2)}), vault,
         [](const TotpRecord &r) { EXPECT_EQ(r.id(), 42); }},
        {"server id wins over an older local id", rec({.id = kLocalId, .name = u"a"_s, .updatedAt = at(1)}),
         rec({.id = 42, .name = u"b"_s, .updatedAt = at(2)}), vault,
         [](const TotpRecord &r) { EXPECT_EQ(r.id(), 42); }},
        {"newer's 0 id gives way", rec({.id = kLocalId, .name = u"a"_s, .updatedAt = at(1)}),
         rec({.name = u"b"_s, .updatedAt = at(2)}), vault, [](const TotpRecord &r) { EXPECT_EQ(r.id(), kLocalId); }},
        {"an id from another vault never replaces ours", rec({.id = kLocalId, .name = u"a"_s, .updatedAt = at(1)}),
         rec({.id = 42, .name = u"b"_s, .updatedAt = at(2)}), RecordIdScope::foreign,
         [](const TotpRecord &r) {
             // Content and id come from different sides here. The incoming record is newer and
             // gives the name, but 42 was assigned in another vault and could belong to a
             // different record in this one, so the local id stays.
             EXPECT_EQ(r.id(), kLocalId);
             EXPECT_EQ(r.name(), u"b"_s);
         }},
        {"blank newer name takes the older's, trimmed", rec({.name = u" older "_s, .updatedAt = at(1)}),
         rec({.name = u"  "_s, .updatedAt = at(2)}), vault,
         [](const TotpRecord &r) { EXPECT_EQ(r.name(), u"older"_s); }},
        {"texts: newer, else older, else cleared",
         rec({.name = u"a"_s, .issuer = u" Acme "_s, .password = u"pw"_s, .websiteUrl = u"acme.example"_s,
              .folder = u"Work"_s, .updatedAt = at(1)}),
         rec({.name = u"a"_s, .issuer = u" "_s, .password = u"new pw "_s, .updatedAt = at(2)}), vault,
         [](const TotpRecord &r) {
             // A text counts as missing when nothing is left after trimming. The newer issuer is a
             // single space, so the older Acme is taken without its spaces. The newer password has
             // content and wins, also trimmed, although the duplicate rules compare passwords
             // untrimmed.
             EXPECT_EQ(r.issuer(), u"Acme"_s);
             EXPECT_EQ(r.password(), u"new pw"_s);
             EXPECT_EQ(r.websiteUrl(), u"acme.example"_s);
             EXPECT_EQ(r.folder(), u"Work"_s);
         }},
        {"blank on both sides clears", rec({.name = u"a"_s, .issuer = u" "_s, .updatedAt = at(1)}),
         rec({.name = u"a"_s, .issuer = u""_s, .folder = u"\t"_s, .updatedAt = at(2)}), vault,
         [](const TotpRecord &r) {
             // The result is an absent value and not an empty string, so code that tests whether
             // an issuer or a folder is set gets the right answer after a merge.
             EXPECT_EQ(r.issuer(), std::nullopt);
             EXPECT_EQ(r.folder(), std::nullopt);
         }},
        {"icon key blank on both sides stays as the base has it", rec({.name = u"a"_s, .updatedAt = at(1)}),
         rec({.name = u"a"_s, .iconKey = u" "_s, .updatedAt = at(2)}), vault,
         [](const TotpRecord &r) { EXPECT_EQ(r.iconKey(), u" "_s); }},
        {"icon key from the older when the newer has none",
         rec({.name = u"a"_s, .iconKey = u" github "_s, .updatedAt = at(1)}), rec({.name = u"a"_s, .updatedAt = at(2)}),
         vault, [](const TotpRecord &r) { EXPECT_EQ(r.iconKey(), u"github"_s); }},
        {"secret with its digits, period and algorithm from the older",
         rec({.name = u"a"_s, .secret = u"JBFHX9CSUMMI2IFV"_s, .digits = 8, .period = 60,
              .algorithm = TotpAlgorithm::sha512, .updatedAt = at(1)}),
         rec({.name = u"a"_s, .secret = u" "_s, .updatedAt = at(2)}), vault,
         [](const TotpRecord &r) {
             // The secret moves together with its digits, period and algorithm. They determine the
             // codes jointly: the older secret with the default settings of the newer record would
             // show codes that the account does not accept.
             EXPECT_EQ(r.secret(), u"JBFHX9CSUMMI2IFV"_s);
             EXPECT_EQ(r.digits(), 8);
             EXPECT_EQ(r.period(), 60);
             EXPECT_EQ(r.algorithm(), TotpAlgorithm::sha512);
         }},
        {"newer secret kept as it is", rec({.name = u"a"_s, .secret = u"GEZDGNBVGY3TQOJQ"_s, .updatedAt = at(1)}),
         rec({.name = u"a"_s, .secret = u"jbsw y3dp"_s, .digits = 8, .updatedAt = at(2)}), vault,
         [](const TotpRecord &r) {
             // The newer secret stays as it was typed, with its space and lower case. Normalising
             // serves comparison and does not rewrite what is stored. The 8 digits set beside it
             // stay as well.
             EXPECT_EQ(r.secret(), u"jbsw y3dp"_s);
             EXPECT_EQ(r.digits(), 8);
         }},
        {"notes: the longer that holds the other", rec({.name = u"a"_s, .notes = u"ab"_s, .updatedAt = at(1)}),
         rec({.name = u"a"_s, .notes = u" a "_s, .updatedAt = at(2)}), vault,
         [](const TotpRecord &r) { EXPECT_EQ(r.notes(), u"ab"_s); }},
        {"notes: unrelated are joined newer first", rec({.name = u"a"_s, .notes = u"old"_s, .updatedAt = at(1)}),
         rec({.name = u"a"_s, .notes = u"new"_s, .updatedAt = at(2)}), vault,
         [](const TotpRecord &r) { EXPECT_EQ(r.notes(), u"new\n---\nold"_s); }},
        {"notes: one side only", rec({.name = u"a"_s, .notes = u" old "_s, .updatedAt = at(1)}),
         rec({.name = u"a"_s, .updatedAt = at(2)}), vault, [](const TotpRecord &r) { EXPECT_EQ(r.notes(), u"old"_s); }},
        {"notes: both blank clear", rec({.name = u"a"_s, .notes = u" "_s, .updatedAt = at(1)}),
         rec({.name = u"a"_s, .notes = u""_s, .updatedAt = at(2)}), vault,
         [](const TotpRecord &r) { EXPECT_EQ(r.notes(), std::nullopt); }},
        {"custom fields by name, newer replacing in place",
         rec({.name = u"a"_s,
              .customFields = QList{VaultCustomField(u"1"_s, u"Email"_s, u"x"_s), VaultCustomField(u"2"_s, u"PIN"_s, u"1"_s)},
              .updatedAt = at(1)}),
         rec({.name = u"a"_s,
              .customFields = QList{VaultCustomField(u"3"_s, u" pin "_s, u"2"_s), VaultCustomField(u"4"_s, u"Note"_s, u"n"_s)},
              .updatedAt = at(2)}),
         vault,
         [](const TotpRecord &r) {
             // Field names are matched trimmed and without regard to case, so the newer pin
             // replaces PIN at its place and brings its own id 3. Email exists on the older side
             // alone and stays first, and Note is new and goes to the end, which makes three.
             ASSERT_EQ(r.customFields().size(), 3);
             EXPECT_EQ(r.customFields()[0].value(), u"x"_s);
             EXPECT_EQ(r.customFields()[1].id(), u"3"_s);
             EXPECT_EQ(r.customFields()[2].name(), u"Note"_s);
         }},
        {"envelope fields: older overlaid with newer",
         rec({.name = u"a"_s, .unknownEnvelopeFields = Json{{"a", 1}, {"b", 1}}, .updatedAt = at(1)}),
         rec({.name = u"a"_s, .unknownEnvelopeFields = Json{{"b", 2}}, .updatedAt = at(2)}), vault,
         [](const TotpRecord &r) { EXPECT_EQ(r.unknownEnvelopeFields(), (Json{{"a", 1}, {"b", 2}})); }},
        {"vault stamp: the larger, a missing one as 0",
         rec({.name = u"a"_s, .updatedAt = at(1), .vaultUpdatedAt = 900}), rec({.name = u"a"_s, .updatedAt = at(2)}),
         vault, [](const TotpRecord &r) { EXPECT_EQ(r.vaultUpdatedAt(), 900); }},
        {"vault stamp: the newer's when larger", rec({.name = u"a"_s, .updatedAt = at(1), .vaultUpdatedAt = 900}),
         rec({.name = u"a"_s, .updatedAt = at(2), .vaultUpdatedAt = 901}), vault,
         [](const TotpRecord &r) { EXPECT_EQ(r.vaultUpdatedAt(), 901); }},
        {"flags, creation time and bookkeeping from the newer",
         rec({.name = u"a"_s, .isArchived = true, .isFavorite = true, .clientVersion = u"1.0"_s,
              .encryptedPayload = u"v1:old"_s, .syncVersion = 3, .createdAt = at(0), .updatedAt = at(1)}),
         rec({.name = u"a"_s, .clientVersion = u"2.0"_s, .encryptedPayload = u"v1:new"_s, .syncVersion = 4,
              .createdAt = at(2), .updatedAt = at(3)}),
         vault,
         [](const TotpRecord &r) {
             // A flag has no blank state that could mean not set, so there is no gap to fill from
             // the older record. False on the newer side is taken as a decision, and a record
             // taken out of the archive does not slip back into it.
             EXPECT_FALSE(r.isArchived() || r.isFavorite());
             EXPECT_EQ(r.clientVersion(), u"2.0"_s);
             EXPECT_EQ(r.encryptedPayload(), u"v1:new"_s);
             EXPECT_EQ(r.syncVersion(), 4);
             EXPECT_EQ(r.createdAt(), at(2));
         }},
        {"passkeys merged, older first",
         rec({.name = u"a"_s, .passkeys = QList{passkey(u"c1"_s, u"a.com"_s, u"u1"_s, u"2024-01-01T00:00:00Z"_s)},
              .updatedAt = at(1)}),
         rec({.name = u"a"_s, .passkeys = QList{passkey(u"c2"_s, u"b.com"_s, u"u2"_s, u"2024-01-01T00:00:00Z"_s)},
              .updatedAt = at(2)}),
         vault, [](const TotpRecord &r) { EXPECT_EQ(credentialIds(r.passkeys()), (QStringList{u"c1"_s, u"c2"_s})); }},
    };
    for (const Row &row : rows) {
        // The expectations sit in lambdas, so a failure would name just a line inside one of them.
        // The trace adds the rule of the row.
        SCOPED_TRACE(row.rule);
        row.check(TotpMergeEngine::mergeDuplicateRecords(row.kept, row.incoming, row.scope));
    }
}

// Two passkeys count as one when they share the credential id, or when they share the relying
// party and the user handle. Of such a pair the one created later survives.
TEST(TotpMergeEngine, PasskeyMergeRules)
{
    struct Row
    {
        const char *rule;
        // The list of the older record goes first in the combined order. That decides a tie: with
        // equal creation times the later entry wins, which is the one from the newer record.
        QList<PasskeyCredential> older;
        QList<PasskeyCredential> newer;
        // User names serve as labels in these rows. They show which of two passkeys with the same
        // id survived, and in what order.
        QStringList expectedUserNames;
    };
    // 12:00 at +02:00 is 10:00 UTC and loses to 11:00 UTC, though as text it would sort later.
    // Likewise a text comparison would put 10:00:00.500Z before 10:00:00Z, because the point sorts
    // before the Z, and would drop the later passkey. In the first row, the replaced c1 keeps its
    // place ahead of c2.
    const Row rows[] = {
        {"same credential id: the later creation time, in the first place",
         {passkey(u"c1"_s, u"a.com"_s, u"u1"_s, u"2024-01-02T00:00:00Z"_s, u"late"_s),
          passkey(u"c2"_s, u"b.com"_s, u"u2"_s, u"2024-01-01T00:00:00Z"_s, u"other"_s)},
         {passkey(u"c1"_s, u"a.com"_s, u"u1"_s, u"2024-01-01T00:00:00Z"_s, u"early"_s)},
         {u"late"_s, u"other"_s}},
        {"equal creation times: the later in the list",
         {passkey(u"c1"_s, u"a.com"_s, u"u"_s, u"t"_s, u"first"_s)},
         {passkey(u"c1"_s, u"a.com"_s, u"u"_s, u"t"_s, u"second"_s)},
         {u"second"_s}},
        {"an offset time compares as the instant it is, not as text",
         {passkey(u"c1"_s, u"a.com"_s, u"u"_s, u"2024-05-01T11:00:00Z"_s, u"eleven utc"_s)},
         {passkey(u"c1"_s, u"a.com"_s, u"u"_s, u"2024-05-01T12:00:00+02:00"_s, u"ten utc"_s)},
         {u"eleven utc"_s}},
        {"a fraction of a second counts",
         {passkey(u"c1"_s, u"a.com"_s, u"u"_s, u"2024-05-01T10:00:00.500Z"_s, u"half past"_s)},
         {passkey(u"c1"_s, u"a.com"_s, u"u"_s, u"2024-05-01T10:00:00Z"_s, u"on the second"_s)},
         {u"half past"_s}},
        {"same relying party in any case and user handle collapse",
         {passkey(u"c1"_s, u"Example.COM"_s, u"user"_s, u"2024-01-01T00:00:00Z"_s, u"old"_s)},
         {passkey(u"c2"_s, u"example.com"_s, u"user"_s, u"2024-03-01T00:00:00+01:00"_s, u"new"_s)},
         {u"new"_s}},
        {"different user handles stay apart",
         {passkey(u"c1"_s, u"example.com"_s, u"user1"_s, u"t"_s, u"one"_s)},
         {passkey(u"c2"_s, u"example.com"_s, u"user2"_s, u"t"_s, u"two"_s)},
         {u"one"_s, u"two"_s}},
        {"empty credential ids are dropped", {passkey(u""_s, u"a.com"_s, u"u"_s, u"t"_s, u"none"_s)}, {}, {}},
    };
    for (const Row &row : rows) {
        QStringList userNames;
        for (const PasskeyCredential &p : TotpMergeEngine::mergePasskeys(row.older, row.newer))
            userNames.append(p.userName());
        EXPECT_EQ(userNames, row.expectedUserNames) << row.rule;
    }
}

// Checks what a full sync decides before anything is sent. The plan lists the records the vault
// should hold afterwards in merged, and apart from them the work for the service: records to
// create, to update and to delete. A record can be in merged and in one of the work lists at once.
TEST(TotpMergeEngine, FullSyncPlanRules)
{
    const QString secret = u"JBFHX9CSUMMI2IFV"_s;
    struct Input
    {
        QList<TotpRecord> local;
        QList<TotpRecord> remote;
        // Records deleted here that the service may still hold. They are kept out of the merge, or
        // the copy on the service would bring them back into the vault.
        QSet<qint64> pendingDeleted;
        // Tells two kinds of missing record apart. A local record that the service lacks is new
        // when its id is not in this set, and was deleted there when it is.
        QSet<qint64> synced;
        // Ids the service reports as deleted. A local record with such an id is dropped even when
        // it is not listed as synced, as the row with id 6 shows.
        QSet<qint64> remoteDeleted;
    };
    using Check = std::function<void(const TotpMergePlan &)>;
    struct Row
    {
        const char *rule;
        Input input;
        Check check;
    };
    // The inputs are filled by position: local, remote, pending deletions, synced ids, ids deleted
    // on the service. The last three are sets of the same type, so a value put in the wrong braces
    // still compiles and quietly tests another rule.
    const Row rows[] = {
        {"a local record the server does not know is created",
         {{rec({.id = kLocalId, .name = u"new"_s})}, {}, {}, {}, {}},
         [](const TotpMergePlan &p) {
             EXPECT_EQ(names(p.toCreate), QStringList{u"new"_s});
             // A new record is in both lists under its local id: in toCreate to be uploaded, and
             // in merged so that the vault does not lose it in the meantime.
             EXPECT_EQ(p.toCreate[0].id(), kLocalId);
             EXPECT_EQ(names(p.merged), QStringList{u"new"_s});
         }},
        {"a synced record the server no longer has is dropped",
         {{rec({.id = 9, .name = u"gone"_s})}, {}, {}, {9}, {}},
         [](const TotpMergePlan &p) {
             // Id 9 was synced and the service no longer lists it. Uploading it as new would undo
             // a deletion made on another device, so it leaves the vault without any request.
             EXPECT_TRUE(p.toCreate.isEmpty());
             EXPECT_TRUE(p.merged.isEmpty());
         }},
        {"local newer by id: all of it under the server id, as an update",
         {{rec({.id = 5,
                .name = u"mine"_s,
                .isFavorite = true,
                .folder = u"F"_s,
                .encryptedPayload = u"v1:l"_s,
                .syncVersion = 2,
                .updatedAt = at(10)})},
          {rec({.id = 5, .name = u"theirs"_s, .folder = u"G"_s, .syncVersion = 2, .updatedAt = at(9)})},
          {},
          {5},
          {}},
         [](const TotpMergePlan &p) {
             // The local edit at 10:00 is later than the service's at 9:00, so the local folder F
             // and the favorite flag replace what the service has. The record goes out as an
             // update because id 5 exists there already.
             ASSERT_EQ(p.toUpdate.size(), 1);
             const TotpRecord &r = p.toUpdate[0];
             EXPECT_EQ(r.id(), 5);
             EXPECT_EQ(r.name(), u"mine"_s);
             EXPECT_EQ(r.folder(), u"F"_s);
             EXPECT_TRUE(r.isFavorite());
             EXPECT_EQ(r.syncVersion(), 2);
             EXPECT_EQ(r.encryptedPayload(), u"v1:l"_s);
             EXPECT_EQ(names(p.merged), QStringList{u"mine"_s});
         }},
        {"local with a time, server without: local wins",
         {{rec({.id = 5, .name = u"mine"_s, .updatedAt = at(1)})}, {rec({.id = 5, .name = u"theirs"_s})}, {}, {}, {}},
         [](const TotpMergePlan &p) { EXPECT_EQ(names(p.toUpdate), QStringList{u"mine"_s}); }},
        {"equal times: server content with local flags, folder and extras",
         {{rec({.id = 5,
                .name = u"mine"_s,
                .isArchived = true,
                .folder = u"F"_s,
                .customFields = QList{VaultCustomField(u"1"_s, u"PIN"_s, u"1"_s)},
                .syncVersion = 7,
                .updatedAt = at(9)})},
          {rec({.id = 5,
                .name = u"theirs"_s,
                .isFavorite = true,
                .folder = u"G"_s,
                .syncVersion = 7,
                .updatedAt = at(9)})},
          {},
          {},
          {}},
         [](const TotpMergePlan &p) {
             // Equal times mean there is no later edit to send, so the content comes from the
             // service and no update is planned. The flags and the folder stay local: the record
             // is archived, not a favorite, and in F and not G. The custom field survives because
             // the service's record has none.
             EXPECT_TRUE(p.toUpdate.isEmpty());
             ASSERT_EQ(p.merged.size(), 1);
             const TotpRecord &r = p.merged[0];
             EXPECT_EQ(r.name(), u"theirs"_s);
             EXPECT_TRUE(r.isArchived());
             EXPECT_FALSE(r.isFavorite());
             EXPECT_EQ(r.folder(), u"F"_s);
             EXPECT_EQ(r.customFields().size(), 1);
             EXPECT_EQ(r.syncVersion(), 7);
         }},
        {"equal times: the server's folder when the local has none",
         {{rec({.id = 5, .name = u"mine"_s, .updatedAt = at(9)})},
          {rec({.id = 5, .name = u"theirs"_s, .folder = u"G"_s, .updatedAt = at(9)})},
          {},
          {},
          {}},
         [](const TotpMergePlan &p) { EXPECT_EQ(p.merged[0].folder(), u"G"_s); }},
        {"remote newer by id: its folder, fields and passkeys as they are",
         {{rec({.id = 5,
                .name = u"mine"_s,
                .isFavorite = true,
                .folder = u"F"_s,
                .passkeys = QList{passkey(u"c1"_s, u"a.com"_s, u"u"_s, u"t"_s)},
                .unknownEnvelopeFields = Json{{"x", 1}},
                .updatedAt = at(9)})},
          {rec({.id = 5, .name = u"theirs"_s, .updatedAt = at(10)})},
          {},
          {},
          {}},
         [](const TotpMergePlan &p) {
             // The records share an id, so what the later version lacks was removed there.
             // Restoring the folder or the passkey from the local record would undo that. Envelope
             // fields this program does not know are the exception: x stays, since dropping it
             // could lose data it cannot interpret.
             const TotpRecord &r = p.merged[0];
             EXPECT_EQ(r.name(), u"theirs"_s);
             EXPECT_FALSE(r.isFavorite());
             EXPECT_EQ(r.folder(), std::nullopt);
             EXPECT_TRUE(r.passkeys().isEmpty());
             EXPECT_EQ(r.unknownEnvelopeFields(), (Json{{"x", 1}}));
             EXPECT_TRUE(p.toUpdate.isEmpty());
         }},
        {"remote newer by fallback: gaps filled from the local record",
         {{rec({.id = kLocalId,
                .name = u"bob"_s,
                .issuer = u"Acme"_s,
                .secret = secret,
                .folder = u"F"_s,
                .passkeys = QList{passkey(u"c1"_s, u"a.com"_s, u"u"_s, u"t"_s)},
                .updatedAt = at(9)})},
          {rec({.id = 8, .name = u"bob"_s, .issuer = u"Acme"_s, .secret = secret, .updatedAt = at(10)})},
          {},
          {},
          {}},
         [](const TotpMergePlan &p) {
             // Here the two records were paired by content and had no common history. An empty
             // folder on the service does not mean that someone cleared it, so the local folder
             // and passkey fill the gaps. The result takes the server id 8, and nothing is left to
             // create.
             ASSERT_EQ(p.merged.size(), 1);
             const TotpRecord &r = p.merged[0];
             EXPECT_EQ(r.id(), 8);
             EXPECT_EQ(r.folder(), u"F"_s);
             EXPECT_EQ(r.passkeys().size(), 1);
             EXPECT_TRUE(p.toCreate.isEmpty());
         }},
        {"no times on either side: server content, local flags",
         {{rec({.id = 5, .name = u"mine"_s, .isFavorite = true})}, {rec({.id = 5, .name = u"theirs"_s})}, {}, {}, {}},
         [](const TotpMergePlan &p) {
             // With no time on either side neither can be called later, so this is handled like
             // equal times. In the next row the service alone has a time, which makes it the newer
             // side, and its flags win.
             EXPECT_EQ(p.merged[0].name(), u"theirs"_s);
             EXPECT_TRUE(p.merged[0].isFavorite());
         }},
        {"no local time, a server time: server flags",
         {{rec({.id = 5, .name = u"mine"_s, .isFavorite = true})},
          {rec({.id = 5, .name = u"theirs"_s, .updatedAt = at(1)})},
          {},
          {},
          {}},
         [](const TotpMergePlan &p) { EXPECT_FALSE(p.merged[0].isFavorite()); }},
        {"a pending local deletion: not merged, listed once",
         {{},
          {rec({.id = 3, .name = u"doomed"_s}), rec({.id = 3, .name = u"doomed again"_s}),
           rec({.id = 4, .name = u"kept"_s})},
          {3},
          {},
          {}},
         [](const TotpMergePlan &p) {
             // Id 3 appears twice in the service's list but must be deleted once. Both entries are
             // kept out of merged, and the unrelated id 4 passes through.
             EXPECT_EQ(p.remoteIdsToDelete, QList<qint64>{3});
             EXPECT_EQ(names(p.merged), QStringList{u"kept"_s});
         }},
        {"deleted ids and invalid records take no part",
         {{rec({.id = 6, .name = u"deleted elsewhere"_s}), rec({.id = 7, .name = u"pending"_s}), rec({.id = kLocalId})},
          {rec({.id = 9})},
          {7},
          {},
          {6}},
         [](const TotpMergePlan &p) {
             // Id 6 is reported deleted, id 7 waits for its deletion, and the record with the
             // local id has no name and is invalid, as is id 9 on the service side. Id 7 does not
             // go into remoteIdsToDelete either, because the service's list does not hold it and
             // there is nothing to remove.
             EXPECT_TRUE(p.merged.isEmpty());
             EXPECT_TRUE(p.toCreate.isEmpty());
             EXPECT_TRUE(p.remoteIdsToDelete.isEmpty());
         }},
        {"merged: local results in local order, then server-only records in server order",
         {{rec({.id = 2, .name = u"two"_s}), rec({.id = kLocalId, .name = u"new"_s}), rec({.id = 1, .name = u"one"_s})},
          {rec({.id = 1, .name = u"one"_s}), rec({.id = 20, .name = u"twenty"_s}), rec({.id = 2, .name = u"two"_s}),
           rec({.id = 10, .name = u"ten"_s})},
          {},
          {},
          {}},
         [](const TotpMergePlan &p) {
             // The order of the local list is 2, new, 1 and stays so, although the service lists 1
             // before 2. Its other records follow as it sent them, 20 before 10. A sync that
             // changes nothing therefore does not reshuffle the list.
             EXPECT_EQ(names(p.merged), (QStringList{u"two"_s, u"new"_s, u"one"_s, u"twenty"_s, u"ten"_s}));
         }},
        {"several server records share the secret: the one with the same name and issuer",
         {{rec({.id = kLocalId, .name = u"bob"_s, .issuer = u"Acme"_s, .secret = secret})},
          {rec({.id = 1, .name = u"alice"_s, .issuer = u"Acme"_s, .secret = secret}),
           rec({.id = 2, .name = u"Bob"_s, .issuer = u"acme"_s, .secret = secret})},
          {},
          {},
          {}},
         [](const TotpMergePlan &p) {
             // Bob and acme match bob and Acme without regard to case, so id 2 is chosen although
             // id 1 comes first and shares secret and issuer. Id 1 stays as a record of its own,
             // which gives two in merged. In the rows after this one no name fits, and the choice
             // falls back to the first duplicate and then to the first holder of the secret.
             EXPECT_EQ(p.merged[0].id(), 2);
             EXPECT_EQ(p.merged.size(), 2);
         }},
        {"several server records share the secret, none by name: the first duplicate",
         {{rec({.id = kLocalId, .name = u"bob"_s, .issuer = u"Acme"_s, .secret = secret})},
          {rec({.id = 1, .name = u"alice"_s, .issuer = u"Initech"_s, .secret = secret}),
           rec({.id = 2, .name = u"carol"_s, .issuer = u"Acme Corp"_s, .secret = secret})},
          {},
          {},
          {}},
         [](const TotpMergePlan &p) { EXPECT_EQ(p.merged[0].id(), 2); }},
        {"several server records share the secret, none related: the first",
         {{rec({.id = kLocalId, .name = u"bob"_s, .issuer = u"Acme"_s, .secret = secret})},
          {rec({.id = 1, .name = u"alice"_s, .issuer = u"Initech"_s, .secret = secret}),
           rec({.id = 2, .name = u"carol"_s, .issuer = u"Globex"_s, .secret = secret})},
          {},
          {},
          {}},
         [](const TotpMergePlan &p) { EXPECT_EQ(p.merged[0].id(), 1); }},
        {"a server record claimed by its own id is not taken by content",
         {{rec({.id = kLocalId, .name = u"copy"_s, .secret = secret}),
           rec({.id = 1, .name = u"bob"_s, .secret = secret})},
          {rec({.id = 1, .name = u"bob"_s, .secret = secret})},
          {},
          {},
          {}},
         [](const TotpMergePlan &p) {
             // The copy comes first in the local list and shares its secret with record 1. Claims
             // by id must be settled for the whole list before content is compared; otherwise the
             // copy would take record 1 and leave bob, its real owner, without a counterpart.
             EXPECT_EQ(names(p.toCreate), QStringList{u"copy"_s});
             EXPECT_EQ(names(p.merged), (QStringList{u"copy"_s, u"bob"_s}));
         }},
        {"a secret-less record matches by name when the notes agree or one is empty",
         {{rec({.id = kLocalId, .name = u"wifi"_s, .password = u"pw"_s, .notes = u"Router"_s}),
           rec({.id = kLocalId + 1, .name = u"nas"_s, .notes = u"rack 1"_s})},
          {rec({.id = 1, .name = u"nas"_s, .notes = u"rack 2"_s}),
           rec({.id = 2, .name = u"WiFi"_s, .password = u"pw"_s, .notes = u"router"_s})},
          {},
          {},
          {}},
         [](const TotpMergePlan &p) {
             // Router and router agree without regard to case, so wifi is paired with id 2. For
             // nas, rack 1 and rack 2 are both filled in and differ, so the equal name is not
             // enough. The local nas is created as a second record.
             EXPECT_EQ(p.merged[0].id(), 2);
             EXPECT_EQ(names(p.toCreate), QStringList{u"nas"_s});
         }},
        {"a secret-less record that was synced does not look for a match",
         {{rec({.id = 9, .name = u"wifi"_s})}, {rec({.id = 2, .name = u"wifi"_s})}, {}, {9}, {}},
         [](const TotpMergePlan &p) {
             // Id 9 was synced and is gone from the service, so it counts as deleted there.
             // Pairing it with id 2 by name would merge old local content into an unrelated
             // record. The one record left is the service's own.
             EXPECT_TRUE(p.toCreate.isEmpty());
             EXPECT_EQ(p.merged.size(), 1);
             EXPECT_EQ(p.merged[0].id(), 2);
         }},
        {"a secret-less record matches by a shared passkey",
         {{rec({.id = kLocalId, .name = u"site"_s, .passkeys = QList{passkey(u"c9"_s, u"a.com"_s, u"u"_s, u"t"_s)}})},
          {rec({.id = 4, .name = u"other name"_s, .passkeys = QList{passkey(u"c9"_s, u"a.com"_s, u"u"_s, u"t"_s)}})},
          {},
          {},
          {}},
         [](const TotpMergePlan &p) {
             // The names differ and there is no secret, but both records hold credential c9. A
             // credential id is made for a single passkey, so sharing one identifies the account.
             ASSERT_EQ(p.merged.size(), 1);
             EXPECT_EQ(p.merged[0].id(), 4);
         }},
        {"an archived copy is not paired by content with a copy of another identity",
         {{withOrigin(rec({.id = kLocalId,
                           .name = u"bob (conflict copy)"_s,
                           .secret = secret,
                           .isArchived = true,
                           .notes = u"mine"_s,
                           .updatedAt = at(9)}),
                      u"copy-here"_s)},
          {withOrigin(rec({.id = 3,
                           .name = u"bob (conflict copy)"_s,
                           .secret = secret,
                           .isArchived = true,
                           .notes = u"theirs"_s,
                           .updatedAt = at(8)}),
                      u"copy-there"_s)},
          {},
          {},
          {}},
         [](const TotpMergePlan &p) {
             // The two copies have the same name and secret but come from different conflicts, and
             // each keeps notes that exist nowhere else. Merging them would lose one text. So the
             // local copy is uploaded as a new record, and the service's copy stays as it is,
             // without an update.
             ASSERT_EQ(p.toCreate.size(), 1);
             EXPECT_EQ(p.toCreate[0].notes(), u"mine"_s);
             EXPECT_TRUE(p.toUpdate.isEmpty());
             ASSERT_EQ(p.merged.size(), 2);
             EXPECT_EQ(p.merged[1].id(), 3);
             EXPECT_EQ(p.merged[1].notes(), u"theirs"_s);
         }},
        {"an archived copy is still paired with its own identity, and by content with a record without one",
         {{withOrigin(rec({.id = kLocalId, .name = u"bob"_s, .secret = secret, .isArchived = true}), u"same"_s),
           withOrigin(rec({.id = kLocalId + 1, .name = u"carol"_s, .issuer = u"Acme"_s, .isArchived = true}),
                      u"marked"_s)},
          {withOrigin(rec({.id = 3, .name = u"bob renamed"_s, .secret = u"AAAABBBBCCCCDDDD"_s}), u"same"_s),
           rec({.id = 4, .name = u"carol"_s, .issuer = u"Acme"_s, .isArchived = true})},
          {},
          {},
          {}},
         [](const TotpMergePlan &p) {
             // The first pair shares an identity, which outweighs the different name and secret.
             // In the second pair the service's record has no identity that could contradict the
             // local one, so name and issuer may decide although the local record is an archived
             // one with a mark.
             EXPECT_TRUE(p.toCreate.isEmpty());
             ASSERT_EQ(p.merged.size(), 2);
             EXPECT_EQ(p.merged[0].id(), 3);
             EXPECT_EQ(p.merged[1].id(), 4);
         }},
        {"two active records of other identities are still paired by content",
         {{withOrigin(rec({.id = kLocalId, .name = u"bob"_s, .secret = secret}), u"added-here"_s)},
          {withOrigin(rec({.id = 3, .name = u"bob"_s, .secret = secret}), u"added-there"_s)},
          {},
          {},
          {}},
         [](const TotpMergePlan &p) {
             // Active records with different identities are typically one account added on two
             // devices. Both hold the same secret and name, so they become one record under the
             // server id and are not kept apart as archived copies are.
             EXPECT_TRUE(p.toCreate.isEmpty());
             ASSERT_EQ(p.merged.size(), 1);
             EXPECT_EQ(p.merged[0].id(), 3);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.rule);
        // No merge context is passed here, so these rows do not exercise waiting edits with a
        // known base. The test of the version rules below fills one in.
        row.check(TotpMergeEngine::evaluateMerge(row.input.local, row.input.remote, row.input.pendingDeleted,
                                                 row.input.synced, row.input.remoteDeleted));
    }
}

namespace {

// `record` as edited by `editor` at `editedAt` (ms), sent over `base`.
TotpRecord editedBy(const TotpRecord &record, const QString &editor, qint64 editedAt,
                    std::optional<qint64> base = std::nullopt)
{
    // The origin is the same for all records made here, so both sides of a row have one identity
    // and the rows are about versions and edit times. Without a base the mark does not say which
    // version the edit was sent over.
    return RecordSyncMarks::with(record, RecordSyncMark{u"o"_s, editedAt, editor, base});
}

} // namespace

// A local record the service holds under its id: versions decide between a
// clean copy and a newer version, an edit is never older than the version it
// was made on, and edit times decide only between two real edits, the
// earlier of which stays as a conflict copy. Device clocks that run behind
// change none of it.
TEST(TotpMergeEngine, FullSyncVersionRules)
{
    // The same name goes into the merge context as the editor on this device, and this is how the
    // merge recognises an edit that was sent from here.
    const QString me = u"me"_s;
    const qint64 t = at(12).toMSecsSinceEpoch();
    const qint64 minutes10 = 10 * 60 * 1000;
    const qint64 hours2 = 2 * 60 * 60 * 1000;
    // Sets the version number independently of the edit time. That lets a row pair a higher
    // version with an earlier time, as a device with a slow clock would produce.
    auto version = [](const TotpRecord &record, qint64 v) { return record.copyWith({.syncVersion = v}); };
    // The two sides have equal names and differ in their notes, so the notes of a result tell
    // which side it came from.
    const TotpRecord mine = rec({.id = 5, .name = u"mail"_s, .notes = u"mine"_s});
    const TotpRecord theirs = rec({.id = 5, .name = u"mail"_s, .notes = u"theirs"_s});
    // A record made by an earlier version, without a mark, sealed anew by a
    // password reset since (the service stamped it later).
    const SecureBytes key(32, 'd');
    // Its update time of 20:00 is later than the local edit at 12:00. Going by times alone, a
    // password reset that changed no content would beat a real edit.
    const TotpRecord unmarked = rec({.id = 5, .name = u"mail"_s, .notes = u"as made"_s, .updatedAt = at(20)});
    // Names version 5 as the one edited. There is no mark to recognise that version by, so the
    // digest of its content takes that role. Equal digests mean that the newer version was sealed
    // anew and not edited.
    const EditBase unmarkedBase{5, std::nullopt,
                                EditBase::contentDigest(unmarked, QByteArrayView(key.constData(), key.size()))};
    struct Row
    {
        const char *rule;
        TotpRecord local;
        // The version a waiting local edit was made on; nullopt means that no edit is waiting. The
        // number is compared with the service's version: an edit made on 6 while the service is at
        // 6 has no rival, but one made on 5 has to account for what became version 6.
        std::optional<EditBase> dirtyBase;
        TotpRecord remote;
        // Notes expected in the merged record, and so the side that won.
        const char *keptNotes;
        // Whether the winner has to be sent. That is so when the local side wins; when the
        // service's version wins, it is there already.
        bool updated;
        const char *copyNotes; // nullptr: no conflict copy
    };
    // Take an edit sent from here that became version 6 and was replaced by 7. If 7 was sent over
    // base 5, its editor had not seen version 6, so both edits are real: at t and t minus 1000 ms
    // ours is later and theirs becomes the copy. If 7 was sent over base 6, it was made with ours
    // in view, so it simply follows and no copy is needed, even though its clock shows an earlier
    // time.
    const Row rows[] = {
        {"a clean copy yields to a newer version made by a clock 10 minutes behind",
         version(editedBy(mine, u"a"_s, t), 5), std::nullopt, version(editedBy(theirs, u"b"_s, t - minutes10), 6),
         "theirs", false, nullptr},
        {"a clean copy yields to a newer version made by a clock 2 hours behind", version(editedBy(mine, u"a"_s, t), 5),
         std::nullopt, version(editedBy(theirs, u"b"_s, t - hours2), 6), "theirs", false, nullptr},
        {"an edit made on the service's version wins though its clock stepped back",
         version(editedBy(mine, me, t - hours2), 6), EditBase{6, std::nullopt}, version(editedBy(theirs, u"b"_s, t), 6),
         "mine", true, nullptr},
        {"two real edits: the later is the record, the earlier a copy", version(editedBy(mine, me, t - minutes10), 5),
         EditBase{5, std::nullopt}, version(editedBy(theirs, u"b"_s, t), 6), "theirs", false, "mine"},
        {"two real edits, the local one later", version(editedBy(mine, me, t), 5), EditBase{5, std::nullopt},
         version(editedBy(theirs, u"b"_s, t - minutes10), 6), "mine", true, "theirs"},
        {"a newer version that holds the edit this one was made on is no edit",
         version(editedBy(mine, me, t - hours2), 5), EditBase{5, RecordSyncMark{u"o"_s, t, u"b"_s}},
         version(editedBy(theirs, u"b"_s, t), 6), "mine", true, nullptr},
        {"an edit sent from here, replaced by one sent over an older version: both kept",
         version(editedBy(mine, me, t, 4), 6), std::nullopt, version(editedBy(theirs, u"b"_s, t - 1000, 5), 7), "mine",
         true, "theirs"},
        {"an edit sent from here, replaced by a later one sent over an older version",
         version(editedBy(mine, me, t, 4), 6), std::nullopt, version(editedBy(theirs, u"b"_s, t + 1000, 5), 7),
         "theirs", false, "mine"},
        {"an edit sent from here, followed by one made on it", version(editedBy(mine, me, t, 4), 6), std::nullopt,
         version(editedBy(theirs, u"b"_s, t - 1000, 6), 7), "theirs", false, nullptr},
        {"an edit of an unmarked version that was only sealed anew since", version(editedBy(mine, me, t), 5),
         unmarkedBase, version(unmarked, 6), "mine", true, nullptr},
        {"an edit of an unmarked version that was edited since", version(editedBy(mine, me, t), 5), unmarkedBase,
         version(unmarked.copyWith({.notes = u"theirs"_s}), 6), "theirs", false, "mine"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.rule);
        TotpMergeContext context;
        context.editor = me;
        // Must be the key the digest in unmarkedBase was made with. Under another key the same
        // content gives another digest, and the version that was sealed anew would look like an
        // edit.
        context.deviceKey = key;
        // Entered under id 5, the id both sides share. A row without a base leaves the map empty,
        // and that absence is what makes the local record a clean copy.
        if (row.dirtyBase) context.dirtyBases.insert(5, *row.dirtyBase);
        // Id 5 is passed as synced, since both sides hold it and neither is new.
        const TotpMergePlan plan = TotpMergeEngine::evaluateMerge({row.local}, {row.remote}, {}, {5}, {}, context);
        ASSERT_EQ(plan.merged.size(), 1);
        EXPECT_EQ(plan.merged[0].notes(), QString::fromLatin1(row.keptNotes));
        ASSERT_EQ(plan.toUpdate.size(), row.updated ? 1 : 0);
        if (row.updated) {
            // Sent over the service's version: based on it now.
            const auto mark = RecordSyncMarks::of(plan.toUpdate[0]);
            ASSERT_TRUE(mark.has_value());
            // In the row where the local edit had been sent over version 4 and the service is now
            // at 7, the new mark must say 7. With the old base, other devices would take the
            // update for one made without seeing version 7 and keep a needless conflict copy.
            EXPECT_EQ(mark->baseVersion, row.remote.syncVersion());
        }
        if (row.copyNotes) {
            // The copy holds the edit that lost, so neither text disappears. It is in a list of
            // its own and does not count among the merged records, which stay at one in each row.
            ASSERT_EQ(plan.conflictCopies.size(), 1);
            EXPECT_EQ(plan.conflictCopies[0].notes(), QString::fromLatin1(row.copyNotes));
        } else {
            // Checked as strictly as the copies that are expected: a slow clock or a version
            // sealed anew must not fill the vault with copies of edits that were never in
            // conflict.
            EXPECT_TRUE(plan.conflictCopies.isEmpty());
        }
    }
}
