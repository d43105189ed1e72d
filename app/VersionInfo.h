#pragma once
// The program's version data, kept as Windows keeps it in an executable's version resource
// (a translation list and one string table per language and code page) and read the same
// way: first translation -> table key -> "\StringFileInfo\<key>\<name>".

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace mirovar {

struct TVersionTranslation {
    std::uint16_t Language = 0;
    std::uint16_t CodePage = 0;
};

struct TVersionStringTable {
    QString Key; // language and code page as 8 hexadecimal digits, e.g. "041904E3"
    std::vector<std::pair<QString, QString>> Strings;
};

struct TVersionResource {
    std::array<std::uint16_t, 4> FileVersion{};
    std::array<std::uint16_t, 4> ProductVersion{};
    std::vector<TVersionTranslation> Translations;
    std::vector<TVersionStringTable> StringTables;
};

// The version data compiled into this program.
const TVersionResource& ProgramVersionResource();

// "041904E3" for Russian (0x0419) with code page 1251.
QString TranslationKey(const TVersionTranslation& translation);

// A string under "\StringFileInfo\<key>\<name>"; keys and names compare ignoring case, as
// the system's query does. Nothing for any other path or a missing entry.
std::optional<QString> QueryVersionString(const TVersionResource& resource,
                                          const QString& subBlock);

// The FileVersion string under the first translation; empty without a resource, without a
// translation or without that entry.
QString FileVersionOf(const TVersionResource* resource);

} // namespace mirovar
