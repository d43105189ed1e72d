#include "baselist/BaseList.h"

#include "base/Encoding.h"
#include "base/Files.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <sys/stat.h>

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
    if (s.size() < front + back) return {};
    return std::string(s.substr(front, s.size() - front - back));
}

class TReader {
public:
    void Line(std::string_view line) {
        if (line.size() >= 2 && line[1] == '[' && line.back() == ']') {
            // The first line of the file, its byte-order mark turned into "?".
            Open(Cut(line, 2, 1));
        } else if (line.front() == '[' && line.back() == ']') {
            Open(Cut(line, 1, 1));
        } else if (!current_) {
            // A key line before the first header.
        } else if (StartsWith(line, "Connect=Srvr=")) {
            ServerConnection(line.substr(13));
        } else if (StartsWith(line, "Connect=File=")) {
            current_->IsServer = false;
            current_->Location = Cut(line.substr(13), 1, 2);
        } else if (StartsWith(line, "ID=")) {
            current_->ID = std::string(line.substr(3));
        } else if (StartsWith(line, "OrderInList=")) {
            ParseListNumber(line.substr(12), current_->OrderInList);
        } else if (StartsWith(line, "Folder=")) {
            current_->Folder = std::string(line.substr(7));
        } else if (StartsWith(line, "OrderInTree=")) {
            ParseListNumber(line.substr(12), current_->OrderInTree);
            if (!entered_) {
                entered_ = true;
                group_ = current_->IsServer ? &list_.Server : &list_.File;
            }
        }
    }

    TBaseList Finish() {
        Close();
        return std::move(list_);
    }

private:
    void Open(std::string name) {
        Close();
        record_ = TBaseInfo{};
        record_.Name = std::move(name);
        current_ = &record_;
        entered_ = false;
        group_ = nullptr;
    }

    // A record that entered the tree goes under the group of the moment it entered, with
    // every field its section gives, those after "OrderInTree=" included.
    void Close() {
        if (current_ && group_) group_->push_back(std::move(record_));
        current_ = nullptr;
        group_ = nullptr;
    }

    void ServerConnection(std::string_view rest) {
        current_->IsServer = true;
        const std::size_t quote = rest.find("\";Ref=");
        if (quote == std::string_view::npos) return;
        current_->Server = quote >= 1 ? std::string(rest.substr(1, quote - 1)) : std::string();
        // After ";Ref=" and its opening quote, without the closing quote and the ";".
        current_->Location = Cut(rest.substr(quote + 6), 1, 2);
    }

    TBaseList list_;
    TBaseInfo record_;
    TBaseInfo* current_ = nullptr;
    bool entered_ = false;
    std::vector<TBaseInfo>* group_ = nullptr;
};

bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

bool ParseListNumber(std::string_view text, double& value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Only digits, one point and an exponent: no "inf" or "nan" from the library's parser.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) ||
                          text.front() == '-' || text.front() == '.'))
        return false;
    double parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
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
    TDisplayNode& top = root.AddChild(Utf8ToWin1251("Список ИБ"));
    TDisplayNode& servers = top.AddChild(Utf8ToWin1251("Серверные ИБ"));
    for (const TBaseInfo& record : list.Server)
        servers.AddChild(record.Name);
    TDisplayNode& files = top.AddChild(Utf8ToWin1251("Файловые ИБ"));
    for (const TBaseInfo& record : list.File)
        files.AddChild(record.Name);
}

TBaseListEnvironment TBaseListEnvironment::FromProcess() {
    const auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    return {env("HOME"), env("USER"), env("USERPROFILE")};
}

std::vector<std::string> BaseListCandidates(const TBaseListEnvironment& env) {
    std::vector<std::string> paths;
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
