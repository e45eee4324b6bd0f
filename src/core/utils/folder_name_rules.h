#pragma once

#include <QString>
#include <QStringView>
#include <QValidator>

#include <optional>

// The characters a folder name may hold: CJK unified ideographs U+4E00..U+9FA5,
// ASCII letters and digits, and "_"; a name of underscores alone is no name.
// FolderUtils is a namespace so that the folder-order helpers can join it from
// their own header.
namespace FolderUtils {

// The home screen's filter value for records without a folder. Cleaning strips
// leading and trailing underscores, so no folder name can equal it.
inline constexpr QStringView kUnclassifiedFolder = u"__unclassified__";

bool isFolderNameChar(QChar c);

// White-space runs become one "_", other characters outside the set go, runs
// of "_" collapse and leading or trailing "_" are cut. None when nothing is left.
std::optional<QString> sanitizeFolderName(const std::optional<QString> &name);

// True when the trimmed text is not empty, holds only folder characters and is
// not only underscores.
bool isValidFolderName(QStringView name);

// `text` with every character outside the folder set dropped.
QString filterFolderInput(QStringView text);

// Text-input filter for folder fields: typed or pasted text keeps only the folder
// characters (the field shows the filtered text, the cursor moves with it).
class FolderNameInputFilter : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
};

// A new input filter owned by `parent` (or by the caller when parent is null).
FolderNameInputFilter *inputFormatter(QObject *parent = nullptr);

} // namespace FolderUtils
