/*
 * Parses metadata text in curly braces into a tree of nodes, splits a node's text into tokens, and
 * compares both with expected strings, counts and errors. The tree tests parse a literal and walk
 * down from Root, whose own text is ROOT and whose children are the top-level groups. Tokens runs
 * a node's text through SplitList, so a value passes two stages: the tree keeps quotes as written,
 * and the splitting removes them. The last tests take the longer way, from a container built in
 * memory through its table of contents to ParseElementInto, with one tree and one string reused
 * between elements.
 */
#include "TestSupport.h"

#include "base/Errors.h"
#include "container/ContainerWriter.h"
#include "container/DataItems.h"
#include "parser/KtMetaParser.h"

namespace mirovar::test {
namespace {

// Brackets make an empty token visible: "1,,3" gives "[1][][3]", while a text without tokens gives
// an empty string. An error of SplitList passes through to the caller.
std::string Tokens(std::string_view text) {
    std::string out;
    for (const std::string& token : SplitList(text))
        out += "[" + token + "]";
    return out;
}

// The caller owns the tree and its nodes. In a chain such as Parse(...)->Root().Item(0) the tree
// lives only until the end of the full expression, so a reference to a node must not be kept from
// it.
std::unique_ptr<TMetaStringTree> Parse(std::string_view text) {
    auto tree = std::make_unique<TMetaStringTree>();
    tree->ParseText(text);
    return tree;
}

TEST(ParserTest, WorkedExample) {
    const auto tree = Parse(W("{1,{\"S\",10,0},\"Дата\",{{2},3}}\r\n"));
    const TMetaNode& root = tree->Root();
    EXPECT_EQ(root.Text(), "ROOT");
    EXPECT_EQ(root.Parent(), nullptr);
    // The second child comes from the line end after the last brace: two characters there open one
    // more group, with an empty text and no children.
    ASSERT_EQ(root.Count(), 2u);
    const TMetaNode& top = root.Item(0);
    // A node's text is what remains of its group once nested groups are taken out, with the commas
    // around them left in place. Here "1," and the comma after the first nested group meet, which
    // gives the empty second token; the comma at the end adds no token.
    EXPECT_EQ(top.Text(), W("1,,\"Дата\","));
    EXPECT_EQ(Tokens(top.Text()), W("[1][][Дата]"));
    ASSERT_EQ(top.Count(), 2u);
    EXPECT_EQ(top.Item(0).Text(), "\"S\",10,0");
    EXPECT_EQ(Tokens(top.Item(0).Text()), "[S][10][0]");
    EXPECT_EQ(top.Item(1).Text(), ",3");
    EXPECT_EQ(Tokens(top.Item(1).Text()), "[][3]");
    EXPECT_EQ(top.Item(1).Item(0).Text(), "2");
    EXPECT_EQ(top.Item(1).Item(0).Parent(), &top.Item(1));
    EXPECT_EQ(root.Item(1).Text(), "");
    EXPECT_EQ(root.Item(1).Count(), 0u);
    // ROOT, the top group, its two nested groups, the {2} inside the second of them and the empty
    // group of the line end.
    EXPECT_EQ(tree->NodeCount(), 6u);
    EXPECT_EQ(tree->SourceText(), W("{1,{\"S\",10,0},\"Дата\",{{2},3}}\r\n"));
}

TEST(ParserTest, TextsAndStructure) {
    struct TCase {
        const char* name;
        std::string text;
        std::vector<std::string> topTexts; // texts of Root's children
    };
    // Text outside braces goes to the next top-level group: in "{1}{2},{3}" the comma becomes the
    // start of the third text, ",3". Quotes, doubled ones included, stay in a node's text as
    // written, and a brace between them neither opens nor closes a group.
    const TCase cases[] = {
        {"empty group", "{}", {""}},
        {"control characters vanish, spaces stay", "{1,\t2,\r\n 3}", {"1,2, 3"}},
        {"? reads as a space, also in strings", "{a?b,\"?\"}", {"a b,\" \""}},
        {"one character after the last brace", "{1}\n", {"1"}},
        {"two characters after it", "{1}\r\n", {"1", ""}},
        {"text between top-level groups", "{1}{2},{3}", {"1", "2", ",3"}},
        {"text before, between and after nested groups",
         "{a,{b,{c},x},d,{e},f}{g}",
         {"a,,d,,f", "g"}},
        {"unclosed groups keep empty texts", "{1,{2,{3", {""}},
        {"braces in strings are characters", "{\"a{b}\",{1}}", {"\"a{b}\","}},
        {"a doubled quote stays in the string", "{\"a\"\"}\",1}", {"\"a\"\"}\",1"}},
        // The text is read 64 characters at a time: strings and groups across those edges.
        {"a string across blocks holds braces",
         "{\"" + std::string(70, 'a') + "}{\"\"" + std::string(60, 'b') + "\",{1}}",
         {"\"" + std::string(70, 'a') + "}{\"\"" + std::string(60, 'b') + "\","}},
        {"a text before a top group's brace, then a long one",
         "{1}\r\n,{" + std::string(130, '7') + "?\r\n}",
         {"1", "," + std::string(130, '7') + " "}},
    };
    for (const TCase& k : cases) {
        const auto tree = Parse(k.text);
        const TMetaNode& root = tree->Root();
        // A wrong count must end the test here, because the loop below indexes Root's children by
        // the expected number.
        ASSERT_EQ(root.Count(), k.topTexts.size()) << k.name;
        for (std::size_t i = 0; i < k.topTexts.size(); ++i)
            EXPECT_EQ(root.Item(i).Text(), k.topTexts[i]) << k.name << " " << i;
    }
    // Three groups left open at the end of the text still count as nodes, together with ROOT.
    EXPECT_EQ(Parse("{1,{2,{3")->NodeCount(), 4u);
    // Nested texts as they stand, with "?" and line ends inside a group that holds no other.
    const auto nested = Parse("{a,{b?c},{d\r\ne,{f}},\"{\"}");
    const TMetaNode& top = nested->Root().Item(0);
    EXPECT_EQ(top.Text(), "a,,,\"{\"");
    EXPECT_EQ(top.Item(0).Text(), "b c");
    EXPECT_EQ(top.Item(1).Text(), "de,");
    EXPECT_EQ(top.Item(1).Item(0).Text(), "f");
    EXPECT_EQ(Tokens(Parse("{\"a{b}\"\"c}\"\"\",1}")->Root().Item(0).Text()), "[a{b}\"c}\"][1]");
}

TEST(ParserTest, Failures) {
    // Offsets count from zero: in "{1}ab}" the brace that has no group to close is character 5.
    EXPECT_EQ(RaisedOf([] { Parse("{1}ab}"); }),
              (TRaised{"Ошибка разбора метаданных", {.OffsetIn = TOffsetIn::Text, .Offset = 5}}));
    const auto empty = Parse("");
    // An empty text is no error, but it creates no node at all, not even ROOT, so asking for Root
    // fails.
    EXPECT_EQ(empty->NodeCount(), 0u);
    EXPECT_EQ(ErrorOf([&] { empty->Root(); }), "Invalid index");
    const auto tree = Parse("{1,{2}}");
    EXPECT_EQ(ErrorOf([&] { tree->Root().Item(0).Item(1); }), "List index out of bounds (1)");
    // A space between tokens is refused, though the SplitList table accepts spaces before the
    // first token and after the last. The message quotes the character first, then the text.
    EXPECT_EQ(ErrorOf([] { SplitList("1, 2"); }), "Неверный символ в потоке: [ ] [1, 2]");
}

TEST(ParserTest, FindNodeSearchesPreorderIgnoringCase) {
    const auto tree = Parse("{x,{\"cfg\",{\"Cfg2\"}},{\"cFg3\"}}");
    // Three nodes match "CFG when case is ignored. The parent is found before its nested "Cfg2"
    // and before the later "cFg3", as preorder requires.
    const TMetaNode* found = tree->FindNode("\"CFG");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Text(), "\"cfg\",");
    EXPECT_EQ(tree->FindNode("\"CFG3")->Text(), "\"cFg3\"");
    EXPECT_EQ(tree->FindNode("\"NONE"), nullptr);
    EXPECT_EQ(tree->FindNode("ROOT"), &tree->Root());
}

TEST(ParserTest, DeepNestingNeedsNoStack) {
    // The limit counts groups, not ROOT, hence depth + 1 nodes. In the refused text "{1," takes
    // offsets 0 to 2 and opens the first level, so the brace one level too deep is the last
    // character, at depth + 2, which is 10002 for 10000 levels.
    const std::size_t depth = TMetaStringTree::kMaxDepth;
    const std::string closed = std::string(depth, '{') + "7" + std::string(depth, '}');
    const auto tree = Parse(closed);
    EXPECT_EQ(tree->NodeCount(), depth + 1);
    const TMetaNode* node = &tree->Root();
    while (node->Count() > 0)
        node = &node->Item(0);
    EXPECT_EQ(node->Text(), "7");
    EXPECT_EQ(Parse(std::string(depth, '{'))->NodeCount(), depth + 1);
    // One level more is refused where it opens, before it costs memory level by level.
    EXPECT_EQ(RaisedOf([&] { Parse("{1," + std::string(depth, '{')); }),
              (TRaised{"Группы метаданных вложены глубже 10000 уровней",
                       {.OffsetIn = TOffsetIn::Text, .Offset = depth + 2}}));
}

TEST(ParserTest, ErrorsQuoteAtMostAnExcerptOfTheText) {
    const std::string error = ErrorOf([] { SplitList("\"" + std::string(500, 'a') + "\"x"); });
    // The excerpt holds 80 characters, the opening quote and 79 letters, and an ellipsis stands
    // for the rest.
    EXPECT_EQ(error, "Неверный символ в потоке: [x] [\"" + std::string(79, 'a') + "…]");
}

TEST(SplitListTest, Tokens) {
    struct TCase {
        std::string text;
        std::string tokens; // each token in brackets, or the error message
    };
    // A comma ends a token and does not start one: "1," has one token and "," has one empty token.
    // A hyphen is accepted inside a token, as in ab-12, but not as its first character.
    const TCase cases[] = {
        {"1,,3", "[1][][3]"},
        {"1,", "[1]"},
        {",", "[]"},
        {"\"\"", "[]"},
        {"\"a\"\"b\"\"\"", "[a\"b\"]"},
        {"\"x", "[x]"},
        {"\"", ""},
        {"\"a\"\"b\"", ""},
        {"  ab-12,\"q\"  ", "[ab-12][q]"},
        {"\"a\"\"b\",1", "Неверный символ в потоке: [,] [\"a\"\"b\",1]"},
        {"\",", "Неверный символ в потоке: [,] [\",]"},
        {"\",a\",1", "Неверный символ в потоке: [,] [\",a\",1]"},
        {"12,\"a\",\"b,c\",,ff-0", "[12][a][b,c][][ff-0]"},
        {"-1, 1.5, Name", "Неверный символ в потоке: [-] [-1, 1.5, Name]"},
        {"1.5", "Неверный символ в потоке: [.] [1.5]"},
        {"\"a\"b", "Неверный символ в потоке: [b] [\"a\"b]"},
        {"", ""},
    };
    for (const TCase& k : cases) {
        std::string got;
        // When SplitList throws, the assignment never happens and got stays empty, so one column
        // of the table can hold either the tokens or the message.
        const std::string error = ErrorOf([&] { got = Tokens(k.text); });
        EXPECT_EQ(error.empty() ? got : error, k.tokens) << k.text;
    }
}

TEST(ParserTest, ParseElementReadsTheElementText) {
    TContainerWriter writer;
    writer.Add("obj", "\xEF\xBB\xBF{1,\"Имя\"}");
    const TBytes bytes = writer.Save();
    const TFileParagraphList toc(bytes);
    const TContainerElements elements(toc, bytes);
    TMetaStringTree tree;
    std::string room;
    ParseElementInto(elements, *elements.Find("obj"), TConfigVersion::V80, tree, room);
    EXPECT_EQ(Tokens(tree.Root().Item(0).Text()), W("[1][Имя]"));
}

// A tree and text room used element after element hold the last element alone: nothing of a
// larger one before it, nor of one that failed.
TEST(ParserTest, ATreeUsedAgainHoldsTheLastElementAlone) {
    TContainerWriter writer;
    writer.Add("large", "\xEF\xBB\xBF{1,{2,{3}},\"Длинное имя\"}{4}");
    writer.Add("bad", "\xEF\xBB\xBF{1}}");
    writer.Add("small", "\xEF\xBB\xBF{5}");
    writer.Add("empty", "");
    const TBytes bytes = writer.Save();
    const TFileParagraphList toc(bytes);
    const TContainerElements elements(toc, bytes);
    // Both live outside the loop on purpose: each pass starts with whatever the previous element
    // left in them.
    TMetaStringTree tree;
    std::string room;
    // The order matters: a failure follows the large element, a small one follows the failure, the
    // empty one follows the small, and at the end the tree grows and shrinks again.
    for (const char* name : {"large", "bad", "small", "empty", "large", "small"}) {
        const TDataItem& item = *toc.FindItem(name);
        std::string error;
        try {
            ParseElementInto(elements, *elements.Find(name), TConfigVersion::V80, tree, room);
        } catch (const EMirovarError& e) {
            error = e.what();
        }
        // The reference result comes from a new tree, fed with the same element through
        // ReadItemText.
        const auto fresh = std::make_unique<TMetaStringTree>();
        std::string freshError;
        try {
            fresh->ParseText(ReadItemText(bytes, item));
        } catch (const EMirovarError& e) {
            freshError = e.what();
        }
        // Only whether both ways failed is compared, not their messages. After a failure the
        // reused tree is not examined; the next pass shows whether it recovers.
        EXPECT_EQ(error.empty(), freshError.empty()) << name;
        if (!error.empty()) continue;
        // Equal counts are needed before the loop, which uses one index for both trees.
        ASSERT_EQ(tree.NodeCount(), fresh->NodeCount()) << name;
        for (std::size_t i = 0; i < tree.NodeCount(); ++i) {
            EXPECT_EQ(tree.Node(i).Text(), fresh->Node(i).Text()) << name << " " << i;
            EXPECT_EQ(tree.Node(i).Count(), fresh->Node(i).Count()) << name << " " << i;
        }
        EXPECT_EQ(tree.SourceText(), fresh->SourceText()) << name;
    }
}

} // namespace
} // namespace mirovar::test
