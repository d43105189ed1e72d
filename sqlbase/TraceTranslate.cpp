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
using odbc::TStatement;

std::string W(std::string_view utf8) {
    return Utf8ToWin1251(utf8);
}

struct TColumn {
    std::string Name;
    std::string Type;                  // DATA_TYPE in lower case
    std::optional<long long> MaxChars; // none for a type without a limit
};

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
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
    FailW(W("Ключ ") + key.Name + W(" типа ") + key.Type +
          W(" не поддерживается: нужен целый, числовой, строковый ключ или GUID"));
}

class TTraceTable {
public:
    TTraceTable(odbc::TConnection& c, TServerKind kind, const TTraceTableNames& names)
        : c_(c), kind_(kind),
          schema_(kind == TServerKind::PostgreSQL ? "current_schema()" : "SCHEMA_NAME()") {
        if (names.Table.empty() || names.TextColumn.empty() || names.ResultColumn.empty())
            Fail("Не заданы имя таблицы, поля с текстом или поля для результата перевода");
        table_ = FindTable(names.Table);
        ReadColumns();
        text_ = Column(names.TextColumn);
        result_ = Column(names.ResultColumn);
        if (!IsTextType(result_.Type))
            FailW(W("Поле ") + result_.Name + W(" для результата перевода не строковое (") +
                  result_.Type + ")");
        ReadKey();
        for (const TColumn& k : keys_)
            if (SameAsciiNoCase(k.Name, result_.Name))
                FailW(W("Поле ") + result_.Name + W(" для результата перевода входит в ключ"));
    }

    const std::string& Name() const { return table_; }
    const TColumn& Result() const { return result_; }
    const std::vector<TColumn>& Keys() const { return keys_; }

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
        TStatement s(c_);
        s.Execute("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = " +
                      schema_ + " AND UPPER(TABLE_NAME) = UPPER(?)",
                  {TParam::Text(name)});
        std::vector<std::string> found;
        while (s.Fetch())
            found.push_back(s.GetText(0).value_or(""));
        for (const std::string& f : found)
            if (f == name) return f;
        if (found.size() == 1) return found[0];
        if (found.empty()) FailW(W("Не найдена таблица ") + name);
        FailW(W("Таблиц с именем ") + name + W(" несколько, они различаются регистром букв"));
    }

    void ReadColumns() {
        TStatement s(c_);
        s.Execute("SELECT COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH FROM "
                  "INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = " +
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
            columns_.push_back(std::move(column));
        }
    }

    TColumn Column(const std::string& name) const {
        for (const TColumn& c : columns_)
            if (c.Name == name) return c;
        for (const TColumn& c : columns_)
            if (SameAsciiNoCase(c.Name, name)) return c;
        FailW(W("В таблице ") + table_ + W(" нет поля ") + name);
    }

    void ReadKey() {
        TStatement s(c_);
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
        FailW(W("У таблицы ") + table_ +
              W(" нет первичного ключа и поля RowNumber: строки нельзя записать по одной"));
    }

    odbc::TConnection& c_;
    TServerKind kind_;
    std::string schema_;
    std::string table_;
    std::vector<TColumn> columns_;
    TColumn text_;
    TColumn result_;
    std::vector<TColumn> keys_;
};

struct TRow {
    std::vector<std::string> Key;
    std::optional<std::string> Translation;
};

std::string KeyText(const TTraceTable& table, const TRow& row) {
    std::string text;
    for (std::size_t i = 0; i < row.Key.size(); ++i)
        text += (i ? ", " : "") + table.Keys()[i].Name + "=" + row.Key[i];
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
        TStatement count(connection);
        count.Execute("SELECT COUNT(*) FROM " + table.Quote(table.Name()));
        if (count.Fetch()) total = std::stoull(count.GetText(0).value_or("0"));
    }
    log(W("Таблица ") + table.Name() + ": " + std::to_string(total) + W(" строк"));

    // Everything is read and translated first: a translation too long for its column stops
    // the processing before any row is written.
    std::vector<TRow> rows;
    rows.reserve(total);
    {
        TStatement select(connection);
        select.Execute(table.SelectRows());
        const int keyCount = static_cast<int>(table.Keys().size());
        while (select.Fetch()) {
            TRow row;
            for (int k = 0; k < keyCount; ++k) {
                const std::optional<std::string> key = select.GetText(k);
                if (!key) Fail("Пустое значение ключа");
                row.Key.push_back(*key);
            }
            if (const std::optional<std::string> text = select.GetText(keyCount))
                row.Translation = TranslateQuery(*text, mapping, kind);
            const std::optional<long long> max = table.Result().MaxChars;
            if (row.Translation && max && static_cast<long long>(row.Translation->size()) > *max)
                FailW(W("Перевод строки ") + KeyText(table, row) + W(" длиной ") +
                      std::to_string(row.Translation->size()) +
                      W(" символов не помещается в поле ") + table.Result().Name + " (" +
                      std::to_string(*max) + ")");
            rows.push_back(std::move(row));
            progress(rows.size(), std::max(total, rows.size()), 0);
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
            connection.Execute(update, params);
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
    log(W("Переведено строк: ") + std::to_string(rows.size()));
    if (events.Progress) events.Progress(100);
    return rows.size();
}

} // namespace mirovar
