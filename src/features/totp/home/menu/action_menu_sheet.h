#pragma once

#include "core/models/totp_record.h"
#include "widgets/table_text.h"

#include <QMap>
#include <QWidget>

#include <QCoroTask>

#include <optional>

// The per-record menu of cards and the detail panel: edit, fullscreen, QR
// code, pin or unpin, archive, delete. It closes first and then hands back
// the one choice; the opener runs it.
class ActionMenuSheet : public QWidget
{
    Q_OBJECT
public:
    enum class Action { edit, fullscreen, qrCode, toggleFavorite, archive, remove };

    ActionMenuSheet(const TotpRecord &record, QWidget *parent = nullptr);

    // Opens the menu over `context` (a centred dialog in wide windows, a bottom
    // sheet in narrow ones); the chosen action, or none when dismissed.
    static QCoro::Task<std::optional<Action>> show(QWidget *context, TotpRecord record);

private:
    void addItem(Action action, const QString &objectName, bool colourTitle, int glyph);
    class QVBoxLayout *m_items;
    QMap<int, QWidget *> m_itemsByAction;
    bool m_chosen = false;
};

// A yes/no dialog of the home and archived screens (delete, log out): a
// title, a text, an optional red warning box, Cancel and a red confirm button.
// Texts of the tables follow a language switch while it is open.
class ConfirmDialog : public QWidget
{
    Q_OBJECT
public:
    ConfirmDialog(const TableText &title, const TableText &text, const TableText &warning,
                  const TableText &confirmLabel, const QString &confirmObjectName, QWidget *parent = nullptr);

    // True only for the confirm button; Cancel, Escape and the barrier give false.
    static QCoro::Task<bool> ask(QWidget *context, TableText title, TableText text, TableText warning,
                                 TableText confirmLabel, QString confirmObjectName);

    // The delete confirmation of a record, with the passkey warning when the
    // record holds passkeys.
    static QCoro::Task<bool> confirmDeleteRecord(QWidget *context, TotpRecord record, TableText title);
};
