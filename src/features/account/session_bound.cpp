/*
 * Ties an overlay to the session: the controller's signal closes the overlay around the content,
 * and because the content is the connection's context, the link is dropped when the content is
 * destroyed first.
 */
#include "features/account/session_bound.h"

#include "features/session/session_controller.h"
#include "widgets/overlay/overlay_layer.h"

#include <QWidget>

void SessionBound::closeWhenSessionEnds(QWidget *content, SessionController &controller)
{
    if (!content || !controller.user()) return;
    QObject::connect(&controller, &SessionController::sessionEndedByService, content,
                     [content] { Overlay::close(content); });
}

void SessionBound::closeTopOverlayWhenSessionEnds(QWidget *context, SessionController &controller)
{
    if (OverlayEntry *top = OverlayEntry::topOf(OverlayLayer::hostFor(context)))
        closeWhenSessionEnds(top->content(), controller);
}
