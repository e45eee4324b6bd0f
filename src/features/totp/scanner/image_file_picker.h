#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

class QWidget;

// The system's file dialog for one image file, opened without blocking the
// window's event loop.
class ImageFilePicker
{
public:
    ImageFilePicker() = delete;

    // The local path of the picked image, or none when cancelled (or when
    // `context` is gone by then).
    static QCoro::Task<std::optional<QString>> pick(QWidget *context);
};
