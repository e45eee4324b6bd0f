/*
 * Answers whether a scanned text is a passkey link, and turns a launch request into a status
 * without opening anything.
 */
#include "core/utils/import/fido_qr_handler.h"

#include "core/utils/text_utils.h"

#include <QRegularExpression>

bool FidoQrHandler::isFidoPasskeyUri(const QString &text)
{
    // Built once and reused by later calls; the anchors reject a link with white space inside,
    // such as "fido:/12 34".
    static const QRegularExpression pattern(QStringLiteral("^fido:/[^\\s]+$"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(TextUtils::trimmed(text)).hasMatch();
}

FidoQrLaunchResult FidoQrHandler::launchPasskeyQr(const QString &text)
{
    if (!isFidoPasskeyUri(text)) return {FidoQrLaunchStatus::invalidUri, std::nullopt};
    return {FidoQrLaunchStatus::unsupportedPlatform, std::nullopt};
}
