#pragma once

#include <QRectF>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// What sharing needs of the view that was tapped.
struct ShareContext
{
    bool isZh = false;             // the view's language
    std::optional<QRectF> anchor;  // the tapped view's global rectangle, when known
    std::function<bool()> isShown; // whether the view is still on screen; empty: it is
    // Shows a success toast over the view; empty: no toast.
    std::function<void(const QString &text)> showSuccessToast;
};

// What the system share sheet is handed.
struct ShareRequest
{
    QString text;
    QString subject;
    QRectF anchor; // global logical coordinates, never empty
};

// When to ask for a store review, where the review goes, and sharing the app.
class GrowthNudgeService
{
public:
    struct Dependencies
    {
        // The distribution channel the launch report recorded last, or none.
        // Default: the value the install tracker keeps in AppStorage.
        std::function<QCoro::Task<std::optional<QString>>()> lastChannel;
        // Opens the system share sheet; true when it opened. Default: this
        // desktop has no share sheet, so always false.
        std::function<QCoro::Task<bool>(ShareRequest)> shareSheet;
        // Puts plain text on the clipboard. Default: the GUI application's clipboard.
        std::function<void(const QString &text)> copyPlainText;
    };

    // The review prompt needs at least this many active records.
    static constexpr int kReviewPromptMinimumRecords = 3;

    // Created on first use; lives until exit (or the next resetInstanceForTesting).
    static GrowthNudgeService &instance();
    static void resetInstanceForTesting(Dependencies dependencies = {});

    explicit GrowthNudgeService(Dependencies dependencies = {});

    // Reads the handled flag on the first call only. A storage error reaches the caller.
    QCoro::Task<> ensureLoaded();
    // False once a review prompt was answered; else true exactly when
    // `activeRecordCount` (records not archived) is at least 3.
    QCoro::Task<bool> shouldShowHighlightReview(int activeRecordCount);
    // Remembers, in memory and in storage, that the prompt was answered.
    QCoro::Task<> markReviewPromptHandled();

    // Where a positive answer to the review prompt leads. Never fails.
    QCoro::Task<QString> resolveStoreReviewUrl();

    // Offers the app through the share sheet; when that fails, copies the link
    // and, while the view is shown, says so with a toast. Never fails.
    QCoro::Task<> shareAppWithFriends(ShareContext context);

    // The download link that sharing hands out.
    static QString shareLink(bool isZh);
    // The share text: one sentence followed directly by shareLink(isZh).
    static QString shareText(bool isZh);
    static QString shareSubject(bool isZh);

    bool isLoaded() const { return m_loaded; }
    bool isHandled() const { return m_handled; }

private:
    Dependencies m_dependencies;
    bool m_loaded = false;
    bool m_handled = false;
};
