#pragma once

#include "core/models/vault_custom_field.h"
#include "features/totp/edit/edit_dialog_logic.h"

#include <QWidget>

#include <QCoroTask>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

enum class CustomFieldEditAction { save, remove };

// What the custom field dialog answered: a field to store, or delete.
struct CustomFieldEditResult
{
    CustomFieldEditAction action = CustomFieldEditAction::save;
    std::optional<VaultCustomField> field;
};

// Creates, edits or deletes one custom field. It changes nothing itself; the
// editor applies the answer to its list of fields.
class CustomFieldEditDialog : public QWidget
{
    Q_OBJECT
public:
    explicit CustomFieldEditDialog(std::optional<VaultCustomField> field, QWidget *parent = nullptr);

    // Completes with the answer, or none when closed without saving or deleting.
    static QCoro::Task<std::optional<CustomFieldEditResult>> show(QWidget *context,
                                                                  std::optional<VaultCustomField> field);

    // The close button, Escape and a click outside: closes at once without
    // changes, else asks first.
    void attemptClose();

    QString value() const;
    VaultCustomFieldType selectedType() const { return m_type; }

private:
    void setType(VaultCustomFieldType type);
    void setValue(const QString &value);
    void save();
    void refresh();

    CustomFieldEditLogic m_logic;
    VaultCustomFieldType m_type;
    bool m_masked = true;
    QLineEdit *m_name;
    QLabel *m_nameError;
    QComboBox *m_typeBox;
    QStackedWidget *m_values;
    QPlainTextEdit *m_text;
    QPushButton *m_clearText;
    QLineEdit *m_hidden;
    QAction *m_eye = nullptr;
    QLineEdit *m_url;
};
