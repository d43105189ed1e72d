#include "tests/TestSupport.h"

#include "base/Encoding.h"
#include "dbnames/MetaLinks.h"

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace mirovar::test {
namespace {

const std::string kGuid = "1b117df4-96cb-400a-9b98-5b21de2d02a9";
const std::string kGuidUpper = "1B117DF4-96CB-400A-9B98-5B21DE2D02A9";
const std::string kOther = "88983e43-6d73-413e-833c-c2d279c5cc98";

std::string Entry(const std::string& guid, const std::string& kind, const std::string& number) {
    return "{" + guid + ",\"" + kind + "\"," + number + "}";
}

std::string Upper(std::string s) {
    for (char& c : s)
        c = AsciiUpper(c);
    return s;
}

TLinksList Parse(std::string_view text) {
    TLinksList links;
    ParseDBNames(text, links);
    return links;
}

// Number of the link found for identifier + kind; "-" when none.
std::string Find(const TLinksList& links, const std::string& guid, const std::string& kind) {
    const int i = links.IndexOfLink(guid, kind);
    return i < 0 ? "-" : std::string(links.Item(static_cast<std::size_t>(i)).Number);
}

// Texts that the links of a test point at, kept where they are made.
class THeld {
public:
    std::string_view operator()(std::string text) { return texts_.emplace_back(std::move(text)); }

private:
    std::deque<std::string> texts_;
};

struct TLineCase {
    const char* name;
    std::string line;
    const char* kind;   // nullptr: the line gives no link
    const char* number; // of the link the line gives
};

TEST(MetaLinksTest, EachLineGivesOneLinkOrIsSkippedAndReadingGoesOn) {
    const std::string g = kGuid;
    const TLineCase cases[] = {
        {"plain entry", Entry(g, "Fld", "345") + ",", "Fld", "345"},
        {"text around the entry", "xx " + Entry(g, "Fld", "345") + " yy", "Fld", "345"},
        {"two entries give the first", Entry(g, "Fld", "1") + "," + Entry(kOther, "VT", "2"), "Fld",
         "1"},
        {"count and brace before the entry", "{1," + Entry(g, "Fld", "1") + ",", nullptr, ""},
        {"closing brace before the opening one", "}" + Entry(g, "Fld", "5"), nullptr, ""},
        {"closing brace only before the opening one", "}{" + g + ",\"Fld\",5", nullptr, ""},
        {"no closing brace", "{" + g + ",\"Fld\",5", nullptr, ""},
        {"no comma after the identifier", "{" + g + "}\"Fld\",5}", nullptr, ""},
        {"identifier with a non-hex digit",
         Entry("1b117df4-96cb-400a-9b98-5b21de2d02ag", "Fld", "5"), nullptr, ""},
        {"identifier with a hyphen moved",
         Entry("1b117df496-cb-400a-9b98-5b21de2d02a9", "Fld", "5"), nullptr, ""},
        {"identifier one digit short", Entry(g.substr(1), "Fld", "5"), nullptr, ""},
        {"identifier one digit long", Entry(g + "0", "Fld", "5"), nullptr, ""},
        {"identifier in its own braces", "{{" + g + "},\"Fld\",5}", nullptr, ""},
        {"blank before the identifier", Entry(" " + g, "Fld", "5"), nullptr, ""},
        {"kind without its closing quote", "{" + g + ",\"Fld,5}", nullptr, ""},
        {"kind without quotes", "{" + g + ",Fld,5}", nullptr, ""},
        {"text before the opening quote", "{" + g + ", \"Fld\",5}", "Fld", "5"},
        {"empty kind", Entry(g, "", "5"), "", "5"},
        {"any separator after the kind", "{" + g + ",\"Fld\";5}", "Fld", "5"},
        {"nothing after the kind", "{" + g + ",\"Fld\"}", nullptr, ""},
        {"no number", Entry(g, "Fld", ""), nullptr, ""},
        {"negative number", Entry(g, "Fld", "-1"), nullptr, ""},
        {"lowest 32-bit number", Entry(g, "Fld", "-2147483648"), nullptr, ""},
        {"minus zero is not negative", Entry(g, "Fld", "-0"), "Fld", "-0"},
        {"plus sign, text kept", Entry(g, "Fld", "+7"), "Fld", "+7"},
        {"leading zeros, text kept", Entry(g, "Fld", "007"), "Fld", "007"},
        {"zero", Entry(g, "Fld", "0"), "Fld", "0"},
        {"highest 32-bit number", Entry(g, "Fld", "2147483647"), "Fld", "2147483647"},
        {"beyond 32 bits", Entry(g, "Fld", "2147483648"), nullptr, ""},
        {"far beyond 32 bits", Entry(g, "Fld", "99999999999999999999"), nullptr, ""},
        {"not a number", Entry(g, "Fld", "abc"), nullptr, ""},
        {"digits then a letter", Entry(g, "Fld", "12a"), nullptr, ""},
        {"sign only", Entry(g, "Fld", "-"), nullptr, ""},
        {"two signs", Entry(g, "Fld", "+-5"), nullptr, ""},
        {"hex with $", Entry(g, "Fld", "$1F"), nullptr, ""},
        {"hex with 0x", Entry(g, "Fld", "0x1F"), nullptr, ""},
        {"blank before the number", Entry(g, "Fld", " 5"), nullptr, ""},
        {"blank after the number", Entry(g, "Fld", "5 "), nullptr, ""},
    };
    const std::string after = Entry(kOther, "Reference", "99");
    for (const auto& c : cases) {
        const TLinksList links = Parse(c.line + "\r\n" + after);
        EXPECT_EQ(Find(links, kOther, "Reference"), "99") << c.name;
        if (c.kind == nullptr) {
            EXPECT_EQ(links.Count(), 1u) << c.name;
            continue;
        }
        ASSERT_EQ(links.Count(), 2u) << c.name;
        const int i = links.IndexOfLink(kGuidUpper, c.kind);
        ASSERT_GE(i, 0) << c.name;
        const TParamInfo& link = links.Item(static_cast<std::size_t>(i));
        EXPECT_EQ(link.Key, kGuidUpper + c.kind) << c.name;
        EXPECT_EQ(link.Kind, c.kind) << c.name;
        EXPECT_EQ(link.Number, c.number) << c.name;
        EXPECT_EQ(link.Extra, "") << c.name;
    }
}

TEST(MetaLinksTest, LinesEndAtCrLfCrOrLfAndAZeroByteEndsTheText) {
    // Two entries on one line give only the first, so a missed line end loses a link.
    const std::string text = Entry(kGuid, "A", "1") + "\r\n" + Entry(kGuid, "B", "2") + "\r" +
                             Entry(kGuid, "C", "3") + "\n" + Entry(kGuid, "D", "4") + "\n\r" +
                             Entry(kGuid, "E", "5") + "\r\r\n\n" + Entry(kGuid, "F", "6");
    const TLinksList links = Parse(text);
    EXPECT_EQ(links.Count(), 6u);
    for (const char* kind : {"A", "B", "C", "D", "E", "F"})
        EXPECT_NE(Find(links, kGuid, kind), "-") << kind;

    const std::string cut = Entry(kGuid, "A", "1") + "\r\n" + Entry(kGuid, "B", "2");
    std::string zeroInLine = cut + "\r\n" + Entry(kGuid, "C", "3") + "\r\n";
    zeroInLine[cut.size() - 3] = '\0'; // inside B's line: it loses its closing brace
    const TLinksList zeroed = Parse(zeroInLine);
    EXPECT_EQ(zeroed.Count(), 1u);
    EXPECT_EQ(Find(zeroed, kGuid, "A"), "1");

    EXPECT_EQ(Parse(std::string(1, '\0') + Entry(kGuid, "A", "1")).Count(), 0u);
}

TEST(MetaLinksTest, AStreamAsSavedGivesItsEntriesOnly) {
    // The byte-order mark has become "?", the header lines hold counts, the last ones close.
    const std::string text =
        "?{3,\r\n{2,\r\n" + Entry(kGuid, "Reference", "8") + ",\r\n" + Entry(kOther, "Fld", "13") +
        ",\r\n" + Entry("00000000-0000-0000-0000-000000000000", "Consts", "18") + "\r\n}\r\n}";
    const TLinksList links = Parse(text);
    ASSERT_EQ(links.Count(), 3u);
    EXPECT_EQ(Find(links, "00000000-0000-0000-0000-000000000000", "Consts"), "18");
    EXPECT_EQ(links.Item(0).Key, "00000000-0000-0000-0000-000000000000Consts");
}

TEST(MetaLinksTest, IdentifierAndKindAreFoundWhateverTheirCase) {
    const TLinksList links =
        Parse(Entry(kGuid, "Reference", "12") + "\n" + Entry(Upper(kOther), "Fld", "345"));
    EXPECT_EQ(Find(links, kGuidUpper, "Reference"), "12");
    EXPECT_EQ(Find(links, kGuid, "REFERENCE"), "12");
    EXPECT_EQ(Find(links, kOther, "fld"), "345");
    EXPECT_EQ(Find(links, Upper(kOther), "Fld"), "345");
    // The identifier is stored upper-cased, the kind as written.
    const TParamInfo& link =
        links.Item(static_cast<std::size_t>(links.IndexOfLink(kGuid, "Reference")));
    EXPECT_EQ(link.Key, kGuidUpper + "Reference");
    EXPECT_EQ(link.Kind, "Reference");
}

TEST(MetaLinksTest, OneIdentifierUnderSeveralKindsGivesALinkPerKind) {
    const TLinksList links = Parse(Entry(kGuid, "Reference", "12") + "\n" +
                                   Entry(kGuid, "Fld", "13") + "\n" + Entry(kGuid, "VT", "14"));
    EXPECT_EQ(Find(links, kGuid, "Reference"), "12");
    EXPECT_EQ(Find(links, kGuid, "Fld"), "13");
    EXPECT_EQ(Find(links, kGuid, "VT"), "14");
    EXPECT_EQ(Find(links, kGuid, "Document"), "-");
    EXPECT_EQ(Find(links, kGuid, "Fl"), "-");
    EXPECT_EQ(Find(links, kGuid, ""), "-");
    EXPECT_EQ(Find(links, kOther, "Fld"), "-");
}

TEST(MetaLinksTest, KeysSortWithAsciiLettersFoldedOtherBytesByValueAndPrefixesFirst) {
    // "\xC0" and "\xE0" are Cyrillic capital and small A: bytes above 0x7F, not folded.
    const char* added[] = {"[", "\xE0", "a", "Fld_", "\xC0", "B", "fld2", "Fld"};
    TLinksList links;
    for (const char* kind : added)
        links.AddLink("{" + kGuid + "}", kind, "", "1");
    std::string text;
    for (const char* kind : added)
        text += Entry(kGuid, kind, "2") + "\n";
    const TLinksList parsed = Parse(text);

    const std::vector<std::string> expected = {"a",    "B", "Fld",  "fld2",
                                               "Fld_", "[", "\xC0", "\xE0"};
    std::vector<std::string> kinds;
    for (const auto& link : links)
        kinds.emplace_back(link.Kind);
    EXPECT_EQ(kinds, expected);
    kinds.clear();
    for (const auto& link : parsed)
        kinds.emplace_back(link.Kind);
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(parsed.Item(static_cast<std::size_t>(parsed.IndexOfLink(kGuid, "\xE0"))).Kind,
              "\xE0");
}

TEST(MetaLinksTest, EqualKeysKeepTheirOrderAndTheSearchReturnsTheOneItMeetsFirst) {
    // Keys A, Fld, Fld, Fld, Z: the first probe, (0 + 4) / 2, lands on the second Fld.
    const std::string text = Entry(kGuid, "Fld", "21") + "\n" + Entry(kGuid, "Z", "5") + "\n" +
                             Entry(kGuid, "fld", "22") + "\n" + Entry(kGuid, "A", "1") + "\n" +
                             Entry(kGuid, "FLD", "23");
    const TLinksList links = Parse(text);
    std::vector<std::string> numbers;
    for (const auto& link : links)
        numbers.emplace_back(link.Number);
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "21", "22", "23", "5"}));
    EXPECT_EQ(links.IndexOfLink(kGuid, "Fld"), 2);
}

// The list as appending each link and moving it forward past every greater key would make.
std::vector<TParamInfo> InsertionWalk(const std::vector<TParamInfo>& added) {
    std::vector<TParamInfo> list;
    for (const auto& link : added) {
        list.push_back(link);
        for (std::size_t i = list.size() - 1;
             i > 0 && CompareAsciiNoCase(list[i - 1].Key, list[i].Key) > 0; --i)
            std::swap(list[i - 1], list[i]);
    }
    return list;
}

int ProbeSearch(const std::vector<TParamInfo>& list, const std::string& key) {
    int low = 0;
    int high = static_cast<int>(list.size()) - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int c = CompareAsciiNoCase(key, list[static_cast<std::size_t>(middle)].Key);
        if (c == 0) return middle;
        if (c < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

std::vector<std::string> Described(const std::vector<TParamInfo>& list) {
    std::vector<std::string> lines;
    for (const auto& link : list)
        lines.push_back(std::string(link.Key) + "|" + std::string(link.Kind) + "|" +
                        std::string(link.Number));
    return lines;
}

std::vector<std::string> Described(const TLinksList& links) {
    return Described(std::vector<TParamInfo>(links.begin(), links.end()));
}

TEST(MetaLinksTest, TheListIsTheOneTheInsertionWalkBuilds) {
    std::mt19937 random(20240517);
    const char hex[] = "0123456789abcdef";
    std::vector<std::string> guids;
    for (int g = 0; g < 30; ++g) {
        std::string guid;
        for (int i = 0; i < 36; ++i)
            guid += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : hex[random() % 16];
        // Half of them share their first group, so that keys also differ only further on.
        if (g % 2) guid.replace(0, 8, guids.front(), 0, 8);
        guids.push_back(guid);
    }
    // Several kinds fold together, so many keys repeat; the number tells the links apart.
    const char* kinds[] = {"Fld", "FLD", "fld", "VT", "vt", "Reference", "Fld_", ""};
    struct TAdded {
        std::string guid;
        std::string kind;
    };
    std::vector<TAdded> stream;
    for (int n = 0; n < 600; ++n) {
        std::string guid = guids[random() % guids.size()];
        if (random() % 2) guid = Upper(guid);
        stream.push_back({guid, kinds[random() % std::size(kinds)]});
    }
    std::shuffle(stream.begin(), stream.end(), random);

    THeld held;
    std::vector<TParamInfo> added;
    std::string text;
    for (std::size_t n = 0; n < stream.size(); ++n) {
        const std::string number = std::to_string(n);
        added.push_back(
            {held(Upper(stream[n].guid) + stream[n].kind), "", stream[n].kind, held(number)});
        text += Entry(stream[n].guid, stream[n].kind, number) + ",\r\n";
    }
    const std::vector<TParamInfo> expected = InsertionWalk(added);

    const TLinksList parsed = Parse(text);
    EXPECT_EQ(Described(parsed), Described(expected));

    TLinksList one;
    for (const auto& link : added)
        one.AddLink("{" + std::string(link.Key.substr(0, 36)) + "}", link.Kind, "", link.Number);
    EXPECT_EQ(Described(one), Described(expected));

    // Half one by one, the rest parsed into the same list.
    TLinksList mixed;
    const std::size_t half = added.size() / 2;
    std::string rest;
    for (std::size_t n = 0; n < added.size(); ++n) {
        if (n < half)
            mixed.AddLink("{" + std::string(added[n].Key.substr(0, 36)) + "}", added[n].Kind, "",
                          added[n].Number);
        else
            rest += Entry(stream[n].guid, stream[n].kind, std::string(added[n].Number)) + "\n";
    }
    ParseDBNames(rest, mixed);
    EXPECT_EQ(Described(mixed), Described(expected));

    // Parsed, added one by one, both, or in bulk: the search's answer among equal keys.
    TLinksList bulk;
    bulk.AddLinks(added);
    for (const auto& guid : guids)
        for (const char* kind : {"Fld", "vt", "Reference", "Fld_", "", "Document"}) {
            const int probed = ProbeSearch(expected, Upper(guid) + kind);
            for (const TLinksList* list :
                 std::initializer_list<const TLinksList*>{&parsed, &one, &mixed, &bulk})
                EXPECT_EQ(list->IndexOfLink(guid, kind), probed) << guid << kind;
        }
}

// A stream of several megabytes is read in parts side by side; the list is the one that
// reading it line by line gives, whatever ends its lines and wherever the parts are cut.
TEST(MetaLinksTest, ALargeStreamGivesTheListOfItsLinesInOrder) {
    std::mt19937 random(7);
    const char hex[] = "0123456789abcdef";
    const char* const ends[] = {"\r\n", "\n", "\r", "\n\r", "\r\r\n"};
    const char* const kinds[] = {"Fld", "VT", "Reference", "fld"};
    std::string text;
    std::string chunk;
    TLinksList expected;
    std::vector<std::string> guids;
    for (int n = 0; n < 80000; ++n) {
        // A few identifiers come back, so equal keys meet across the parts.
        std::string guid;
        if (n % 7 == 0 && !guids.empty()) {
            guid = guids[random() % guids.size()];
        } else {
            for (int i = 0; i < 36; ++i)
                guid += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : hex[random() % 16];
            guids.push_back(guid);
        }
        std::string line = Entry(guid, kinds[random() % 4], std::to_string(n)) + ",";
        // Now and then a line that gives no link.
        if (n % 11 == 0) line = "{" + std::to_string(n) + ",";
        const std::string ended = line + ends[random() % std::size(ends)];
        text += ended;
        // The same lines a few hundred at a time, each such text read in one part.
        chunk += ended;
        if (n % 500 == 499) {
            ParseDBNames(chunk, expected);
            chunk.clear();
        }
    }
    ParseDBNames(chunk, expected);
    ASSERT_GT(text.size(), std::size_t{3} << 20);
    const TLinksList whole = Parse(text);
    EXPECT_EQ(Described(whole), Described(expected));
    for (std::size_t n = 0; n < guids.size(); n += 97)
        EXPECT_EQ(whole.IndexOfLink(guids[n], "Fld"), expected.IndexOfLink(guids[n], "Fld"));
}

TEST(MetaLinksTest, ShortAndOddKeysOrderAndAreFoundAsLongOnes) {
    // Keys of any length and byte, around the first eight bytes in particular; bytes next to
    // the letters and small letters above 0x7F are not folded.
    const std::string kinds[] = {"abcdefgh\x01",
                                 "",
                                 "\xC0",
                                 "ABCDEFGH",
                                 "a",
                                 "abcdefghI",
                                 "[",
                                 "B",
                                 "abcdefgh",
                                 "ab\xC0",
                                 "\x01",
                                 std::string("ab\0c", 4),
                                 "ab",
                                 std::string("ab\0", 3),
                                 "abcdefg`",
                                 "ABCDEFG{",
                                 "abcdefg\xE1",
                                 "ABCDEFG\xD0",
                                 "abcdefghijklmnop`",
                                 "ABCDEFGHIJKLMNOP{",
                                 "abcdefghijklmnopq",
                                 "\xE0"
                                 "bcdefgh"};
    THeld held;
    std::vector<TParamInfo> added;
    TLinksList one;
    for (std::size_t n = 0; n < std::size(kinds); ++n) {
        added.push_back({kinds[n], "", kinds[n], held(std::to_string(n))});
        one.AddLink("{}", kinds[n], "", std::to_string(n));
    }
    const std::vector<TParamInfo> expected = InsertionWalk(added);
    TLinksList bulk;
    bulk.AddLinks(added);
    EXPECT_EQ(Described(one), Described(expected));
    EXPECT_EQ(Described(bulk), Described(expected));
    for (const auto& kind : kinds)
        EXPECT_EQ(bulk.IndexOfLink("", kind), ProbeSearch(expected, kind));
}

// A long list finds its keys by the ranges of their first four hexadecimal digits: each
// search gives what the plain probes give, among equal keys too, beside keys that start
// otherwise or end within four bytes, and after links added one at a time.
TEST(MetaLinksTest, ALongListIsSearchedAsThePlainProbesSearchIt) {
    std::mt19937 random(11);
    const char hex[] = "0123456789abcdefABCDEF";
    THeld held;
    std::vector<TParamInfo> added;
    std::vector<std::string> keys;
    for (int n = 0; n < 9000; ++n) {
        std::string key;
        if (n % 5 == 0 && !keys.empty()) {
            key = keys[random() % keys.size()]; // an equal key, in another case or not
            if (n % 2) key = Upper(key);
        } else if (n % 13 == 0) {
            key = n % 2 ? "g" + std::to_string(n) : std::string(1 + n % 4, hex[n % 22]);
        } else {
            // Few first digits, so that ranges hold many keys and runs of equal ones.
            for (int i = 0; i < 40; ++i)
                key += i < 3 ? hex[random() % 4] : hex[random() % 22];
        }
        keys.push_back(key);
        added.push_back({held(key), "", held(key), held(std::to_string(n))});
    }
    TLinksList links;
    links.AddLinks(added);
    std::vector<TParamInfo> expected(links.begin(), links.end());
    for (const std::string& key : keys) {
        ASSERT_EQ(links.IndexOfLink("", key), ProbeSearch(expected, key)) << key;
        const std::string missing = key + "0";
        ASSERT_EQ(links.IndexOfLink("", missing), ProbeSearch(expected, missing)) << missing;
    }
    links.AddLink("{}", keys[3], "", "one more");
    links.AddLink("{}", "ffff", "", "and another");
    expected.assign(links.begin(), links.end());
    for (const std::string& key : {keys[3], keys[4], std::string("ffff"), std::string("FFFF")})
        EXPECT_EQ(links.IndexOfLink("", key), ProbeSearch(expected, key)) << key;
}

TEST(MetaLinksTest, EmptyAndClearedListsFindNothing) {
    TLinksList links = Parse("");
    EXPECT_EQ(links.Count(), 0u);
    EXPECT_EQ(links.IndexOfLink(kGuid, "Fld"), -1);

    ParseDBNames(Entry(kGuid, "Fld", "1"), links);
    ASSERT_EQ(links.Count(), 1u);
    links.Clear();
    EXPECT_EQ(links.Count(), 0u);
    EXPECT_EQ(links.IndexOfLink(kGuid, "Fld"), -1);

    ParseDBNames(Entry(kGuid, "Fld", "2"), links);
    EXPECT_EQ(Find(links, kGuid, "Fld"), "2");
}

TEST(MetaLinksTest, AddLinkKeepsWhatItIsGiven) {
    TLinksList links;
    links.AddLink("{" + kGuid + "}", "Fld", "extra", "0345");
    ASSERT_EQ(links.Count(), 1u);
    EXPECT_EQ(links.Item(0).Key, kGuid + "Fld");
    EXPECT_EQ(links.Item(0).Extra, "extra");
    EXPECT_EQ(links.Item(0).Number, "0345");
    EXPECT_EQ(links.Item(0).Kind, "Fld");
    EXPECT_EQ(Find(links, kGuidUpper, "FLD"), "0345");
}

// Records given whole keep their texts, also a kind that does not end the key.
TEST(MetaLinksTest, AddLinksKeepsEveryTextOfItsRecords) {
    const std::vector<TParamInfo> given = {{"BFld", "x", "Fld", "7"}, {"A", "", "VT", "12"}};
    TLinksList links;
    links.AddLinks(given);
    ASSERT_EQ(links.Count(), 2u);
    const std::vector<std::string> expected = {"A||VT|12", "BFld|x|Fld|7"};
    std::vector<std::string> described;
    for (const TParamInfo& link : links)
        described.push_back(std::string(link.Key) + "|" + std::string(link.Extra) + "|" +
                            std::string(link.Kind) + "|" + std::string(link.Number));
    EXPECT_EQ(described, expected);
}

} // namespace
} // namespace mirovar::test
