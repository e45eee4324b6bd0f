#pragma once

#include <QWidget>

#include <QCoroTask>

#include <optional>

// The choice of an export's format: the encrypted backup or a plaintext CSV
// table. A sheet in narrow windows, a dialog in wide ones.
class ExportFormatSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMaxWidth = 520;

    enum class Format { encryptedBackup = 0, plaintextCsv = 1 };

    explicit ExportFormatSheet(QWidget *parent = nullptr);

    // The chosen format, or none when dismissed.
    static QCoro::Task<std::optional<Format>> show(QWidget *context);
};
