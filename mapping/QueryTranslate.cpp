/*
 * Replaces database names in SQL text with the names the mapping gives them and leaves the other
 * bytes as they are. TLexer first cuts the text into tokens that hold byte offsets. TTranslator
 * then goes over the tokens to learn which table each alias and each statement refers to, and
 * again to put the new names in. The text of a statement passed as a literal to a call such as
 * sp_executesql goes through a nested TTranslator of its own.
 */
#include "mapping/QueryTranslate.h"

#include "base/Encoding.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace mirovar {

namespace {

// String stands only for a closed literal in plain single quotes; E'...' and dollar-quoted bodies
// leave no token.
enum class TTokenKind : std::uint8_t { Name, Dot, String, Other };

// Begin and End are byte offsets into the lexed text, End one past the last byte, and for a quoted
// name or a string they take in the quotes. Name is a view of that same text, which must outlive
// the token.
struct TToken {
    TTokenKind Kind = TTokenKind::Other;
    std::size_t Begin = 0;
    std::size_t End = 0;
    std::string_view Name; // the identifier without its quotes (their doubling left as is)
    bool Quoted = false;
};

// Bytes from 0x80 up count as letters, so Cyrillic names stay whole in Windows-1251 and in UTF-8
// alike. With '@' and '#' included, @_Fld6 is one name that begins with '@' and is therefore left
// alone.
bool IsNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '@' || c == '#' ||
           c >= 0x80;
}

bool IsNamePart(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '$';
}

// Splits the text into names, dots and other tokens; blanks, comments and literals (strings,
// PostgreSQL's dollar-quoted bodies) are skipped, so nothing inside them is ever a name.
class TLexer {
public:
    explicit TLexer(std::string_view text) : s_(text) {}

    // Each pass of the loop must move i_ forward or leave the loop. The order of the branches
    // matters: comments are tried before '-' and '/' can become tokens of their own, and dollar
    // quotes before a lone '$' does.
    std::vector<TToken> Tokens() {
        std::vector<TToken> tokens;
        while (i_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[i_]);
            const std::size_t begin = i_;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                ++i_;
            } else if (c == '-' && Next() == '-') {
                while (i_ < s_.size() && s_[i_] != '\n')
                    ++i_;
            } else if (c == '/' && Next() == '*') {
                SkipBlockComment();
            } else if (c == '\'') {
                // An unclosed literal gives no token, so code that handles a String token may
                // count on a quote at both ends.
                if (SkipString(false)) tokens.push_back({TTokenKind::String, begin, i_, {}, false});
            } else if (c == '"' || c == '[') {
                const char close = c == '"' ? '"' : ']';
                ++i_;
                // A doubled closing quote belongs to the name and is stepped over as a pair:
                // [a]]b] gives the name a]]b.
                while (i_ < s_.size() && !(s_[i_] == close && Next() != close))
                    i_ += s_[i_] == close ? 2 : 1;
                // Without its closing quote it is no name.
                if (i_ >= s_.size()) {
                    tokens.push_back({TTokenKind::Other, begin, i_, {}, false});
                    break;
                }
                tokens.push_back(
                    {TTokenKind::Name, begin, i_ + 1, s_.substr(begin + 1, i_ - begin - 1), true});
                ++i_;
            } else if (c == '$' && SkipDollarQuoted()) {
            } else if (c >= '0' && c <= '9') {
                // A number takes its fraction and any letters stuck to it, so 1.5 yields no Dot
                // token and 12_Fld6 yields no name.
                while (i_ < s_.size() && (IsNamePart(static_cast<unsigned char>(s_[i_])) ||
                                          (s_[i_] == '.' && IsDigit(Next()))))
                    ++i_;
                tokens.push_back({TTokenKind::Other, begin, i_, {}, false});
            } else if (IsNameStart(c)) {
                while (i_ < s_.size() && IsNamePart(static_cast<unsigned char>(s_[i_])))
                    ++i_;
                // E'...' of PostgreSQL: a string with backslash escapes.
                if (i_ - begin == 1 && (c == 'E' || c == 'e') && i_ < s_.size() && s_[i_] == '\'') {
                    // The result is ignored: closed or not, such a string leaves no token and is
                    // never taken for a statement.
                    SkipString(true);
                } else {
                    tokens.push_back(
                        {TTokenKind::Name, begin, i_, s_.substr(begin, i_ - begin), false});
                }
            } else {
                ++i_;
                tokens.push_back(
                    {c == '.' ? TTokenKind::Dot : TTokenKind::Other, begin, i_, {}, false});
            }
        }
        return tokens;
    }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    // Zero at the end of the text matches none of the characters it is compared with, so callers
    // need no bounds check.
    char Next() const { return i_ + 1 < s_.size() ? s_[i_ + 1] : '\0'; }

    // True when the literal is closed.
    bool SkipString(bool backslashes) {
        ++i_;
        while (i_ < s_.size()) {
            if (backslashes && s_[i_] == '\\') {
                // When the backslash is the last byte, this steps past the end of the text; the
                // assignment after the loop brings i_ back.
                i_ += 2;
            } else if (s_[i_] == '\'') {
                // A doubled quote is a quote inside the literal; a single one closes it.
                if (Next() != '\'') {
                    ++i_;
                    return true;
                }
                i_ += 2;
            } else {
                ++i_;
            }
        }
        i_ = s_.size();
        return false;
    }

    // Both servers nest block comments.
    void SkipBlockComment() {
        std::size_t depth = 0;
        while (i_ < s_.size()) {
            if (s_[i_] == '/' && Next() == '*') {
                ++depth;
                i_ += 2;
            } else if (s_[i_] == '*' && Next() == '/') {
                i_ += 2;
                if (--depth == 0) return;
            } else {
                ++i_;
            }
        }
    }

    // $tag$ ... $tag$; false (nothing consumed) when this '$' opens none.
    bool SkipDollarQuoted() {
        std::size_t j = i_ + 1;
        // A digit after '$' means a parameter such as $1, not a tag.
        if (j < s_.size() && IsDigit(s_[j])) return false;
        while (j < s_.size() && IsNamePart(static_cast<unsigned char>(s_[j])) && s_[j] != '$')
            ++j;
        if (j >= s_.size() || s_[j] != '$') return false;
        // The tag includes both of its '$'. For $$_Fld6$$ it is "$$", the search from offset 2
        // finds its match at 7, and i_ moves to 9. Without a match the rest of the text is
        // skipped.
        const std::string_view tag = s_.substr(i_, j + 1 - i_);
        const std::size_t close = s_.find(tag, j + 1);
        i_ = close == std::string_view::npos ? s_.size() : close + tag.size();
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// Makes the key of aliases_. Storing and looking up must both go through it, or T1 and t1 would be
// different aliases.
std::string Folded(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = AsciiUpper(c);
    return out;
}

// Words after a table that are not an alias given to it.
bool IsClauseWord(std::string_view word) {
    // Without this list, "_Reference5 WHERE" would record WHERE as an alias. It is consulted for
    // unquoted names only, so [Order] can still be one.
    static constexpr std::array<std::string_view, 38> kWords = {
        "AS",      "ON",     "WHERE",     "JOIN",      "INNER",  "LEFT",   "RIGHT", "FULL",
        "OUTER",   "CROSS",  "GROUP",     "ORDER",     "HAVING", "UNION",  "WITH",  "SET",
        "VALUES",  "SELECT", "FROM",      "INTO",      "LIMIT",  "OFFSET", "WHEN",  "THEN",
        "ELSE",    "END",    "AND",       "OR",        "NOT",    "OPTION", "FOR",   "USING",
        "NATURAL", "EXCEPT", "INTERSECT", "RETURNING", "OUTPUT", "APPLY",
    };
    for (std::string_view w : kWords)
        if (SameAsciiNoCase(w, word)) return true;
    return false;
}

// Returns a view into its argument, which must outlive the result; a name without a dot comes back
// whole.
std::string_view LastSegment(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// Translates one text, once: Run fills the alias and statement tables by appending to them, so an
// object must not be run twice. It holds views and references, so both the text and the mapping
// must outlive it.
class TTranslator {
public:
    TTranslator(std::string_view sql, const TDBMapping& mapping, TServerKind dialect, bool utf8,
                int depth = 0)
        : sql_(sql), m_(mapping), dialect_(dialect), utf8_(utf8), depth_(depth),
          tokens_(TLexer(sql).Tokens()) {}

    std::string Run() {
        // Must come before any Translate call, which reads the aliases and the per-token statement
        // numbers filled in here.
        FindAliases();
        const std::vector<bool> statements = StatementLiterals();
        std::string out;
        out.reserve(sql_.size() + sql_.size() / 4);
        // Everything before this offset is already in the output. Text between replaced names is
        // copied in one piece when the next replacement or the end comes, which keeps blanks,
        // comments and untouched names byte for byte.
        std::size_t copied = 0;
        for (std::size_t i = 0; i < tokens_.size(); ++i) {
            const TToken& t = tokens_[i];
            if (statements[i]) {
                // The opening quote is copied with the text before it, and `copied` then stops at
                // the closing quote, so the next copy brings that one in.
                out.append(sql_.substr(copied, t.Begin + 1 - copied));
                out += TranslateLiteral(sql_.substr(t.Begin + 1, t.End - t.Begin - 2));
                copied = t.End - 1;
                continue;
            }
            if (t.Kind != TTokenKind::Name) continue;
            const std::string name = Translate(i);
            // An empty result means the name is not known well enough to replace; it is copied
            // later with the text around it.
            if (name.empty()) continue;
            out.append(sql_.substr(copied, t.Begin - copied));
            out += Quote(name);
            copied = t.End;
        }
        out.append(sql_.substr(copied));
        return out;
    }

private:
    // A trace of Microsoft SQL Server shows most statements as the text literal of a call:
    // sp_executesql N'SELECT ...', N'@P1 ...', ... (or sp_prepexec, sp_prepare,
    // sp_cursorprepexec, with the parameter declarations first). The statement is the
    // first literal of the call that is not a declaration list.
    std::vector<bool> StatementLiterals() const {
        // One flag per token. At the depth limit all of them stay false, so names at that level
        // are still translated but its literals are left as they are.
        std::vector<bool> statements(tokens_.size());
        if (depth_ >= kMaxDepth) return statements;
        static constexpr std::string_view kCalls[] = {"sp_executesql", "sp_prepexec", "sp_prepare",
                                                      "sp_cursorprepexec"};
        bool inCall = false;
        for (std::size_t i = 0; i < tokens_.size(); ++i) {
            const TToken& t = tokens_[i];
            // The N before N'...' is a Name token too; it matches no call and does not end the
            // search.
            if (t.Kind == TTokenKind::Name && !t.Quoted) {
                for (std::string_view call : kCalls)
                    if (SameAsciiNoCase(t.Name, call)) inCall = true;
            } else if (t.Kind == TTokenKind::Other && sql_[t.Begin] == ';') {
                inCall = false;
            } else if (inCall && t.Kind == TTokenKind::String) {
                const std::string_view text = sql_.substr(t.Begin + 1, t.End - t.Begin - 2);
                const std::size_t first = text.find_first_not_of(" \t\r\n");
                // A list such as N'@P1 int' begins with '@'. It is passed over with inCall still
                // set, so the literal after it is considered next.
                if (first != std::string_view::npos && text[first] == '@') continue;
                statements[i] = true;
                // Later literals of the same call are parameter declarations or values and must
                // not be translated.
                inCall = false;
            }
        }
        return statements;
    }

    // The literal's text with its doubled quotes made single, translated, and doubled again;
    // the names put in have no quote, so the rest keeps its bytes.
    std::string TranslateLiteral(std::string_view literal) const {
        std::string inner;
        inner.reserve(literal.size());
        // Inside a closed literal quotes come only in pairs, so skipping the byte after each one
        // drops its double: a''b becomes a'b.
        for (std::size_t k = 0; k < literal.size(); ++k) {
            inner += literal[k];
            if (literal[k] == '\'') ++k;
        }
        // The nested translator finds its own aliases, as the inner statement has its own tables;
        // the depth it gets stops endless nesting.
        const std::string translated = TTranslator(inner, m_, dialect_, utf8_, depth_ + 1).Run();
        std::string out;
        out.reserve(translated.size() + literal.size() - inner.size());
        for (char c : translated) {
            out += c;
            if (c == '\'') out += c;
        }
        return out;
    }

    // Only names beginning with "_" are database names of the layout.
    const TMappedTable* Table(const TToken& t) const {
        if (t.Kind != TTokenKind::Name || t.Name.empty() || t.Name[0] != '_') return nullptr;
        return m_.FindTable(t.Name);
    }

    // Blanks and comments leave no tokens, so a dot counts as adjacent even in "T1 . _Fld6".
    bool AfterDot(std::size_t i) const { return i > 0 && tokens_[i - 1].Kind == TTokenKind::Dot; }
    bool BeforeDot(std::size_t i) const {
        return i + 1 < tokens_.size() && tokens_[i + 1].Kind == TTokenKind::Dot;
    }

    // "_Reference12 T1", "_Reference12 AS T1": the alias stands for the table in the text.
    void FindAliases() {
        statements_.emplace_back();
        for (std::size_t i = 0; i < tokens_.size(); ++i) {
            if (tokens_[i].Kind == TTokenKind::Other && sql_[tokens_[i].Begin] == ';')
                statements_.emplace_back();
            // Runs for every token before any `continue`, which keeps statementOf_ parallel to
            // tokens_. The ";" itself counts to the statement it opens.
            statementOf_.push_back(statements_.size() - 1);
            // A table name followed by a dot qualifies a column, as in _Reference5._Code, and can
            // have no alias after it.
            const TMappedTable* table = BeforeDot(i) ? nullptr : Table(tokens_[i]);
            if (!table) continue;
            TStatement& statement = statements_.back();
            // Naming the same table again, as a self-join does, keeps it the single one; only a
            // different table sets Several.
            if (!statement.Single)
                statement.Single = table;
            else if (statement.Single != table)
                statement.Several = true;
            std::size_t a = i + 1;
            if (a < tokens_.size() && tokens_[a].Kind == TTokenKind::Name && !tokens_[a].Quoted &&
                SameAsciiNoCase(tokens_[a].Name, "AS"))
                ++a;
            // A comma, a bracket or the end of the text after the table means it has no alias, and
            // so does a name that qualifies something else.
            if (a >= tokens_.size() || tokens_[a].Kind != TTokenKind::Name || BeforeDot(a) ||
                (!tokens_[a].Quoted && IsClauseWord(tokens_[a].Name)))
                continue;
            aliases_.emplace(Folded(tokens_[a].Name), table);
        }
    }

    // The table a column of name token `i` belongs to: by its qualifier, or the only one of
    // its statement.
    const TMappedTable* ContextOf(std::size_t i) const {
        // A bare column is resolved only when its statement names exactly one table; with two it
        // could belong to either, so it stays as it is.
        if (!AfterDot(i)) {
            const TStatement& statement = statements_[statementOf_[i]];
            return statement.Several ? nullptr : statement.Single;
        }
        // A qualifier that is neither a table nor a known alias gives null and does not fall back
        // to the statement's table: T9._Code with T9 unknown is left alone.
        if (i < 2 || tokens_[i - 2].Kind != TTokenKind::Name) return nullptr;
        if (const TMappedTable* table = Table(tokens_[i - 2])) return table;
        const auto it = aliases_.find(Folded(tokens_[i - 2].Name));
        return it == aliases_.end() ? nullptr : it->second;
    }

    // Tries the most certain reading first: a table, then a name the mapping ties to one object,
    // and last a column that only its context can place. Empty means the name is to be left in the
    // text.
    std::string Translate(std::size_t i) const {
        const TToken& t = tokens_[i];
        if (t.Name.empty() || t.Name[0] != '_') return {};
        if (const TMappedTable* table = Table(t)) return table->ViewName;
        if (const TMappedObject* object = m_.FindByDBName(t.Name)) {
            // Stands in when the object's table is not found in the mapping; the owner is then
            // taken from the object's full name.
            static const TMappedTable kNone;
            const TMappedTable* table = m_.FindTable(object->Table);
            const std::string alias = m_.ColumnAlias(table ? *table : kNone, t.Name);
            if (alias.empty()) return {};
            return std::string(table ? LastSegment(table->ViewName) : OwnerOf(*object)) + "." +
                   alias;
        }
        const TMappedTable* context = ContextOf(i);
        if (!context) return {};
        const std::string alias = m_.ColumnAlias(*context, t.Name);
        if (alias.empty()) return {};
        // The table's last segment and the column alias are joined by a dot into one name, which
        // Run hands to Quote as a whole.
        return std::string(LastSegment(context->ViewName)) + "." + alias;
    }

    // "Справочник.Потерянный.Реквизит.Код" -> "Потерянный": the owner of a field whose table
    // has no database name.
    static std::string_view OwnerOf(const TMappedObject& object) {
        std::string_view name = object.FullName;
        // Cuts the last two segments, here "Код" and "Реквизит", and the last segment of what
        // remains is the owner. It stops early when no dot is left.
        for (int k = 0; k < 2 && name.rfind('.') != std::string_view::npos; ++k)
            name = name.substr(0, name.rfind('.'));
        return LastSegment(name);
    }

    // The mapping's names are Windows-1251, so they are converted when the text around them is
    // UTF-8; mixing the two would garble the result.
    std::string Quote(const std::string& name) const {
        const std::string quoted = QuoteIdentifier(name, dialect_);
        return utf8_ ? Win1251ToUtf8(quoted) : quoted;
    }

    std::string_view sql_;
    const TDBMapping& m_;
    TServerKind dialect_;
    bool utf8_;
    // Statements inside literals inside statements: a few levels are all a trace has.
    static constexpr int kMaxDepth = 4;
    // 0 for the text the caller gave, one more for each literal entered.
    int depth_;
    std::vector<TToken> tokens_;
    std::unordered_map<std::string, const TMappedTable*> aliases_;
    // Single is the first table named in the statement, null when there is none; Several says that
    // a different one was named as well.
    struct TStatement {
        const TMappedTable* Single = nullptr;
        bool Several = false;
    };
    std::vector<TStatement> statements_;   // split at ";"
    std::vector<std::size_t> statementOf_; // per token
};

} // namespace

// A new translator is made for each call, so no alias carries over from one text to the next.
std::string TranslateQuery(std::string_view sql, const TDBMapping& mapping, TServerKind dialect,
                           bool utf8) {
    return TTranslator(sql, mapping, dialect, utf8).Run();
}

} // namespace mirovar
