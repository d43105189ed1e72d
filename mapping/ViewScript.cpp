/*
 * Builds a script of SQL views, one for each mapped table that is linked and has columns, under
 * names the server accepts. BuildViewScript walks the mapped tables, takes their columns from the
 * catalog when there is one and from the mapping otherwise, and leaves a comment line for a table
 * it skips. One TNameScope spans the script's views and a fresh one serves each view's columns;
 * both rely on FitIdentifier for length and FoldCase for uniqueness. Names stay in Windows-1251,
 * so PostgreSQL's byte limit is worked out from the UTF-8 size of each character.
 */
#include "mapping/ViewScript.h"

#include "base/Encoding.h"

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace mirovar {

namespace {

std::string W(std::string_view utf8) {
    return Utf8ToWin1251(utf8);
}

constexpr std::size_t kMSSQLLimit = 128;     // characters of a sysname
constexpr std::size_t kPostgreSQLLimit = 63; // bytes: NAMEDATALEN - 1

// The UTF-8 length of one Windows-1251 character, found without converting the text: a Latin
// letter gives 1, a Cyrillic one such as U+0410 gives 2, the sign № (U+2116) gives 3.
std::size_t Utf8Size(char c) {
    const char32_t cp = Win1251ToCodePoint(static_cast<unsigned char>(c));
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
}

// Measured in the unit of the dialect's limit: Windows-1251 has one byte per character, so the
// plain size already counts characters.
std::size_t IdentifierSize(std::string_view name, TServerKind dialect) {
    if (dialect == TServerKind::MSSQL) return name.size();
    std::size_t size = 0;
    for (const char c : name)
        size += Utf8Size(c);
    return size;
}

// 32-bit FNV-1a over the Windows-1251 bytes; the unsigned product wraps, as the algorithm expects.
// The result ends up in shortened names, so a change here renames those views and columns.
std::uint32_t Fnv1a(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

// Letters of both alphabets in upper case: Microsoft SQL Server compares names so.
std::string FoldCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        // In Windows-1251 the letters а-я at 0xE0-0xFF lie 0x20 above А-Я, so 0xE0 becomes 0xC0; ё
        // sits outside that run and needs its own case.
        if (u >= 'a' && u <= 'z')
            c = static_cast<char>(u - 32);
        else if (u >= 0xE0)
            c = static_cast<char>(u - 0x20);
        else if (u == 0xB8) // ё
            c = static_cast<char>(0xA8);
    }
    return out;
}

// Control characters would end a comment line early or make a name unusable.
std::string WithoutControls(std::string_view text, char replacement) {
    std::string out(text);
    // Without the cast, Cyrillic bytes would be negative where char is signed, pass the test and
    // be replaced.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = replacement;
    return out;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// The full name of a view with its kind words as 1C developers abbreviate them: "Док.Заказ.ТЧ.
// Товары" fits where "Документ.Заказ.ТабличнаяЧасть.Товары" does not (63 bytes are 31
// Cyrillic letters).
std::string Abbreviated(std::string_view name) {
    struct TWord {
        std::string Full;
        std::string Short;
    };
    static const std::vector<TWord> kinds = [] {
        std::vector<TWord> words;
        for (const auto& [full, brief] : {std::pair{"Справочник.", "Спр."},
                                          {"Документ.", "Док."},
                                          {"Перечисление.", "Пер."},
                                          {"ПланВидовХарактеристик.", "ПВХ."},
                                          {"РегистрСведений.", "РС."},
                                          {"РегистрНакопления.", "РН."},
                                          {"РегистрБухгалтерии.", "РБ."},
                                          {"РегистрРасчета.", "РР."},
                                          {"ПланОбмена.", "ПО."},
                                          {"БизнесПроцесс.", "БП."},
                                          {"Задача.", "Зд."}})
            words.push_back({W(full), W(brief)});
        return words;
    }();
    static const std::string part = W(".ТабличнаяЧасть.");
    static const std::string partShort = W(".ТЧ.");
    std::string out(name);
    for (const TWord& kind : kinds) {
        if (out.compare(0, kind.Full.size(), kind.Full) != 0) continue;
        out.replace(0, kind.Full.size(), kind.Short);
        break;
    }
    if (const std::size_t at = out.find(part); at != std::string::npos)
        out.replace(at, part.size(), partShort);
    return out;
}

// Names taken within one scope (the views of a script, the columns of a view).
class TNameScope {
public:
    explicit TNameScope(TServerKind dialect) : dialect_(dialect) {}

    // `abbreviate`: a view's full name, shortened by its kind words first where it is long.
    std::string Take(std::string_view wanted, bool abbreviate = false) {
        std::string base = WithoutControls(wanted, '_');
        // A fitted name that differs from the base means the base is too long; a name that fits
        // keeps its full kind words.
        if (abbreviate && FitIdentifier(base, dialect_) != base) base = Abbreviated(base);
        std::string name = FitIdentifier(base, dialect_);
        // The number goes on the base, not on the already cut name, and the whole is fitted again:
        // in a long name the cut may drop "_2", but the hash covers it and changes. With short
        // names, "Цена" and then "цена" give "Цена" and "цена_2". The loop ends once the folded
        // name is new to the set.
        for (int n = 2; !used_.insert(FoldCase(name)).second; ++n)
            name = FitIdentifier(base + "_" + std::to_string(n), dialect_);
        return name;
    }

private:
    TServerKind dialect_;
    std::unordered_set<std::string> used_;
};

struct TSelectedColumn {
    std::string Source; // as the table has it
    std::string Alias;  // as wanted, before the scope makes it fit and unique
};

// The comment lines of the script (Windows-1251).
struct TViewScriptTexts {
    std::string FromModel =
        W("-- Построено по модели без чтения базы: стандартный состав колонок таблиц");
    std::string FromDatabase = W("-- Построено по колонкам таблиц базы");
    std::string Configuration = W("-- Конфигурация: ");
    std::string Server = W("-- Сервер: ");
    std::string Views = W("-- Представлений: ");
    std::string NoLink = W(": нет имени таблицы в DBnames, представление не создано");
    std::string NoTable = W(": в базе нет таблицы ");
    std::string NotMade = W(", представление не создано");
    std::string NoColumns = W(": нет колонок, представление не создано");
};

const TViewScriptTexts& ViewScriptTexts() {
    static const TViewScriptTexts texts;
    return texts;
}

} // namespace

std::string FitIdentifier(std::string_view name, TServerKind dialect) {
    const std::size_t limit = dialect == TServerKind::MSSQL ? kMSSQLLimit : kPostgreSQLLimit;
    if (IdentifierSize(name, dialect) <= limit) return std::string(name);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "~%08x", static_cast<unsigned>(Fnv1a(name)));
    // The suffix takes 9 of the limit, leaving 119 characters or 54 bytes. On PostgreSQL 32
    // Cyrillic letters are 64 bytes, one over the limit, so 27 letters stay and the result is
    // exactly 63 bytes.
    const std::size_t room = limit - IdentifierSize(suffix, dialect);
    std::string out;
    std::size_t size = 0;
    for (const char c : name) {
        const std::size_t next = dialect == TServerKind::MSSQL ? 1 : Utf8Size(c);
        // Stops before a character that would not fit whole, so the UTF-8 form is not cut inside a
        // letter: with 53 bytes used, a two-byte letter ends the loop.
        if (size + next > room) break;
        out += c;
        size += next;
    }
    return out + suffix;
}

TViewScript BuildViewScript(const TDBMapping& mapping, TServerKind dialect,
                            const TColumnCatalog* catalog) {
    const TViewScriptTexts& t = ViewScriptTexts();
    // Keys are folded so that a table the catalog lists as "_reference1" is found by the mapping
    // name "_Reference1". The values point into the catalog, and of names equal after folding the
    // first one stays.
    std::unordered_map<std::string, const TTableColumns*> tables;
    if (catalog)
        for (const TTableColumns& table : catalog->Tables)
            tables.emplace(FoldCase(table.Table), &table);

    TViewScript script;
    std::string body;
    TNameScope viewNames(dialect);
    for (const TMappedTable& table : mapping.Tables()) {
        const std::string title = "-- " + WithoutControls(table.ViewName, ' ');
        if (!table.Linked) {
            body += title + t.NoLink + "\n\n";
            continue;
        }
        std::string source = table.Name;
        std::vector<TSelectedColumn> selected;
        if (catalog) {
            const auto found = tables.find(FoldCase(table.Name));
            if (found == tables.end()) {
                body += title + t.NoTable + WithoutControls(table.Name, ' ') + t.NotMade + "\n\n";
                continue;
            }
            // The catalog's own spelling goes into the quotes, since PostgreSQL matches a quoted
            // name by exact case.
            source = found->second->Table;
            for (const std::string& column : found->second->Columns) {
                const std::string alias = mapping.ColumnAlias(table, column);
                selected.push_back({column, alias.empty() ? column : alias});
            }
        } else {
            // 1C:Enterprise creates its PostgreSQL tables without quotes: in lower case.
            if (dialect == TServerKind::PostgreSQL) source = AsciiLower(source);
            for (const TMappedColumn& column : table.Columns)
                selected.push_back(
                    {dialect == TServerKind::PostgreSQL ? AsciiLower(column.DBName) : column.DBName,
                     column.Alias});
        }
        // Checked before a view name is taken, so that a skipped table uses up no name.
        if (selected.empty()) {
            body += title + t.NoColumns + "\n\n";
            continue;
        }

        TViewDefinition view;
        view.Name = viewNames.Take(table.ViewName, true);
        view.Table = source;
        // PostgreSQL replaces a view only with the same leading columns: one made from an
        // earlier script (another layout, another model) goes first.
        std::string statement = dialect == TServerKind::MSSQL
                                    ? "CREATE OR ALTER VIEW "
                                    : "DROP VIEW IF EXISTS " + QuoteIdentifier(view.Name, dialect) +
                                          ";\nCREATE OR REPLACE VIEW ";
        statement += QuoteIdentifier(view.Name, dialect) + " AS\nSELECT\n";
        // A new scope for each view, since column names need to differ only within one view.
        TNameScope columnNames(dialect);
        for (std::size_t i = 0; i < selected.size(); ++i) {
            view.Columns.push_back(columnNames.Take(selected[i].Alias));
            statement += "    " + QuoteIdentifier(selected[i].Source, dialect) + " AS " +
                         QuoteIdentifier(view.Columns.back(), dialect) +
                         (i + 1 < selected.size() ? ",\n" : "\n");
        }
        statement += "FROM " + QuoteIdentifier(source, dialect);
        // The terminator goes into the text only: GO is a batch separator for client tools, not
        // SQL the server runs. The statement has to be copied here before the move below gives it
        // away.
        body += title + ": " + WithoutControls(table.Name, ' ') + "\n" + statement +
                (dialect == TServerKind::MSSQL ? "\nGO\n\n" : ";\n\n");
        script.Statements.push_back(std::move(statement));
        script.Views.push_back(std::move(view));
    }

    // Put together last, because the count of views is known only after the loop.
    script.Text = (catalog ? t.FromDatabase : t.FromModel) + "\n" + t.Configuration +
                  WithoutControls(mapping.ConfigName(), ' ') + "\n" + t.Server +
                  (dialect == TServerKind::MSSQL ? "Microsoft SQL Server" : "PostgreSQL") + "\n" +
                  t.Views + std::to_string(script.Views.size()) + "\n\n" + body;
    return script;
}

} // namespace mirovar
