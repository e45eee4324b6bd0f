#pragma once

#include "features/account/account_dialog_kit.h"

#include <QCoroTask>
#include <QUrl>

#include <functional>

class SessionController;

// Asks a user who has built up a few accounts for a store rating or for
// feedback. Any of the three answers is final (the prompt never comes back);
// a click beside it answers nothing. When the store page cannot be opened the
// user is told so, not thanked.
class HighlightReviewDialog : public AccountDialogFrame
{
    Q_OBJECT
public:
    HighlightReviewDialog(int activeRecordCount, QWidget *parent = nullptr);

    static constexpr int kMaxWidth = 400;

    enum class Answer { positive, feedback, dismiss };

    // Shows the prompt and carries out the answer; completes when that is done.
    static QCoro::Task<> show(QWidget *context, SessionController &controller, int activeRecordCount);

    // Opens an address in the system's browser; true when it did. Tests
    // replace it; empty restores QDesktopServices.
    using UrlOpener = std::function<bool(const QUrl &)>;
    static void setUrlOpenerForTesting(UrlOpener opener);
};

// The about box: icon, name, version, developer, filing number, description
// and the four feature lines.
class AboutAppDialog : public AccountDialogFrame
{
    Q_OBJECT
public:
    explicit AboutAppDialog(QWidget *parent = nullptr);

    static constexpr int kMaxWidth = 420;
    // The name of the UI toolkit in the version pill.
    static constexpr char kToolkitName[] = "Qt";

    static QCoro::Task<> show(QWidget *context);
};
