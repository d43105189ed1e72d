/*
 * Turns the text of an infobase list into three groups of records, and those groups into rows of a
 * folder tree. ParseBaseList feeds the lines that aren't blank to a TReader, which holds one open
 * record and files it when the next header or the end of the text closes it, so Finish has to come
 * last. BaseGroupRows then builds a temporary folder tree from the records' paths and flattens it,
 * and AddBaseListTree hangs the resulting rows under display nodes. A separate part lists the
 * places where the file may lie and picks the first that exists.
 */
#include "baselist/BaseList.h"

#include "base/Encoding.h"
#include "base/Files.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirovar {

namespace {

// Blanks and control characters, as single bytes of the code page.
bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsTrimmed(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsTrimmed(s.back()))
        s.remove_suffix(1);
    return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// s without `front` characters at its start and `back` at its end; empty when too short.
std::string Cut(std::string_view s, std::size_t front, std::size_t back) {
    // Without this the unsigned subtraction below would wrap around; "?[A]" cut by 2 and 1 has 4 -
    // 3 = 1 character left, "A".
    if (s.size() < front + back) return {};
    return std::string(s.substr(front, s.size() - front - back));
}

// Works on one open record at a time. A header line opens it, the key lines fill it, and Close
// decides where it goes. A record with no "OrderInTree=" line has no group and is dropped.
class TReader {
public:
    // The line must not be empty, as front() and back() are read without a check; ParseBaseList
    // keeps blank lines out.
    void Line(std::string_view line) {
        if (line.size() >= 2 && line[1] == '[' && line.back() == ']') {
            // The first line of the file, its byte-order mark turned into "?".
            Open(Cut(line, 2, 1));
        } else if (line.front() == '[' && line.back() == ']') {
            Open(Cut(line, 1, 1));
        } else if (!current_) {
            // A key line before the first header.
        } else if (StartsWith(line, "Connect=")) {
            Connection(line.substr(8));
        } else if (StartsWith(line, "ID=")) {
            current_->ID = std::string(line.substr(3));
        } else if (StartsWith(line, "OrderInList=")) {
            ParseListNumber(line.substr(12), current_->OrderInList);
        } else if (StartsWith(line, "Folder=")) {
            current_->Folder = std::string(line.substr(7));
            hasFolder_ = true;
        } else if (StartsWith(line, "OrderInTree=")) {
            ParseListNumber(line.substr(12), current_->OrderInTree);
            // The first such line settles the group for good. A connection line that follows still
            // fills the record's fields but no longer moves it to another group.
            if (!entered_) {
                entered_ = true;
                group_ = web_ ? &list_.Web : current_->IsServer ? &list_.Server : &list_.File;
            }
        }
    }

    TBaseList Finish() {
        Close();
        return std::move(list_);
    }

private:
    void Open(std::string name) {
        // record_ is reused for each section, so the previous one has to be filed before it is
        // overwritten.
        Close();
        record_ = TBaseInfo{};
        record_.Name = std::move(name);
        current_ = &record_;
        entered_ = false;
        web_ = false;
        connected_ = false;
        hasFolder_ = false;
        group_ = nullptr;
    }

    // A record that entered the tree goes under the group of the moment it entered, with
    // every field its section gives, those after "OrderInTree=" included. A folder of the
    // list is no infobase.
    void Close() {
        const bool folder = hasFolder_ && !connected_;
        if (current_ && group_ && !folder) group_->push_back(std::move(record_));
        current_ = nullptr;
        group_ = nullptr;
    }

    void Connection(std::string_view text) {
        const std::vector<TConnectionPair> pairs = ParseConnectionPairs(text);
        const auto find = [&](std::string_view key) -> const std::string* {
            for (const TConnectionPair& pair : pairs)
                if (EqualsAscii(pair.Key, key)) return &pair.Value;
            return nullptr;
        };
        const std::string* server = find("Srvr");
        const std::string* file = find("File");
        const std::string* web = find("ws");
        // A line with none of the three keys changes nothing, so an earlier connection of the same
        // section stays in force and connected_ keeps its value.
        if (!server && !file && !web) return;
        connected_ = true;
        current_->IsServer = server != nullptr;
        // Server wins over file and file over web: a line with both File and ws counts as a file
        // infobase, with the file's path as its location.
        web_ = !server && !file;
        // Both are emptied first because a second connection line in one section could otherwise
        // leave parts of the earlier one behind.
        current_->Server.clear();
        current_->Location.clear();
        if (server) {
            // Without the reference the line names no database.
            if (const std::string* ref = find("Ref")) {
                current_->Server = *server;
                current_->Location = *ref;
            }
        } else {
            current_->Location = file ? *file : *web;
        }
    }

    static bool EqualsAscii(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }

    TBaseList list_;
    TBaseInfo record_;
    // Null or the address of record_, so a copied reader would point into the one it was copied
    // from.
    TBaseInfo* current_ = nullptr;
    bool entered_ = false;
    bool web_ = false;
    bool connected_ = false;
    bool hasFolder_ = false;
    std::vector<TBaseInfo>* group_ = nullptr;
};

// The folders of a group as a tree, each with its rows in the order they first appear.
struct TFolderNode {
    struct TRow {
        std::unique_ptr<TFolderNode> Folder;
        std::string Name;
        int Record = -1;
    };
    std::vector<TRow> Rows;
    // An index by name into the folders that Rows owns. The pointers survive growth of Rows
    // because each node sits on the heap behind its unique_ptr.
    std::map<std::string, TFolderNode*> Folders;

    TFolderNode& Sub(const std::string& name) {
        const auto found = Folders.find(name);
        if (found != Folders.end()) return *found->second;
        Rows.push_back({std::make_unique<TFolderNode>(), name, -1});
        TFolderNode& sub = *Rows.back().Folder;
        Folders.emplace(name, &sub);
        return sub;
    }

    // Depth first: a folder's row is followed at once by its contents one level deeper, the order
    // that code building a tree from these rows depends on.
    void Flatten(int depth, std::vector<TBaseListRow>& out) const {
        for (const TRow& row : Rows) {
            out.push_back({depth, row.Name, row.Record});
            if (row.Folder) row.Folder->Flatten(depth + 1, out);
        }
    }
};

bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// For `Srvr="a;b";Ref=c;` the quotes keep the first semicolon inside the value, giving Srvr = a;b
// and then Ref = c. Blanks inside quotes are kept; values without quotes are trimmed, as keys are.
std::vector<TConnectionPair> ParseConnectionPairs(std::string_view text) {
    std::vector<TConnectionPair> pairs;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t equals = text.find('=', i);
        if (equals == std::string_view::npos) break;
        TConnectionPair pair;
        pair.Key = std::string(Trim(text.substr(i, equals - i)));
        i = equals + 1;
        if (i < text.size() && text[i] == '"') {
            // Quoted: up to the quote that is not doubled; an unclosed value takes the rest.
            for (++i; i < text.size(); ++i) {
                if (text[i] != '"') {
                    pair.Value += text[i];
                } else if (i + 1 < text.size() && text[i + 1] == '"') {
                    pair.Value += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            const std::size_t semicolon = text.find(';', i);
            i = semicolon == std::string_view::npos ? text.size() : semicolon + 1;
        } else {
            const std::size_t semicolon = text.find(';', i);
            const std::size_t end = semicolon == std::string_view::npos ? text.size() : semicolon;
            pair.Value = std::string(Trim(text.substr(i, end - i)));
            i = end + 1;
        }
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

// Records with the paths "/A", "" and "/A/B" give, with depths in brackets, the rows A (0), record
// 0 (1), B (1), record 2 (2) and record 1 (0).
std::vector<TBaseListRow> BaseGroupRows(const std::vector<TBaseInfo>& records) {
    TFolderNode top;
    for (std::size_t r = 0; r < records.size(); ++r) {
        TFolderNode* folder = &top;
        std::string_view path = records[r].Folder;
        // The platform nests a few levels; a path of thousands would only cost the stack.
        for (int depth = 0; !path.empty() && depth < kMaxFolderDepth;) {
            const std::size_t slash = path.find('/');
            const std::string_view name = path.substr(0, slash);
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
            // Empty parts, as from the leading slash or a doubled one, name no folder and don't
            // count towards the depth.
            if (!name.empty()) {
                folder = &folder->Sub(std::string(name));
                ++depth;
            }
        }
        folder->Rows.push_back({nullptr, records[r].Name, static_cast<int>(r)});
    }
    std::vector<TBaseListRow> rows;
    top.Flatten(0, rows);
    return rows;
}

bool ParseListNumber(std::string_view text, double& value) {
    // from_chars takes no leading plus sign, so it is dropped here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Only digits, one point and an exponent: no "inf" or "nan" from the library's parser.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) ||
                          text.front() == '-' || text.front() == '.'))
        return false;
    double parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The number has to fill the whole text: "12x" is refused, and a refusal leaves `value` as the
    // caller had it.
    if (error != std::errc() || end != text.data() + text.size()) return false;
    value = parsed;
    return true;
}

TBaseList ParseBaseList(std::string_view text) {
    TReader reader;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::string line = Utf8ToWin1251(raw);
        const std::string_view trimmed = Trim(line);
        if (!trimmed.empty()) reader.Line(trimmed);
    }
    return reader.Finish();
}

TBaseList ReadBaseList(const std::string& path) {
    const TBytes bytes = ReadWholeFile(path);
    return ParseBaseList(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void AddBaseListTree(const TBaseList& list, TDisplayNode& root) {
    TDisplayNode& top = root.AddChild(Utf8ToWin1251(kBaseListTop));
    const auto group = [&](const char* caption, const std::vector<TBaseInfo>& records) {
        // The last node of each depth so far: where the next row one level deeper goes.
        std::vector<TDisplayNode*> parents{&top.AddChild(Utf8ToWin1251(caption))};
        for (const TBaseListRow& row : BaseGroupRows(records)) {
            const auto depth = static_cast<std::size_t>(row.Depth);
            // Drops the nodes of deeper levels and the previous sibling at this one. After a row
            // at depth 2, a row at depth 1 cuts parents from four entries to two, and parents[1]
            // is its folder.
            parents.resize(depth + 1);
            parents.push_back(&parents[depth]->AddChild(row.Text));
        }
    };
    group(kServerGroup, list.Server);
    group(kFileGroup, list.File);
    if (!list.Web.empty()) group(kWebGroup, list.Web);
}

TBaseListEnvironment TBaseListEnvironment::FromProcess() {
    // getenv gives null for an unset variable, which becomes an empty string and counts as unset
    // from then on.
    const auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    std::string user = env("USER");
    // USER is not always set (services, containers); the account's name then.
    if (user.empty())
        if (const passwd* account = ::getpwuid(::getuid())) user = account->pw_name;
    return {env("HOME"), user, env("USERPROFILE")};
}

std::vector<std::string> BaseListCandidates(const TBaseListEnvironment& env) {
    std::vector<std::string> paths;
    // An empty part would turn these into paths from the root of the filesystem, so places that
    // need an unset variable are left out.
    if (!env.UserProfile.empty())
        paths.push_back(env.UserProfile + "/Application Data/1C/1Cv8/v8ib.lst");
    if (!env.Home.empty()) {
        paths.push_back(env.Home + "/.1C/1cestart/ibases.v8i");
        if (!env.User.empty()) {
            const std::string wine = env.Home + "/.wine/drive_c/users/" + env.User;
            paths.push_back(wine + "/Application Data/1C/1Cv8/v8ib.lst");
            paths.push_back(wine + "/AppData/Roaming/1C/1CEStart/ibases.v8i");
        }
    }
    return paths;
}

std::string FindBaseListFile(const TBaseListEnvironment& env) {
    for (const std::string& path : BaseListCandidates(env))
        if (IsFile(path)) return path;
    return {};
}

} // namespace mirovar
