#pragma once

#include "core/models/totp_record.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <QCoroTask>

class CodeStrip;
class FieldBox;
class QTimer;
class QVBoxLayout;
class TotpClockTicker;

// The fields of one record, as the expanded card and the detail panel show
// them: account, password, live code, website, custom fields (panel), passkeys
// and notes, each with its copy action. Codes, passwords and hidden custom
// fields start masked and hide again 10 s after a reveal; their copies go
// through the clipboard guard, the other fields to the plain clipboard.
class RecordFieldsView : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { card, panel };
    static constexpr int kRevealMs = 10'000;

    RecordFieldsView(TotpRecord record, TotpClockTicker &ticker, Mode mode, QWidget *parent = nullptr);

    // Another record masks everything; an update of the same record keeps
    // what is revealed.
    void setRecord(TotpRecord record);
    const TotpRecord &record() const { return m_record; }

    CodeStrip *codeStrip() const { return m_codeStrip; }
    bool isPasswordRevealed() const { return m_passwordRevealed; }
    bool isCustomFieldRevealed(const QString &id) const { return m_revealedFields.contains(id); }
    void maskAll();

    // The copy actions (public so that the keyboard and tests reach them).
    QCoro::Task<> copyCode();
    QCoro::Task<> copyPassword();
    QCoro::Task<> copyAccount();
    QCoro::Task<> copyUrl();
    QCoro::Task<> copyNotes();
    QCoro::Task<> copyCustomField(QString id);
    void togglePasswordReveal();
    void toggleCustomFieldReveal(const QString &id);
    // Opens a navigable website in the browser; copies it otherwise.
    void openUrl(const QString &value, bool customField);

private:
    void rebuild();
    void refreshPassword();
    void refreshCustomField(const QString &id);
    static QColor linkColour(bool navigable);

    TotpRecord m_record;
    QPointer<TotpClockTicker> m_ticker;
    Mode m_mode;
    QVBoxLayout *m_layout;
    CodeStrip *m_codeStrip = nullptr;
    FieldBox *m_passwordBox = nullptr;
    QHash<QString, FieldBox *> m_fieldBoxes;
    QList<QWidget *> m_built;
    bool m_passwordRevealed = false;
    QTimer *m_passwordTimer;
    QSet<QString> m_revealedFields;
    QHash<QString, QTimer *> m_fieldTimers;
};
