/*
 * Renders the objects of a mapping as CSV or JSON text and writes that text to a file. The strings
 * of the mapping are Windows-1251 and turn into UTF-8 only at the last step, in AppendCsvField and
 * AppendJsonString, while AppendCsvCell already takes UTF-8. MappingText picks one of the two
 * renderers, and WriteMappingFile lets the path decide which.
 */
#include "mapping/MappingFile.h"

#include "base/Encoding.h"
#include "base/Files.h"

#include <cstdio>

namespace mirovar {

namespace {

// An empty list gives an empty cell. With two columns the ", " between them makes AppendCsvCell
// quote the cell when the delimiter is ',' but not when it is ';'.
std::string JoinColumns(const std::vector<std::string>& columns) {
    std::string out;
    for (const std::string& column : columns)
        out += (out.empty() ? "" : ", ") + column;
    return out;
}

void AppendCsvField(std::string& out, std::string_view win1251, char delimiter) {
    AppendCsvCell(out, Win1251ToUtf8(win1251), delimiter);
}

// The fields must be Windows-1251, since each is converted on its way out; UTF-8 passed here would
// be converted twice.
void AppendCsvRow(std::string& out, const std::vector<std::string>& fields, char delimiter) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += delimiter;
        AppendCsvField(out, fields[i], delimiter);
    }
    out += "\r\n";
}

void AppendJsonString(std::string& out, std::string_view win1251) {
    out += '"';
    for (const char c : Win1251ToUtf8(win1251)) {
        // Where char is signed, the bytes of a non-ASCII letter are negative and would pass for
        // control characters below 0x20; as unsigned they go out unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

std::string LowerGuid(std::string guid) {
    for (char& c : guid)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return guid;
}

} // namespace

void AppendCsvCell(std::string& out, std::string_view utf8, char delimiter) {
    // What a spreadsheet would take for a formula (=, +, -, @, and the tab and carriage
    // return some of them skip before one) is kept text by a leading apostrophe.
    const bool formula =
        !utf8.empty() && std::string_view("=+-@\t\r").find(utf8[0]) != std::string_view::npos;
    // The array has no terminating zero, so its size is passed along with it below.
    const char special[] = {delimiter, '"', '\r', '\n'};
    if (utf8.find_first_of(std::string_view(special, sizeof special)) == std::string_view::npos) {
        if (formula) out += '\'';
        out += utf8;
        return;
    }
    // The apostrophe goes inside the quotes, where it is part of the cell's text: =1,"2" with the
    // delimiter ',' becomes "'=1,""2""".
    out += '"';
    if (formula) out += '\'';
    for (const char c : utf8) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string MappingCsv(const TDBMapping& mapping, char delimiter) {
    std::string out = "\xEF\xBB\xBF";
    // The captions are turned into Windows-1251 here because AppendCsvRow converts every field
    // back to UTF-8.
    AppendCsvRow(out,
                 {Utf8ToWin1251("Вид"), Utf8ToWin1251("Имя 1С"), Utf8ToWin1251("Синоним"),
                  Utf8ToWin1251("Идентификатор"), Utf8ToWin1251("Таблица SQL"),
                  Utf8ToWin1251("Колонки SQL"), Utf8ToWin1251("Тип значения")},
                 delimiter);
    for (const TMappedObject& o : mapping.Objects())
        AppendCsvRow(out,
                     {MapKindCaption(o.Kind), o.FullName, o.Synonym, LowerGuid(o.Guid), o.Table,
                      JoinColumns(o.Columns), o.ValueType},
                     delimiter);
    return out;
}

std::string MappingJson(const TDBMapping& mapping) {
    std::vector<const TMappedObject*> objects;
    objects.reserve(mapping.Objects().size());
    for (const TMappedObject& o : mapping.Objects())
        objects.push_back(&o);
    return MappingJson(objects);
}

std::string MappingJson(const std::vector<const TMappedObject*>& objects) {
    // With no objects the result is still a valid array: the two brackets with a line break
    // between them.
    std::string out = "[";
    bool first = true;
    for (const TMappedObject* object : objects) {
        const TMappedObject& o = *object;
        out += first ? "\n" : ",\n";
        first = false;
        // The key goes out unescaped, so it must be a plain literal. The last field of an object
        // passes false for `comma`, as JSON allows no trailing one.
        const auto field = [&](const char* key, std::string_view value, bool comma = true) {
            out += std::string("\"") + key + "\":";
            AppendJsonString(out, value);
            if (comma) out += ',';
        };
        out += '{';
        field("kind", MapKindCaption(o.Kind));
        field("name", o.FullName);
        field("synonym", o.Synonym);
        field("id", LowerGuid(o.Guid));
        field("table", o.Table);
        out += "\"columns\":[";
        for (std::size_t i = 0; i < o.Columns.size(); ++i) {
            if (i > 0) out += ',';
            AppendJsonString(out, o.Columns[i]);
        }
        out += "],";
        field("type", o.ValueType, false);
        out += '}';
    }
    return out + "\n]\n";
}

// The delimiter has no effect on JSON.
std::string MappingText(const TDBMapping& mapping, TMappingFormat format, char delimiter) {
    return format == TMappingFormat::Json ? MappingJson(mapping) : MappingCsv(mapping, delimiter);
}

TMappingFormat MappingFormatOf(std::string_view path) {
    constexpr std::string_view json = ".json";
    // The length is checked first, or the subtraction would wrap around for a path shorter than
    // ".json". So "map.JSON" gives Json, and "json" gives Csv.
    return path.size() >= json.size() &&
                   SameAsciiNoCase(path.substr(path.size() - json.size()), json)
               ? TMappingFormat::Json
               : TMappingFormat::Csv;
}

void WriteMappingFile(const TDBMapping& mapping, const std::string& path) {
    // CSV written this way has the default delimiter, the comma.
    const std::string text = MappingText(mapping, MappingFormatOf(path));
    WriteWholeFile(path, ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace mirovar
