#pragma once

#include "core/models/vault_custom_field.h"

#include <QString>

#include <optional>

// The note editor's paste: the new text and where the caret goes.
struct NotePaste
{
    QString text;
    int caret = 0;

    // Puts `pasted` into `text`. With a valid selection (both ends >= 0, in
    // UTF-16 units) the clamped range is replaced and the caret follows the
    // pasted text; without one the pasted text is appended after a line break
    // (or becomes the text when it is empty) and the caret goes to the end.
    // None when `pasted` is empty: nothing happens.
    static std::optional<NotePaste> apply(const QString &text, int selectionStart, int selectionEnd,
                                          const QString &pasted);
};

// The custom field dialog's rules.
class CustomFieldEditLogic
{
public:
    // Opened with `field` (edit mode) or none (create mode).
    explicit CustomFieldEditLogic(std::optional<VaultCustomField> field);

    bool isEditMode() const { return m_field.has_value(); }

    // Changes against the opening values: the trimmed name, the exact value,
    // the type.
    bool isDirty(const QString &name, const QString &value, VaultCustomFieldType type) const;

    // The field to store, or none when the trimmed name is empty. A new field
    // gets "field_" and `nowMs`; an edited one keeps its id. The value is kept
    // exactly as typed.
    std::optional<VaultCustomField> build(const QString &name, const QString &value, VaultCustomFieldType type,
                                          qint64 nowMs) const;

    const QString &initialName() const { return m_initialName; }
    const QString &initialValue() const { return m_initialValue; }
    VaultCustomFieldType initialType() const { return m_initialType; }

private:
    std::optional<VaultCustomField> m_field;
    QString m_initialName;
    QString m_initialValue;
    VaultCustomFieldType m_initialType = VaultCustomFieldType::text;
};
