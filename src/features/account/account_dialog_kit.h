#pragma once

#include "core/localization/app_localizations.h"
#include "features/auth/auth_icons.h"
#include "widgets/app_icons.h"

#include <QColor>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

class AccountDialogTexts;
class QAbstractButton;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
struct AppColors;

// The frame every account and vault dialog shares: a scrolling column inside
// the overlay panel whose size hints are those of the column (so the overlay
// gives the panel the room the content needs and scrolls beyond that).
class AccountDialogFrame : public QWidget
{
    Q_OBJECT
public:
    AccountDialogFrame(const QString &objectName, int maxWidth, QWidget *parent = nullptr);

    QVBoxLayout *column() const { return m_column; }
    QWidget *body() const { return m_body; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Closes the overlay holding the dialog with `result`; hides it when it
    // is not in one (a picture or a test).
    void closeWith(std::optional<QVariant> result);

protected:
    AppLocalizations texts() const;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The vertical bar only when the column does not fit the full width.
    void fitScrollBar();

    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_column = nullptr;
};

namespace AccountDialogKit {

// A text of the tables in the language it is handed. The views below read it
// again whenever the language of their window changes, so a dialog that is
// open switches with it.
using Text = std::function<QString(const AppLocalizations &)>;
// A colour of the theme for the brightness it is handed; read again when the
// theme changes.
using Colour = std::function<QColor(const AppColors &)>;

// The same text in every language (a name, an address, the service's own
// message).
Text same(QString text);

// One row of the tables, read in the language handed.
template <typename Table>
requires std::is_base_of_v<Table, AppLocalizations> Text row(QString (Table::*getter)() const)
{
    return [getter](const AppLocalizations &texts) { return (texts.*getter)(); };
}
Text row(QString (AccountDialogTexts::*getter)() const);

// Sets `label`'s text from `text` now and after every language switch. A
// later call replaces the text followed; an empty function clears it.
void followText(QLabel *label, Text text);
// The same for a button: its label (through buttonLabel()) and its
// accessible name.
void followText(QAbstractButton *button, Text text);

// The failure's text for the user: a service refusal's own message; any other
// failure's text less "Exception:" (every occurrence when `everyOccurrence`,
// else the first "Exception: "), trimmed.
QString failureText(const std::exception &error, bool everyOccurrence = true);

// A round tinted disc with `icon` in `colour`.
QWidget *iconDisc(AuthIcon icon, const QColor &colour, int size, QWidget *parent);

// Title (and a muted subtitle when not empty) beside or under the icon.
QLabel *title(Text text, const QString &objectName, QWidget *parent);
QLabel *muted(Text text, QWidget *parent);

// A framed box tinted with `colour` holding a wrapped text (an icon before it
// when `icon` is set). The label is named `objectName`.
QWidget *noticeBox(const QString &objectName, Colour colour, Text text, QWidget *parent,
                   std::optional<AuthIcon> icon = std::nullopt, QLabel **label = nullptr);
QWidget *noticeBox(const QString &objectName, const QColor &colour, Text text, QWidget *parent,
                   std::optional<AuthIcon> icon = std::nullopt, QLabel **label = nullptr);

// The red error line (hidden while empty).
QLabel *errorLine(const QString &objectName, QWidget *parent);
// Shows `text` on `line` (in the dialog's language, after a switch too), or
// hides the line when there is none.
void setError(QLabel *line, const std::optional<Text> &text);

// The small red line under one field (hidden while empty).
QLabel *fieldError(const QString &objectName, QWidget *parent);
// A bold caption over a field.
QLabel *fieldLabel(Text text, QWidget *parent);

// A button of a theme variant ("filled", "outlined", "danger", "text", "link").
QPushButton *button(const QString &objectName, const QString &variant, Text label, QWidget *parent);
// A small spinner inside `button`, shown instead of its label while busy.
QProgressBar *addSpinner(QPushButton *button);
// Busy, the button shows its spinner instead of `label`; either way it
// follows `label` through language switches.
void setBusyLabel(QPushButton *button, QProgressBar *spinner, bool busy, Text label);

// A one-line field; `secret` hides the text and adds an eye button named
// `objectName + "_visibility"` that flips the hiding. `hint` is its
// placeholder and accessible name (none when empty). Returns the row.
QWidget *field(const QString &objectName, Text hint, bool secret, QWidget *parent, QLineEdit **edit,
               QToolButton **eye = nullptr);

// A check box with a wrapped label; a click on the label toggles the box.
QWidget *checkRow(const QString &objectName, Text text, QWidget *parent, QCheckBox **box);

// `colour` at `alpha` as a style-sheet colour.
QString tint(const QColor &colour, double alpha);

} // namespace AccountDialogKit
