/*
 * Offers the export formats as two rows and returns the one picked. Each row carries its Format
 * value as an int, and show() casts the int that comes back from the sheet to the enum again, so
 * the enum's numbers are what links the two ends.
 */
#include "features/backup/export_format_sheet.h"

#include "core/localization/app_localizations.h"
#include "features/backup/backup_dialog_parts.h"
#include "features/import/option_row.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

ExportFormatSheet::ExportFormatSheet(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"export_format_sheet"_s);
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 20);
    layout->setSpacing(10);
    BackupDialogParts::addTitle(layout, this, AppIcon::document, colors.accent,
                                [](const AppLocalizations &t) { return t.chooseExportFormat(); });
    layout->addSpacing(4);
    // The last argument is the number show() expects back when this row is chosen.
    QPushButton *encrypted = OptionRow::create(
        this, u"btn_export_format_encrypted"_s, AppIcon::shield, colors.accent,
        [](const AppLocalizations &t) { return t.aesBackupRecommended(); },
        [](const AppLocalizations &t) { return t.aesBackupSub(); }, int(Format::encryptedBackup));
    QPushButton *csv = OptionRow::create(
        this, u"btn_export_format_csv"_s, AppIcon::document, colors.success,
        [](const AppLocalizations &t) { return t.exportPlaintextCsv(); },
        [](const AppLocalizations &t) { return t.exportCsvSub(); }, int(Format::plaintextCsv));
    layout->addWidget(encrypted);
    layout->addWidget(csv);
    // Tab moves from the encrypted row to the CSV row, in the order they stand on screen.
    QWidget::setTabOrder(encrypted, csv);
}

QCoro::Task<std::optional<ExportFormatSheet::Format>> ExportFormatSheet::show(QWidget *context)
{
    if (!context) co_return std::nullopt;
    auto *sheet = new ExportFormatSheet(OverlayLayer::hostFor(context));
    const std::optional<QVariant> chosen = co_await AdaptiveModalSheet::show(context, sheet, kMaxWidth);
    // This test must come before the cast: toInt() on an empty QVariant gives 0, which is
    // encryptedBackup, so a dismissal would read as a choice. The CSV row comes back as 1,
    // plaintextCsv.
    if (!chosen) co_return std::nullopt;
    co_return static_cast<Format>(chosen->toInt());
}
