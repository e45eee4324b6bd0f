#pragma once

// The pictures scripts/screens.sh takes. Each area of the app registers its
// screens from its own file with a file-scope
//   [[maybe_unused]] const bool registered = ScreenCatalog::add({...});
// so adding a screen never touches another area's file.

#include <QList>
#include <QSize>

#include <functional>

class AppLifecycle;
class QVBoxLayout;
class QWidget;

// One picture being taken: the frameless window (960x680 or 440x700, already
// resized), the layout its content goes into, and the conditions it is taken
// in. Storage is fresh for each picture, the system language and colour
// scheme are already set from `zh` and `dark`, and the agreement is accepted
// unless the screen asked for the gate.
struct ScreenContext
{
    QWidget *window = nullptr;
    QVBoxLayout *layout = nullptr;
    AppLifecycle *lifecycle = nullptr;
    bool zh = false;
    bool dark = false;
    QSize size;
};

struct ScreenShot
{
    // The file name's first part, unique across the catalog.
    const char *name = "";
    // Puts the screen's content into ctx.layout (objects parented to
    // ctx.window die with it).
    std::function<void(ScreenContext &ctx)> setUp;
    // Runs on the shown window before the picture; may be empty.
    std::function<void(ScreenContext &ctx)> act;
    // Leave the privacy agreement unaccepted (the gate's own pictures).
    bool showsGate = false;
};

namespace ScreenCatalog {

// Registers `shot`; returns true so a file-scope constant can hold the result.
bool add(ScreenShot shot);
const QList<ScreenShot> &all();

// Clicks the push button (or any QAbstractButton) named `objectName` under
// `root`; nothing when there is none.
void click(QWidget *root, const char *objectName);
// Runs the event loop for `ms` milliseconds.
void settle(int ms);

} // namespace ScreenCatalog
