#pragma once

#include "core/services/security/app_lifecycle.h"

#include <QPointer>
#include <QWidget>

class PrivacyCover;

// Wraps the whole app: shows `child` and, while the app is hidden or paused
// (minimised, hidden to the background, suspended), covers it and every
// overlay with a blurred, tinted layer "privacy_blur_overlay" that swallows all
// input and says "Privacy Protected". Losing the focus to another program
// alone shows nothing. It is also the host of the window's overlay layer, so
// dialogs and sheets stay under the cover.
class PrivacyBlurWrapper : public QWidget
{
    Q_OBJECT
public:
    // Takes ownership of `child` (null: an empty box). A null `lifecycle`
    // means the process's adapter; once on screen the wrapper has it follow
    // its window's minimise and hide.
    explicit PrivacyBlurWrapper(QWidget *child, bool enabled = true, QWidget *parent = nullptr,
                                AppLifecycle *lifecycle = nullptr);

    QWidget *child() const { return m_child; }
    // Replaces the child; the old one is deleted.
    void setChild(QWidget *child);

    bool isObscured() const { return m_obscured; }
    // The cover, or null while the app is visible.
    QWidget *cover() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onLifecycle(AppLifecycleState state);
    void setObscured(bool obscured);

    AppLifecycle *m_lifecycle;
    QWidget *m_child;
    QPointer<PrivacyCover> m_cover;
    QPointer<QWidget> m_focusBefore;
    bool m_enabled;
    bool m_obscured = false;
};
