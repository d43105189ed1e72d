#include "sqlbase/TraceTranslate.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "mapping/QueryTranslate.h"
#include "mapping/SqlDialect.h"

#include <optional>
#include <string_view>
#include <vector>

namespace mirovar {

namespace {

using odbc::TParam;

// Every statement here carries its texts as UTF-8, so that a literal of a trace keeps each
// character it has, whatever Windows-1251 can write. Messages and log lines are
// Windows-1251: W for the fixed words, Shown for names and values of the table.
constexpr odbc::TEncoding kText = odbc::TEncoding::Utf8;

class TTextStatement : public odbc::TStatement {
public:
    explicit TTextStatement(odbc::TConnection& c) : odbc::TStatement(c, kText) {}
};

std::string W(std::string_view utf8) {
    return Utf8ToWin1251(utf8);
}

std::string Shown(std::string_view utf8) {
    return Utf8ToWin1251Lossy(utf8);
}

// What a text column can hold.
enum class TCharset { Unicode, Win1251, Latin1, Ascii };

struct TColumn {
    std::string Name;
    std::string Type;                  // DATA_TYPE in lower case
    std::optional<long long> MaxChars; // none for a type without a limit
    std::string CharacterSet;          // CHARACTER_SET_NAME in lower case, when the server says
};

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The code points of well-formed UTF-8.
std::u32string CodePoints(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        out.push_back(cp);
        i += length;
    }
    return out;
}

bool Holds(TCharset charset, std::string_view utf8) {
    for (const char32_t cp : CodePoints(utf8)) {
        switch (charset) {
        case TCharset::Unicode:
            return true;
        case TCharset::Win1251:
            if (CodePointToWin1251(cp) == '?' && cp != '?') return false;
            break;
        case TCharset::Latin1: // what ISO 8859-1 and Windows-1252 share
            if (cp >= 0x100 || (cp >= 0x80 && cp < 0xA0)) return false;
            break;
        case TCharset::Ascii:
            if (cp >= 0x80) return false;
            break;
        }
    }
    return true;
}

// The length as the server counts a column's characters: SQL Server in UTF-16 units,
// PostgreSQL in characters.
std::size_t Length(std::string_view utf8, TServerKind kind) {
    std::size_t n = 0;
    for (const char32_t cp : CodePoints(utf8))
        n += kind == TServerKind::MSSQL && cp >= 0x10000 ? 2 : 1;
    return n;
}

bool IsTextType(const std::string& type) {
    static constexpr std::string_view kTypes[] = {
        "char", "varchar", "nchar", "nvarchar", "text", "ntext", "character", "character varying",
    };
    for (std::string_view t : kTypes)
        if (type == t) return true;
    return false;
}

// The type a key value, bound as text, is cast to in the statement; only names of this list
// are ever put into a statement. Empty for a text type, which needs no cast.
std::string KeyCast(const TColumn& key) {
    static constexpr std::string_view kTypes[] = {
        "int",     "integer", "bigint", "smallint",         "tinyint",
        "numeric", "decimal", "uuid",   "uniqueidentifier",
    };
    if (IsTextType(key.Type)) return {};
    for (std::string_view t : kTypes)
        if (key.Type == t) return std::string(t);
    FailW(W("Ключ ") + Shown(key.Name) + W(" типа ") + Shown(key.Type) +
          W(" не поддерживается: нужен целый, числовой, строковый ключ или GUID"));
}

class TTraceTable {
public:
    TTraceTable(odbc::TConnection& c, TServerKind kind, const TTraceTableNames& names)
        : c_(c), kind_(kind),
          schema_(kind == TServerKind::PostgreSQL ? "current_schema()" : "SCHEMA_NAME()") {
        if (names.Table.empty() || names.TextColumn.empty() || names.ResultColumn.empty())
            Fail("Не заданы имя таблицы, поля с текстом или поля для результата перевода");
        table_ = FindTable(Win1251ToUtf8(names.Table));
        ReadColumns();
        text_ = Column(Win1251ToUtf8(names.TextColumn));
        result_ = Column(Win1251ToUtf8(names.ResultColumn));
        if (!IsTextType(result_.Type))
            FailW(W("Поле ") + Shown(result_.Name) + W(" для результата перевода не строковое (") +
                  Shown(result_.Type) + ")");
        ReadKey();
        for (const TColumn& k : keys_)
            if (SameAsciiNoCase(k.Name, result_.Name))
                FailW(W("Поле ") + Shown(result_.Name) +
                      W(" для результата перевода входит в ключ"));
        resultCharset_ = ResultCharset();
    }

    const std::string& Name() const { return table_; }
    const TColumn& Result() const { return result_; }
    const std::vector<TColumn>& Keys() const { return keys_; }
    TCharset ResultCharset() const { return resultCharset_; }

    std::string Quote(const std::string& name) const { return QuoteIdentifier(name, kind_); }

    std::string SelectRows() const {
        std::string keys;
        for (const TColumn& k : keys_)
            keys += (keys.empty() ? "" : ", ") + Quote(k.Name);
        return "SELECT " + keys + ", " + Quote(text_.Name) + " FROM " + Quote(table_) +
               " ORDER BY " + keys;
    }

    std::string UpdateRow() const {
        std::string where;
        for (const TColumn& k : keys_) {
            const std::string cast = KeyCast(k);
            where += (where.empty() ? "" : " AND ") + Quote(k.Name) + " = " +
                     (cast.empty() ? std::string("?") : "CAST(? AS " + cast + ")");
        }
        return "UPDATE " + Quote(table_) + " SET " + Quote(result_.Name) + " = ? WHERE " + where;
    }

private:
    std::string FindTable(const std::string& name) {
        TTextStatement s(c_);
        s.Execute("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = " +
                      schema_ + " AND UPPER(TABLE_NAME) = UPPER(?)",
                  {TParam::Text(name)});
        std::vector<std::string> found;
        while (s.Fetch())
            found.push_back(s.GetText(0).value_or(""));
        for (const std::string& f : found)
            if (f == name) return f;
        if (found.size() == 1) return found[0];
        if (found.empty()) FailW(W("Не найдена таблица ") + Shown(name));
        FailW(W("Таблиц с именем ") + Shown(name) +
              W(" несколько, они различаются регистром букв"));
    }

    void ReadColumns() {
        TTextStatement s(c_);
        s.Execute("SELECT COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, CHARACTER_SET_NAME "
                  "FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = " +
                      schema_ + " AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
                  {TParam::Text(table_)});
        while (s.Fetch()) {
            TColumn column;
            column.Name = s.GetText(0).value_or("");
            column.Type = Lower(s.GetText(1).value_or(""));
            // SQL Server's (max) is -1.
            if (const std::optional<std::string> max = s.GetText(2); max && !max->empty()) {
                const long long n = std::stoll(*max);
                if (n > 0) column.MaxChars = n;
            }
            column.CharacterSet = Lower(s.GetText(3).value_or(""));
            columns_.push_back(std::move(column));
        }
    }

    TColumn Column(const std::string& name) const {
        for (const TColumn& c : columns_)
            if (c.Name == name) return c;
        for (const TColumn& c : columns_)
            if (SameAsciiNoCase(c.Name, name)) return c;
        FailW(W("В таблице ") + Shown(table_) + W(" нет поля ") + Shown(name));
    }

    void ReadKey() {
        TTextStatement s(c_);
        s.Execute("SELECT k.COLUMN_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS c JOIN "
                  "INFORMATION_SCHEMA.KEY_COLUMN_USAGE k ON k.CONSTRAINT_SCHEMA = "
                  "c.CONSTRAINT_SCHEMA AND k.CONSTRAINT_NAME = c.CONSTRAINT_NAME AND "
                  "k.TABLE_NAME = c.TABLE_NAME WHERE c.CONSTRAINT_TYPE = 'PRIMARY KEY' AND "
                  "c.TABLE_SCHEMA = " +
                      schema_ + " AND c.TABLE_NAME = ? ORDER BY k.ORDINAL_POSITION",
                  {TParam::Text(table_)});
        while (s.Fetch())
            keys_.push_back(Column(s.GetText(0).value_or("")));
        if (!keys_.empty()) return;
        // A trace saved by SQL Server Profiler numbers its rows without declaring a key.
        for (const TColumn& c : columns_)
            if (SameAsciiNoCase(c.Name, "RowNumber")) {
                keys_.push_back(c);
                return;
            }
        FailW(W("У таблицы ") + Shown(table_) +
              W(" нет первичного ключа и поля RowNumber: строки нельзя записать по одной"));
    }

    // SQL Server: the national types hold everything, the others their collation's code
    // page. PostgreSQL: every text the database's encoding.
    TCharset ResultCharset() {
        std::string charset = result_.CharacterSet;
        if (kind_ == TServerKind::PostgreSQL) {
            TTextStatement s(c_);
            s.Execute("SELECT current_setting('server_encoding')");
            charset = s.Fetch() ? Lower(s.GetText(0).value_or("")) : std::string();
            if (charset == "sql_ascii") return TCharset::Unicode; // bytes kept as sent
        } else if (result_.Type == "nchar" || result_.Type == "nvarchar" ||
                   result_.Type == "ntext") {
            return TCharset::Unicode;
        }
        if (charset == "utf8" || charset == "unicode") return TCharset::Unicode;
        if (charset == "cp1251" || charset == "win1251" || charset == "windows-1251")
            return TCharset::Win1251;
        if (charset == "iso_1" || charset == "cp1252" || charset == "latin1")
            return TCharset::Latin1;
        return TCharset::Ascii;
    }

    odbc::TConnection& c_;
    TServerKind kind_;
    std::string schema_;
    std::string table_;
    std::vector<TColumn> columns_;
    TColumn text_;
    TColumn result_;
    std::vector<TColumn> keys_;
    TCharset resultCharset_ = TCharset::Unicode;
};

struct TRow {
    std::vector<std::string> Key;
    std::optional<std::string> Translation;
};

// Windows-1251, for messages.
std::string KeyText(const TTraceTable& table, const TRow& row) {
    std::string text;
    for (std::size_t i = 0; i < row.Key.size(); ++i)
        text += (i ? ", " : "") + Shown(table.Keys()[i].Name) + "=" + Shown(row.Key[i]);
    return text;
}

} // namespace

std::size_t TranslateTraceTable(odbc::TConnection& connection, TServerKind kind,
                                const TDBMapping& mapping, const TTraceTableNames& names,
                                const TTraceTranslateEvents& events) {
    const auto log = [&](const std::string& line) {
        if (events.Log) events.Log(line);
    };
    // Reported when the percentage changes: a window repaints its bar at each report.
    int shown = -1;
    const auto progress = [&](std::size_t done, std::size_t total, int from) {
        if (!events.Progress || !total) return;
        const int percent = from + static_cast<int>(done * 50 / total);
        if (percent != shown) events.Progress(shown = percent);
    };
    const TTraceTable table(connection, kind, names);
    std::size_t total = 0;
    {
        TTextStatement count(connection);
        count.Execute("SELECT COUNT(*) FROM " + table.Quote(table.Name()));
        if (count.Fetch()) total = std::stoull(count.GetText(0).value_or("0"));
    }
    log(W("Таблица ") + Shown(table.Name()) + ": " + std::to_string(total) + W(" строк"));

    // Everything is read and translated first: a translation too long for its column stops
    // the processing before any row is written.
    // A row whose text or key the driver could not give whole, or whose translation the
    // result column cannot hold as it is (a code page without some of its characters), is
    // left as it is and named in the log: written, it would carry "?" in their place.
    std::vector<TRow> rows;
    rows.reserve(total);
    std::size_t kept = 0;
    {
        TTextStatement select(connection);
        select.Execute(table.SelectRows());
        const int keyCount = static_cast<int>(table.Keys().size());
        std::size_t read = 0;
        while (select.Fetch()) {
            progress(++read, std::max(total, read), 0);
            TRow row;
            bool exact = true;
            for (int k = 0; k < keyCount; ++k) {
                bool whole = true;
                const std::optional<std::string> key = select.GetText(k, &whole);
                if (!key) Fail("Пустое значение ключа");
                row.Key.push_back(*key);
                exact = exact && whole;
            }
            bool whole = true;
            if (const std::optional<std::string> text = select.GetText(keyCount, &whole))
                row.Translation = TranslateQuery(*text, mapping, kind, true);
            const char* why = !(exact && whole) ? "текст или ключ строки не передается без потерь"
                              : row.Translation && !Holds(table.ResultCharset(), *row.Translation)
                                  ? "в кодировке поля для результата нет всех символов перевода"
                                  : nullptr;
            if (why) {
                ++kept;
                log(W("Строка ") + KeyText(table, row) + W(" оставлена без перевода: ") + W(why));
                continue;
            }
            const std::optional<long long> max = table.Result().MaxChars;
            const std::size_t length = row.Translation ? Length(*row.Translation, kind) : 0;
            if (max && static_cast<long long>(length) > *max)
                FailW(W("Перевод строки ") + KeyText(table, row) + W(" длиной ") +
                      std::to_string(length) + W(" символов не помещается в поле ") +
                      Shown(table.Result().Name) + " (" + std::to_string(*max) + ")");
            rows.push_back(std::move(row));
        }
    }

    const std::string update = table.UpdateRow();
    connection.BeginTransaction();
    try {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::vector<TParam> params;
            params.push_back(rows[i].Translation ? TParam::Text(*rows[i].Translation)
                                                 : TParam::Null());
            for (const std::string& key : rows[i].Key)
                params.push_back(TParam::Text(key));
            connection.Execute(update, params, kText);
            progress(i + 1, rows.size(), 50);
        }
        connection.Commit();
    } catch (...) {
        try {
            connection.Rollback();
        } catch (...) {
            // The first error says what went wrong; a broken connection undoes the rows itself.
        }
        throw;
    }
    if (kept) log(W("Оставлено без перевода строк: ") + std::to_string(kept));
    log(W("Переведено строк: ") + std::to_string(rows.size()));
    if (events.Progress) events.Progress(100);
    return rows.size();
}

} // namespace mirovar
