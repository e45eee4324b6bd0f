#pragma once

#include "core/services/storage/app_storage.h"

#include <QCoroTask>

class QWidget;

// Entry point of the app library: builds the root view inside the host's
// window. The host owns the returned widget through `parent`.
QWidget *createAppRootView(QWidget *parent);

// The first step of start-up, before anything reads a setting: removes the
// temporary files that killed writes left in the data folder and opens the
// store (AppStorage::initialize). When the result is not ok, start-up stops
// there and shows the failure page with the cause (and the kept copies of the
// store to restore); it never goes on with another store.
QCoro::Task<AppStorage::Opening> openAppStorage(AppStorageEnvironment environment = AppStorageEnvironment::system());
