/*
 * Works out a paste into a note, and compares a custom field's input with its opening values
 * before turning it into a field to store; it touches no widget, and the current input stays with
 * the caller.
 */
#include "features/totp/edit/edit_dialog_logic.h"

#include <algorithm>

std::optional<NotePaste> NotePaste::apply(const QString &text, int selectionStart, int selectionEnd,
                                          const QString &pasted)
{
    if (pasted.isEmpty()) return std::nullopt;
    NotePaste result;
    if (selectionStart >= 0 && selectionEnd >= 0) {
        const int length = int(text.size());
        const int start = std::clamp(selectionStart, 0, length);
        // The lower bound is `start`, so a reversed selection collapses to an insertion: 4 to 2 in
        // "abcdef" gives 4 and 4, and nothing is cut out.
        const int end = std::clamp(selectionEnd, start, length);
        result.text = text.left(start) + pasted + text.mid(end);
        result.caret = start + int(pasted.size());
    } else {
        result.text = text.isEmpty() ? pasted : QString(text + QLatin1Char('\n') + pasted);
        result.caret = int(result.text.size());
    }
    return result;
}

CustomFieldEditLogic::CustomFieldEditLogic(std::optional<VaultCustomField> field) : m_field(std::move(field))
{
    // In create mode the name and value stay empty and the type stays text, so an untouched text
    // field is not dirty.
    if (m_field) {
        m_initialName = m_field->name();
        m_initialValue = m_field->value();
        m_initialType = m_field->type();
    }
}

bool CustomFieldEditLogic::isDirty(const QString &name, const QString &value, VaultCustomFieldType type) const
{
    return name.trimmed() != m_initialName.trimmed() || value != m_initialValue || type != m_initialType;
}

std::optional<VaultCustomField> CustomFieldEditLogic::build(const QString &name, const QString &value,
                                                            VaultCustomFieldType type, qint64 nowMs) const
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QString id = m_field ? m_field->id() : QStringLiteral("field_") + QString::number(nowMs);
    return VaultCustomField(id, trimmed, value, type);
}
