#pragma once

#include "features/totp/edit/record_edit_form.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class FolderField;
class PasskeyCredential;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SessionController;
class EditorHeaderTile;

// Creates a record or edits one: every field, the advanced code settings, the
// icon, folder, notes, custom fields and passkeys. Saving goes through
// SessionController::saveRecord; a failed save keeps the form open with what
// the user typed. Closing with unsaved input asks first (close button,
// Escape, a click outside the dialog).
class RecordEditScreen : public QWidget
{
    Q_OBJECT
public:
    // `initial`: the record to edit, a draft of id 0 (prefilled from a scanned
    // or pasted link), or none for a blank form. `isDialog`: shown as a
    // centred dialog (wide windows) rather than as a page.
    RecordEditScreen(SessionController &controller, std::optional<TotpRecord> initial, QWidget *parent = nullptr,
                     bool isDialog = true);

    // Opens the editor over `context`: a dialog in dialog-mode windows, a
    // full page otherwise. Completes with the record as stored, or none when
    // closed without saving. `existingFolders` defaults to the folders of
    // the controller's records.
    static QCoro::Task<std::optional<TotpRecord>> show(QWidget *context, SessionController &controller,
                                                       std::optional<TotpRecord> initial = std::nullopt,
                                                       std::optional<QStringList> existingFolders = std::nullopt);

    const RecordEditForm &form() const { return m_form; }
    bool isDialog() const { return m_isDialog; }
    // The record as stored by the last successful save.
    const std::optional<TotpRecord> &savedRecord() const { return m_saved; }

    void setExistingFolders(const QStringList &folders);

    // The close procedure: closes at once without changes, else asks.
    void attemptClose();
    // The save button.
    void submit();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The screen closed: saved (the stored record is in savedRecord()) or not.
    void closed(bool saved);

private:
    void build();
    void rebuildTiles();
    void refreshHeader();
    void syncFromInputs();
    void closeWith(bool saved);
    // Shows the error `label` holds (its text follows the language) and
    // gives `focus` the keyboard.
    void showInlineError(QLabel *label, QWidget *focus);

    static QCoro::Task<> closeTask(QPointer<RecordEditScreen> self);
    static QCoro::Task<> submitTask(QPointer<RecordEditScreen> self);
    static QCoro::Task<bool> confirmUrlTask(QPointer<RecordEditScreen> self, QString url);
    static QCoro::Task<> iconTask(QPointer<RecordEditScreen> self);
    static QCoro::Task<> generatorTask(QPointer<RecordEditScreen> self);
    static QCoro::Task<> advancedTask(QPointer<RecordEditScreen> self);
    static QCoro::Task<> notesTask(QPointer<RecordEditScreen> self);
    static QCoro::Task<> customFieldTask(QPointer<RecordEditScreen> self, std::optional<qsizetype> index);
    static QCoro::Task<> removePasskeyTask(QPointer<RecordEditScreen> self, PasskeyCredential passkey);

    SessionController &m_controller;
    RecordEditForm m_form;
    bool m_isDialog;
    QStringList m_existingFolders;
    std::optional<TotpRecord> m_saved;

    std::optional<QString> m_confirmedInvalidUrl;
    bool m_isUrlDialogOpen = false;
    bool m_advancedWarningAcknowledged = false;
    bool m_obscurePassword = true;
    bool m_isClosing = false;
    bool m_isDiscardDialogOpen = false;
    bool m_isSaving = false;

    QVBoxLayout *m_formLayout = nullptr;
    EditorHeaderTile *m_tile = nullptr;
    QLabel *m_headerTitle = nullptr;
    QLabel *m_headerSubtitle = nullptr;
    QLineEdit *m_name = nullptr;
    QLabel *m_nameError = nullptr;
    QLineEdit *m_issuer = nullptr;
    QLineEdit *m_password = nullptr;
    QAction *m_passwordEye = nullptr;
    QLineEdit *m_secret = nullptr;
    QLabel *m_secretError = nullptr;
    QLineEdit *m_url = nullptr;
    QWidget *m_folderHost = nullptr;
    FolderField *m_folder = nullptr;
    QWidget *m_tiles = nullptr;
    QPushButton *m_save = nullptr;
};
