#pragma once

#include <QString>

class AppLocalizations;

// Texts of adding accounts (scanner, clipboard, empty-vault guide) that the
// views state in place rather than in the home screen's table. Part of
// AppLocalizations.
class AddAccountTexts
{
public:
    // "图片识别异常: {reason}" / "Image recognition error: {reason}".
    QString imageRecognitionError(const QString &reason) const;
    // A scanned text that a recogniser refused without a message of its own.
    QString noValidQrRecognized() const;
    // The empty-vault guide's first card.
    QString googleOneTapImportTitle() const;
    QString googleOneTapImportDesc() const;
    // The back button of full-window pages.
    QString back() const;

protected:
    AddAccountTexts() = default;

private:
    const AppLocalizations &self() const;
};
