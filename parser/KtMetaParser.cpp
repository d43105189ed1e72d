#include "KtMetaParser.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "container/DataItems.h"

#include <algorithm>
#include <limits>

namespace mirovar {

namespace {

// Characters copied to a group's text as they are: outside strings everything above 13
// but "?", quotes and braces; inside strings braces too.
struct TCharClasses {
    bool plain[256] = {};
    bool inString[256] = {};
    TCharClasses() {
        for (int c = 14; c < 256; ++c) {
            plain[c] = c != '?' && c != '"' && c != '{' && c != '}';
            inString[c] = c != '?' && c != '"';
        }
    }
};

const TCharClasses kClasses;

[[noreturn]] void FailAt(const std::string& utf8Message, std::size_t p) {
    EMirovarError error(Utf8ToWin1251(utf8Message));
    error.AddOffset(TOffsetIn::Text, p);
    throw error;
}

} // namespace

std::string_view TMetaNode::Text() const {
    return std::string_view(tree_->texts_).substr(textStart_, textLength_);
}

const TMetaNode& TMetaNode::Item(std::size_t index) const {
    if (index >= childCount_)
        throw EMirovarError("List index out of bounds (" + std::to_string(index) + ")");
    return tree_->nodes_[tree_->children_[firstChild_ + index]];
}

const TMetaNode* TMetaNode::Parent() const {
    return parent_ == kNone ? nullptr : &tree_->nodes_[parent_];
}

std::size_t TMetaStringTree::Room() const {
    std::size_t buffers = 0;
    for (const std::string& b : buffers_)
        buffers += b.capacity();
    return sourceText_.capacity() + texts_.capacity() + buffers +
           nodes_.capacity() * sizeof(TMetaNode) + children_.capacity() * sizeof(std::uint32_t) +
           stack_.capacity() * sizeof(TFrame);
}

void TMetaStringTree::ReleaseRoom() {
    std::string().swap(sourceText_);
    std::vector<TMetaNode>().swap(nodes_);
    std::vector<std::uint32_t>().swap(children_);
    std::string().swap(texts_);
    std::vector<TFrame>().swap(stack_);
    std::vector<std::string>().swap(buffers_);
}

const TMetaNode& TMetaStringTree::Root() const {
    if (nodes_.empty()) throw EMirovarError("Invalid index");
    return nodes_.front();
}

std::uint32_t TMetaStringTree::AddNode(std::uint32_t parent) {
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    TMetaNode node;
    node.tree_ = this;
    node.index_ = index;
    node.parent_ = parent;
    node.textStart_ = static_cast<std::uint32_t>(texts_.size());
    nodes_.push_back(node);
    return index;
}

void TMetaStringTree::ParseText(std::string_view text) {
    ParseText(std::string(text));
}

void TMetaStringTree::ParseText(std::string&& text) {
    // A tree used again starts empty, whatever the last text left.
    nodes_.clear();
    children_.clear();
    texts_.clear();
    sourceText_.clear();
    if (text.empty()) return;
    // Offsets are 32-bit; a description of 4 GiB is not a description.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) Fail("Ошибка разбора метаданных");
    // Every node but the top ones is opened by a brace; real texts spend a dozen characters
    // and more on a node, so a text of bare braces grows the table rather than reserving it.
    const auto braces = static_cast<std::size_t>(std::count(text.begin(), text.end(), '{'));
    // A swap hands the caller the room of the tree's last text, for its next one.
    sourceText_.swap(text);
    const std::string_view s = sourceText_;
    texts_.reserve(s.size() + 4);
    nodes_.reserve(std::min(braces, s.size() / 4) + 2);

    const std::uint32_t root = AddNode(TMetaNode::kNone);
    texts_ = "ROOT";
    nodes_[root].textLength_ = 4;

    // An explicit stack of open groups keeps deep nesting off the call stack. Each depth
    // keeps its text buffer, so the parse allocates per depth, not per node.
    std::vector<TFrame>& stack = stack_;
    std::vector<std::string>& buffers = buffers_;
    stack.clear();
    const std::size_t n = s.size();
    std::size_t p = 0;
    bool inString = false;

    // A group writes its text straight into the tree's texts until a nested group opens in
    // it (most groups never have one); from then on it gathers the rest in its depth's
    // buffer, and the whole text joins the texts when it closes.
    auto open = [&](std::uint32_t parent, bool opened) {
        if (stack.size() == kMaxDepth)
            FailAt("Группы метаданных вложены глубже " + std::to_string(kMaxDepth) + " уровней", p);
        if (!stack.empty() && stack.back().direct) {
            TFrame& outer = stack.back();
            const std::uint32_t start = nodes_[outer.node].textStart_;
            buffers[stack.size() - 1].assign(texts_, start);
            texts_.resize(start);
            outer.direct = false;
        }
        stack.push_back({AddNode(parent), opened, true});
        if (buffers.size() < stack.size()) buffers.emplace_back();
    };

    // Reads one group under the top node from position p; returns with p on the group's
    // closing brace, or at the end of the text when the group is not closed.
    auto readGroup = [&] {
        open(root, false);
        while (p < n) {
            const auto c = static_cast<unsigned char>(s[p]);
            std::string& buffer = stack.back().direct ? texts_ : buffers[stack.size() - 1];
            // Runs of ordinary characters are copied at once.
            const bool* run = inString ? kClasses.inString : kClasses.plain;
            if (run[c]) {
                std::size_t q = p + 1;
                while (q < n && run[static_cast<unsigned char>(s[q])])
                    ++q;
                buffer.append(s.data() + p, q - p);
                p = q;
                continue;
            }
            if (c == '?') {
                buffer += ' ';
            } else if (c <= 13) {
                // control characters are dropped everywhere
            } else if (inString) {
                // Braces inside a quoted string are characters; a doubled quote closes
                // and reopens the string, so it stays inside.
                if (c == '"') inString = false;
                buffer += static_cast<char>(c);
            } else if (c == '"') {
                inString = true;
                buffer += '"';
            } else if (c == '{') {
                if (!stack.back().opened)
                    stack.back().opened = true;
                else
                    open(stack.back().node, true);
            } else if (c == '}') {
                if (!stack.back().opened) FailAt("Ошибка разбора метаданных", p);
                TMetaNode& node = nodes_[stack.back().node];
                if (stack.back().direct) {
                    node.textLength_ = static_cast<std::uint32_t>(texts_.size() - node.textStart_);
                } else {
                    node.textStart_ = static_cast<std::uint32_t>(texts_.size());
                    node.textLength_ = static_cast<std::uint32_t>(buffer.size());
                    texts_ += buffer;
                }
                stack.pop_back();
                if (stack.empty()) return;
            } else {
                buffer += static_cast<char>(c);
            }
            ++p;
        }
        // The text ended inside groups: they keep the empty texts they were created with.
        stack.clear();
    };

    readGroup();
    ++p;
    while (n > p + 1) {
        readGroup();
        ++p;
    }
    LinkChildren();
}

void TMetaStringTree::LinkChildren() {
    for (std::size_t i = 1; i < nodes_.size(); ++i)
        ++nodes_[nodes_[i].parent_].childCount_;
    std::uint32_t next = 0;
    for (TMetaNode& node : nodes_) {
        node.firstChild_ = next;
        next += node.childCount_;
        node.childCount_ = 0;
    }
    children_.resize(next);
    // Nodes come in pre-order, so each parent receives its children in their order.
    for (std::size_t i = 1; i < nodes_.size(); ++i) {
        TMetaNode& parent = nodes_[nodes_[i].parent_];
        children_[parent.firstChild_ + parent.childCount_++] = static_cast<std::uint32_t>(i);
    }
}

const TMetaNode* TMetaStringTree::FindNode(std::string_view prefix) const {
    for (const TMetaNode& node : nodes_) {
        const std::string_view text = node.Text();
        if (text.empty() || text.size() < prefix.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < prefix.size() && match; ++i)
            match = AsciiUpper(text[i]) == prefix[i];
        if (match) return &node;
    }
    return nullptr;
}

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

void TTokenList::Split(std::string_view text) {
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);

    enum class TState { Start, Plain, QuoteOpened, InQuote, QuoteSeen, InQuoteOdd, QuoteSeenOdd };
    tokens_.clear();
    unquoted_.clear();
    // No token is longer than the text: the room never moves, so the views into it hold.
    unquoted_.reserve(text.size());
    // The token being built in the room, from here to the room's end.
    std::size_t start = 0;
    TState state = TState::Start;
    auto emit = [&] {
        tokens_.push_back(std::string_view(unquoted_).substr(start));
        start = unquoted_.size();
    };
    auto begin = [&] { start = unquoted_.size(); };
    auto fail = [&](char c) {
        throw EMirovarError(Utf8ToWin1251("Неверный символ в потоке: [") + std::string(1, c) +
                            "] [" + Excerpt(text) + "]");
    };

    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The common tokens are taken whole: a bare token up to its comma, a quoted one
        // without doubled quotes up to its closing quote. Anything else goes through the
        // states one character at a time.
        if (state == TState::Start && IsHexDigit(c)) {
            std::size_t j = i + 1;
            while (j < text.size() && (IsHexDigit(text[j]) || text[j] == '-'))
                ++j;
            if (j == text.size() || text[j] == ',') {
                tokens_.push_back(text.substr(i, j - i));
                i = j; // on the comma, or the end
                continue;
            }
        } else if (state == TState::Start && c == '"') {
            const std::size_t close = text.find('"', i + 1);
            // A comma right after the opening quote is an error, left to the states.
            if (close != std::string_view::npos && close > i + 1 && text[i + 1] != ',' &&
                (close + 1 == text.size() || text[close + 1] == ',')) {
                tokens_.push_back(text.substr(i + 1, close - i - 1));
                i = close + 1; // on the comma, or the end
                continue;
            }
        }
        switch (state) {
        case TState::Start:
            if (c == '"') {
                begin();
                state = TState::QuoteOpened;
            } else if (c == ',') {
                tokens_.emplace_back();
            } else if (IsHexDigit(c)) {
                begin();
                unquoted_ += c;
                state = TState::Plain;
            } else {
                fail(c);
            }
            break;
        case TState::Plain:
            if (c == ',') {
                emit();
                state = TState::Start;
            } else if (IsHexDigit(c) || c == '-') {
                unquoted_ += c;
            } else {
                fail(c);
            }
            break;
        case TState::QuoteOpened:
            if (c == '"') {
                state = TState::QuoteSeen;
            } else if (c == ',') {
                fail(c);
            } else {
                unquoted_ += c;
                state = TState::InQuote;
            }
            break;
        case TState::InQuote:
            if (c == '"')
                state = TState::QuoteSeen;
            else
                unquoted_ += c;
            break;
        case TState::QuoteSeen:
            if (c == '"') {
                unquoted_ += '"';
                state = TState::InQuoteOdd;
            } else if (c == ',') {
                emit();
                state = TState::Start;
            } else {
                fail(c);
            }
            break;
        case TState::InQuoteOdd:
            if (c == '"')
                state = TState::QuoteSeenOdd;
            else
                unquoted_ += c;
            break;
        case TState::QuoteSeenOdd:
            if (c == '"') {
                unquoted_ += '"';
                state = TState::InQuote;
            } else {
                fail(c);
            }
            break;
        }
    }
    if (state == TState::Plain || state == TState::InQuote || state == TState::QuoteSeen) emit();
}

std::string_view TTokenList::At(std::size_t index) const {
    if (index >= tokens_.size())
        throw EMirovarError("List index out of bounds (" + std::to_string(index) + ")");
    return tokens_[index];
}

std::vector<std::string> SplitList(std::string_view text) {
    TTokenList list;
    list.Split(text);
    std::vector<std::string> tokens;
    tokens.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        tokens.emplace_back(list[i]);
    return tokens;
}

void ParseElementInto(const TElementSet& elements, const TElementSet::TElement& element,
                      TConfigVersion version, TMetaStringTree& tree, std::string& text) {
    if (version == TConfigVersion::V80)
        ElementTextInto(elements, element, text);
    else
        ItemDataTextInto(InflateElementData(elements, element), text);
    tree.SetVersion(version);
    InElement(element.Name, [&] { tree.ParseText(std::move(text)); });
}

} // namespace mirovar
