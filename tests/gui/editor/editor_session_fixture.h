#pragma once

// The editor's and the record menu's preset of the shared session fixture:
// only the store (a temporary folder), English texts, the Linux branch and a
// fresh clipboard guard. Subclasses make `session` (an offline DemoSession)
// and `window` in their SetUp after this one's; TearDown closes the window
// before the session.

#include "support/demo_session.h"
#include "support/session_fixture.h"
#include "widgets/app_toast.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <memory>

class EditorSessionFixture : public sessiontest::SessionFixture
{
protected:
    EditorSessionFixture() : SessionFixture({.surroundings = Surroundings::storageOnly}) {}

    void TearDown() override
    {
        AppToast::hide();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        session.reset();
        SessionFixture::TearDown();
    }

    std::unique_ptr<DemoSession> session;
    std::unique_ptr<QWidget> window;
};
