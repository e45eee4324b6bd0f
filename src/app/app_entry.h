#pragma once

class QWidget;

// Entry point of the app library: builds the root view inside the host's
// window. The host owns the returned widget through `parent`.
QWidget *createAppRootView(QWidget *parent);
