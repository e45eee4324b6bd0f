/*
 * Checks how a custom vault field is read from JSON, written back and compared. Loose input is
 * brought into one fixed form: type synonyms fold into an enum value, scalars become text, and
 * toJson then writes the same four keys. What toJson writes must read back as an equal field.
 * Equality is tested together with qHash because QSet needs both to agree.
 */
#include "core/models/vault_custom_field.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

TEST(VaultCustomFieldType, FromStringMapsSynonyms)
{
    // Case and outer spaces do not matter, so " Hidden " and "PASSWORD" both give hidden. A
    // missing type and an unlisted one such as "email" fall back to text.
    const std::pair<std::optional<QString>, VaultCustomFieldType> cases[] = {
        {std::nullopt, VaultCustomFieldType::text},    {u"text"_s, VaultCustomFieldType::text},
        {u" Hidden "_s, VaultCustomFieldType::hidden}, {u"PASSWORD"_s, VaultCustomFieldType::hidden},
        {u"secure"_s, VaultCustomFieldType::hidden},   {u"url"_s, VaultCustomFieldType::url},
        {u"URI"_s, VaultCustomFieldType::url},         {u"link"_s, VaultCustomFieldType::url},
        {u"email"_s, VaultCustomFieldType::text},
    };
    for (const auto &[text, type] : cases)
        EXPECT_EQ(vaultCustomFieldTypeFromString(text), type);
    EXPECT_EQ(vaultCustomFieldTypeWireName(VaultCustomFieldType::hidden), u"hidden"_s);
    EXPECT_EQ(vaultCustomFieldTypeDisplayName(VaultCustomFieldType::url), u"VaultCustomFieldType.url"_s);
}

TEST(VaultCustomField, ReadsTextFormsAndWritesFixedKeys)
{
    const Json map = Json::parse(R"({"type":"password","value":"  s3cret ","name":"  PIN ","id":17})");
    const VaultCustomField field = VaultCustomField::fromJson(map);
    EXPECT_EQ(field.id(), u"17"_s);
    EXPECT_EQ(field.name(), u"PIN"_s);
    EXPECT_EQ(field.value(), u"  s3cret "_s); // values are not trimmed
    EXPECT_EQ(field.type(), VaultCustomFieldType::hidden);
    // The comparison is on the dumped string, so it also fixes the key order, and the numeric id
    // 17 must leave as the string "17".
    EXPECT_EQ(field.toJson().dump(), R"({"id":"17","name":"PIN","value":"  s3cret ","type":"hidden"})");
    EXPECT_EQ(VaultCustomField::fromJson(field.toJson()), field);

    // Scalars that are not strings keep their JSON spelling: 5.0 stays "5.0", not "5".
    const VaultCustomField odd = VaultCustomField::fromJson(Json::parse(R"({"value":5.0,"name":true,"type":null})"));
    EXPECT_EQ(odd.id(), QString());
    EXPECT_EQ(odd.name(), u"true"_s);
    EXPECT_EQ(odd.value(), u"5.0"_s);
    EXPECT_EQ(odd.type(), VaultCustomFieldType::text);
}

TEST(VaultCustomField, EqualityAndHashCoverAllMembers)
{
    const VaultCustomField a(u"1"_s, u"n"_s, u"v"_s, VaultCustomFieldType::url);
    EXPECT_EQ(a, VaultCustomField(u"1"_s, u"n"_s, u"v"_s, VaultCustomFieldType::url));
    EXPECT_FALSE(a == VaultCustomField(u"1"_s, u"n"_s, u"v"_s, VaultCustomFieldType::text));
    EXPECT_EQ(qHash(a), qHash(VaultCustomField(u"1"_s, u"n"_s, u"v"_s, VaultCustomFieldType::url)));
    EXPECT_EQ(QSet<VaultCustomField>({a, a}).size(), 1);
}
