#pragma once

#include <QWidget>

#include <QCoroTask>

#include <optional>

class ActionCard;
class QLabel;
class QPushButton;

// What the quick-action sheet returns, in the order of its cards.
enum class HomeQuickAction { addCredential, scanQr, importClipboard, randomPassword };

// The sheet behind the home screen's add button: four cards, each closing
// the sheet with its action. It performs nothing itself.
class HomeQuickActionSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMaxWidth = 480;

    // `landscape` decides the handle, corners and paddings.
    explicit HomeQuickActionSheet(bool landscape, QWidget *parent = nullptr);

    // Opens the sheet over the window of `context` (a centred dialog in
    // dialog-mode windows, a bottom sheet otherwise); the chosen action, or
    // none when closed without a choice.
    static QCoro::Task<std::optional<HomeQuickAction>> show(QWidget *context);

    // The card of `action`.
    ActionCard *card(HomeQuickAction action) const;

signals:
    // A card was chosen (also when the sheet is not in an overlay).
    void chosen(HomeQuickAction action);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void choose(HomeQuickAction action);

    bool m_landscape;
    QList<ActionCard *> m_cards;
};
