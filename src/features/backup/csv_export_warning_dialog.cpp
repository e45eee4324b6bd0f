/*
 * Asks for consent to a plaintext CSV export and reduces each way of closing to a bool. show()
 * places the dialog in an overlay and waits; the confirm button closes it with true, and a missing
 * or false answer counts as refusal.
 */
#include "features/backup/csv_export_warning_dialog.h"

#include "core/localization/app_localizations.h"
#include "features/backup/backup_dialog_parts.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
const QColor kAmber(0xF5, 0x9E, 0x0B);
}

CsvExportWarningDialog::CsvExportWarningDialog(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"csv_export_warning_dialog"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 16);
    layout->setSpacing(12);
    BackupDialogParts::addTitle(layout, this, AppIcon::privacy, kAmber,
                                [](const AppLocalizations &t) { return t.warning(); });
    auto *body = new QLabel(this);
    body->setObjectName(u"csv_export_warning_body"_s);
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    layout->addWidget(body);
    QPushButton *confirm =
        BackupDialogParts::addButtons(layout, this, u"btn_csv_export_warning"_s,
                                      [](const AppLocalizations &t) { return t.iKnowRiskContinueExport(); });
    connect(confirm, &QPushButton::clicked, this, [this] { Overlay::close(this, QVariant(true)); });
    // Writing every secret in the clear is never what Enter or the first
    // focus does: the safe choice is the default.
    confirm->setDefault(false);
    // addButtons returns just the confirm button, so Cancel is looked up by an object name that
    // starts with the prefix passed above. If that prefix changes, this name must change with it,
    // or the lookup gives null and Cancel is not made the default.
    if (auto *cancel = findChild<QPushButton *>(u"btn_csv_export_warning_cancel"_s)) cancel->setDefault(true);
    LiveView::follow(this, [body, confirm](const AppLocalizations &texts, const AppColors &colors) {
        body->setText(texts.csvExportWarning());
        // The three-argument arg() fills every occurrence of a marker, so the amber is passed once
        // and used for background and border. darker(112) divides its brightness by 1.12 for the
        // hover state; only the focus border takes its colour from the theme.
        confirm->setStyleSheet(u"QPushButton { background: %1; color: white; border: 1px solid %1; }"
                               "QPushButton:hover { background: %2; border-color: %2; }"
                               "QPushButton:focus { border: 2px solid %3; }"_s.arg(
                                   kAmber.name(), kAmber.darker(112).name(), colors.text.name()));
    });
}

QCoro::Task<bool> CsvExportWarningDialog::show(QWidget *context)
{
    // With no view to host the dialog nobody can consent, so the answer is false and the export
    // does not go ahead.
    if (!context) co_return false;
    auto *dialog = new CsvExportWarningDialog(OverlayLayer::hostFor(context));
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.objectName = u"csv_export_warning_overlay"_s;
    const std::optional<QVariant> answer = co_await Overlay::show(context, dialog, std::move(options));
    // An empty optional means the dialog was dismissed without an answer.
    co_return answer.has_value() && answer->toBool();
}
