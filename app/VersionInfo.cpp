/*
 * Builds the program's version data once, on first call, as a constant structure, and looks
 * strings up in it. FileVersionOf turns the first translation into a table key, puts the key into
 * a path and hands that to QueryVersionString, which walks the string tables.
 */
#include "VersionInfo.h"

#include <QStringList>

namespace mirovar {

const TVersionResource& ProgramVersionResource() {
    static const TVersionResource resource = [] {
        TVersionResource r;
        // Separate from the "FileVersion" string below: FileVersionOf reads only the string, so a
        // new version has to be entered in both places.
        r.FileVersion = {1, 0, 0, 34};
        r.ProductVersion = {1, 0, 0, 0};
        // 1251 is 0x04E3, so TranslationKey gives "041904E3", which has to match the key of the
        // table below or FileVersionOf returns an empty string.
        r.Translations = {{0x0419, 1251}};
        r.StringTables = {{
            QStringLiteral("041904E3"),
            {
                {QStringLiteral("CompanyName"), QStringLiteral("Mirovar")},
                {QStringLiteral("FileDescription"), QString::fromUtf8("Парсер метаданных 1cv8")},
                {QStringLiteral("FileVersion"), QStringLiteral("1.0.0.34")},
                {QStringLiteral("InternalName"), QStringLiteral("mirovar")},
                {QStringLiteral("LegalCopyright"), QString::fromUtf8("© 2026 Mirovar")},
                {QStringLiteral("OriginalFilename"), QStringLiteral("mirovar")},
                {QStringLiteral("ProductName"), QStringLiteral("Mirovar")},
                {QStringLiteral("ProductVersion"), QStringLiteral("1.0.0.0")},
            },
        }};
        return r;
    }();
    return resource;
}

QString TranslationKey(const TVersionTranslation& translation) {
    // Each number is padded to four digits, so 0x0419 gives "0419" and 1251 gives "04e3",
    // upper-cased at the end.
    return QStringLiteral("%1%2")
        .arg(translation.Language, 4, 16, QLatin1Char('0'))
        .arg(translation.CodePage, 4, 16, QLatin1Char('0'))
        .toUpper();
}

std::optional<QString> QueryVersionString(const TVersionResource& resource,
                                          const QString& subBlock) {
    // Skipping empty parts drops the one before the leading backslash, which leaves exactly three:
    // block, key and name.
    const QStringList parts = subBlock.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.size() != 3 || parts[0].compare("StringFileInfo", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    for (const TVersionStringTable& table : resource.StringTables) {
        if (table.Key.compare(parts[1], Qt::CaseInsensitive) != 0) continue;
        for (const auto& [name, value] : table.Strings)
            if (name.compare(parts[2], Qt::CaseInsensitive) == 0) return value;
    }
    return std::nullopt;
}

QString FileVersionOf(const TVersionResource* resource) {
    if (!resource || resource->Translations.empty()) return {};
    const QString key = TranslationKey(resource->Translations.front());
    return QueryVersionString(*resource, "\\StringFileInfo\\" + key + "\\FileVersion")
        .value_or(QString());
}

} // namespace mirovar
