#pragma once

#include "app/app_session.h"

#include <QCoroTask>

#include <memory>

class QWidget;

// The start-up steps before the root view, in order: open AppStorage
// (memory-mapped store, else JSON file, else memory), hand the stored
// hide-on-close setting to the host (not awaited), apply the stored
// orientation, and start crash reporting when the build enables it.
QCoro::Task<> prepareApp();

// A session that boots at once and shows a placeholder home; stands in until
// the session controller is wired in.
class PlaceholderSession : public AppSession
{
    Q_OBJECT
public:
    using AppSession::AppSession;
    QCoro::Task<> bootstrap() override { co_return; }
    Screen firstScreen() const override { return Screen::home; }
    QWidget *createScreen(Screen screen, QWidget *parent) override;
};

// Entry point of the app library: builds the root view inside the host's
// window, running `session` (null: PlaceholderSession). The host owns the
// returned widget through `parent`.
QWidget *createAppRootView(QWidget *parent, std::unique_ptr<AppSession> session = nullptr);
