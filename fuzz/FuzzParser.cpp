// The brace-text parser over arbitrary text, held to a plain character-by-character reading
// of the same rules, and the token split of every node, held to its states taken one
// character at a time; the conversion of UTF-8 that comes before the parse, held to a plain
// decoding.

#include "base/Encoding.h"
#include "base/Errors.h"
#include "parser/KtMetaParser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace mirovar;

namespace {

// One character at a time: a node per group, its own characters ("?" as a space, control
// characters dropped, braces in strings kept), nested groups left out; a group not closed
// keeps an empty text. `error` is the offset of the first fault, or -1.
struct TPlain {
    // Parents, Texts and Closed run in step, indexed by node number. Node 0 is the root, and
    // 0xFFFFFFFF marks its lack of a parent.
    std::vector<std::uint32_t> Parents{0xFFFFFFFF};
    std::vector<std::string> Texts{"ROOT"};
    std::vector<bool> Closed{true};
    long long Error = -1;

    explicit TPlain(std::string_view s) {
        // Text collects here while a group is open and is copied to Texts at its closing brace,
        // which is why an unclosed group ends with an empty text.
        std::vector<std::string> gathered{"ROOT"};
        std::vector<std::size_t> open; // the groups open, outermost first
        // In step with open: whether that group's own opening brace has been met. It can be false
        // just for a top-level group, which exists before its brace; a nested one is made by its
        // brace.
        std::vector<bool> opened;
        bool inString = false;
        std::size_t p = 0;
        auto add = [&](std::uint32_t parent) {
            Parents.push_back(parent);
            Texts.emplace_back();
            gathered.emplace_back();
            Closed.push_back(false);
            open.push_back(Parents.size() - 1);
        };
        while (true) {
            add(0);
            opened.assign(1, false);
            for (; p < s.size(); ++p) {
                const auto c = static_cast<unsigned char>(s[p]);
                // Taken anew for each character, because add grows gathered and can move its
                // strings.
                std::string& text = gathered[open.back()];
                // This test and the next come before the string check, so they hold inside quotes
                // too.
                if (c == '?') {
                    text += ' ';
                } else if (c <= 13) {
                } else if (c == '"') {
                    inString = !inString;
                    text += '"';
                } else if (inString || (c != '{' && c != '}')) {
                    text += static_cast<char>(c);
                } else if (c == '{' && !opened.back()) {
                    opened.back() = true;
                } else if (c == '{') {
                    // The count includes the top-level group; the offset reported is that of the
                    // brace that would go one level too deep.
                    if (open.size() == TMetaStringTree::kMaxDepth) {
                        Error = static_cast<long long>(p);
                        return;
                    }
                    add(static_cast<std::uint32_t>(open.back()));
                    opened.push_back(true);
                } else if (!opened.back()) {
                    // A closing brace ahead of the top-level group's opening one: "a}" fails at
                    // offset 1.
                    Error = static_cast<long long>(p);
                    return;
                } else {
                    // For "{1,{2},3}" node 2 closes first with "2" and parent 1, then node 1 with
                    // "1,,3": the commas on both sides of the nested group stay.
                    Texts[open.back()] = gathered[open.back()];
                    Closed[open.back()] = true;
                    open.pop_back();
                    opened.pop_back();
                    if (open.empty()) break;
                }
            }
            if (p >= s.size()) return;
            ++p;
            // A further top-level group starts only when at least two characters remain: after
            // "{1}" a single "{" is ignored, while "{}" makes another node.
            if (s.size() <= p + 1) return;
        }
    }
};

// Element texts of 8.1 and later are UTF-8, converted before the parse: the conversion
// against a plain decoding of one sequence at a time.
std::string PlainConversion(std::string_view utf8, bool lossy, bool& malformed) {
    std::string out;
    malformed = false;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned lead = s[i];
        // The number of continuation bytes; 9 marks a byte that cannot lead a sequence, 0x80 to
        // 0xBF or 0xF8 and up.
        const std::size_t extra = lead < 0x80                   ? 0
                                  : lead >= 0xC0 && lead < 0xE0 ? 1
                                  : lead >= 0xE0 && lead < 0xF0 ? 2
                                  : lead >= 0xF0 && lead < 0xF8 ? 3
                                                                : 9;
        char32_t cp = extra == 0   ? lead
                      : extra == 1 ? lead & 0x1F
                      : extra == 2 ? lead & 0x0F
                                   : lead & 0x07;
        bool ok = extra != 9 && i + extra < utf8.size();
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, such as C0 80, which decodes to 0 where two bytes need at least
        // 0x80. Testing ok first also keeps the mark 9 from indexing the four minimums.
        ok = ok && cp >= minimum[extra] && cp <= 0x10FFFF;
        if (!ok) {
            malformed = true;
            if (!lossy) return {};
            out += '?';
            ++i;
            continue;
        }
        out += CodePointToWin1251(cp);
        i += extra + 1;
    }
    return out;
}

void CompareConversion(std::string_view text) {
    bool malformed = false;
    const std::string strict = PlainConversion(text, false, malformed);
    if (Utf8ToWin1251(text) != strict) __builtin_trap();
    const std::string lossy = PlainConversion(text, true, malformed);
    if (Utf8ToWin1251Lossy(text) != lossy) __builtin_trap();
    if (IsUtf8(text) == malformed) __builtin_trap();
    // Dropping the first character is erasing it from the result; in place is the same.
    std::string room;
    Utf8ToWin1251Into(text, room, true);
    // A malformed text gives an empty strict result, and substr(1) on an empty string would throw.
    if (room != (strict.empty() ? strict : strict.substr(1))) __builtin_trap();
    std::string inPlace(text);
    inPlace.resize(Utf8ToWin1251LossyInPlace(inPlace.data(), inPlace.size()));
    if (inPlace != lossy) __builtin_trap();
}

// The token split one character at a time through its states, without the runs it takes
// whole; false with the offending character where it fails.
bool PlainSplit(std::string_view text, std::vector<std::string>& tokens, char& bad) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    // QuoteSeen waits to learn whether a quote closes the string or begins a doubled one. Each
    // doubled quote adds one quote to the token and switches between the even and odd states, and
    // a comma can end the string only from the even side. So "a""b""c" gives the token a"b"c,
    // while "a""b" followed by a comma fails at that comma.
    enum { Start, Plain, QuoteOpened, InQuote, QuoteSeen, InQuoteOdd, QuoteSeenOdd } state = Start;
    const auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    std::string token;
    tokens.clear();
    for (const char c : text) {
        bool ok = true;
        switch (state) {
        case Start:
            if (c == '"') {
                token.clear();
                state = QuoteOpened;
            } else if (c == ',') {
                // A comma with no token before it is an empty token, but a trailing comma adds
                // none: "1,,2" gives three tokens and "1," one.
                tokens.emplace_back();
            } else if (hex(c)) {
                token.assign(1, c);
                state = Plain;
            } else {
                ok = false;
            }
            break;
        case Plain:
            if (c == ',') {
                tokens.push_back(token);
                state = Start;
            } else if (hex(c) || c == '-') {
                // A hyphen is taken only after a first hexadecimal digit, since Start refuses it:
                // "-5" fails at once.
                token += c;
            } else {
                ok = false;
            }
            break;
        case QuoteOpened:
            if (c == '"') {
                state = QuoteSeen;
            } else if (c == ',') {
                ok = false;
            } else {
                token += c;
                state = InQuote;
            }
            break;
        case InQuote:
        case InQuoteOdd:
            if (c == '"')
                state = state == InQuote ? QuoteSeen : QuoteSeenOdd;
            else
                token += c;
            break;
        case QuoteSeen:
            if (c == '"') {
                token += '"';
                state = InQuoteOdd;
            } else if (c == ',') {
                tokens.push_back(token);
                state = Start;
            } else {
                ok = false;
            }
            break;
        case QuoteSeenOdd:
            if (c == '"') {
                token += '"';
                state = InQuote;
            } else {
                ok = false;
            }
            break;
        }
        if (!ok) {
            bad = c;
            return false;
        }
    }
    // A string left unclosed still counts as a token on the even side; ending in QuoteOpened or an
    // odd state adds nothing, yet is not a failure.
    if (state == Plain || state == InQuote || state == QuoteSeen) tokens.push_back(token);
    return true;
}

void CompareSplit(std::string_view text) {
    std::vector<std::string> plain;
    char bad = 0;
    const bool plainOk = PlainSplit(text, plain, bad);
    try {
        const std::vector<std::string> tokens = SplitList(text);
        if (!plainOk || tokens != plain) __builtin_trap();
    } catch (const EMirovarError& e) {
        // The message names the character first (a control character escaped).
        const std::string head = Utf8ToWin1251("Неверный символ в потоке: [") + bad + "]";
        // For characters outside this range only the fact of failing is compared, not the message.
        const bool printable = bad > 32 && bad < 127;
        if (plainOk || (printable && e.Message().compare(0, head.size(), head) != 0))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CompareConversion(text);
    TMetaStringTree tree;
    std::size_t errorAt = 0;
    bool failed = false;
    try {
        tree.ParseText(text);
    } catch (const EMirovarError& e) {
        failed = true;
        if (e.Place().OffsetIn == TOffsetIn::Text) errorAt = e.Place().Offset;
    }
    // TPlain makes the root and one group even for an empty text, while the tree must then have no
    // nodes, so that case is checked apart.
    if (!text.empty()) {
        const TPlain plain(text);
        if (failed != (plain.Error >= 0)) __builtin_trap();
        if (failed) {
            if (static_cast<long long>(errorAt) != plain.Error) __builtin_trap();
            return 0;
        }
        if (tree.NodeCount() != plain.Texts.size()) __builtin_trap();
        for (std::size_t i = 0; i < tree.NodeCount(); ++i) {
            const TMetaNode& node = tree.Node(i);
            const TMetaNode* parent = node.Parent();
            if ((parent ? parent->Index() : 0xFFFFFFFF) != plain.Parents[i]) __builtin_trap();
            if (node.Text() != std::string_view(plain.Texts[i])) __builtin_trap();
        }
    } else if (failed || tree.NodeCount() != 0) {
        __builtin_trap();
    }
    for (std::size_t i = 0; i < tree.NodeCount(); ++i) {
        const TMetaNode& node = tree.Node(i);
        for (std::size_t k = 0; k < node.Count(); ++k)
            if (node.Item(k).Parent() != &node) __builtin_trap();
        // Node 0 goes through as well: its "ROOT" has to fail in both splits, at the "R".
        CompareSplit(node.Text());
    }
    tree.FindNode("\"CFG");
    return 0;
}
