#pragma once

#include <QLocale>

// Qt's own texts (standard buttons, the context menu of text fields) in the
// app's language: loads Qt's translation catalogue for `locale` and replaces
// the one installed before. English needs none. UI thread only.
class QtTranslations
{
public:
    QtTranslations() = delete;

    // True when a catalogue for `locale` was found and installed.
    static bool install(const QLocale &locale);
};
