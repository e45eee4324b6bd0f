#pragma once

#include "core/services/backup/backup_restore_service.h"

#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ChoiceCard;
class PasswordField;

// Asks for a backup's password and whether to merge or overwrite. With a
// check, the typed password is tried before the dialog closes: a wrong one
// keeps it open with the reason under the field, so the file need not be
// picked again.
class ImportPasswordDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMaxWidth = 420;
    // None when the password opens the backup, else the text to show under
    // the field. Runs while the dialog stays open.
    using PasswordCheck = std::function<QCoro::Task<std::optional<QString>>(QString password)>;

    explicit ImportPasswordDialog(QWidget *parent = nullptr, PasswordCheck check = {});

    static QCoro::Task<std::optional<ImportConfig>> show(QWidget *context, PasswordCheck check = {});

    void submit();
    bool isChecking() const { return m_checking; }

private:
    QCoro::Task<> checkAndClose(ImportConfig config);

    std::shared_ptr<std::optional<ImportConfig>> m_result;
    PasswordCheck m_check;
    bool m_checking = false;
    ChoiceCard *m_merge = nullptr;
    PasswordField *m_password = nullptr;
};
