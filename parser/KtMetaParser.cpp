#include "KtMetaParser.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "container/DataItems.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirovar {

namespace {

// The characters of 64 that the parse looks at, as bit masks (bit i for character i): quotes,
// braces, and what a group's text does not keep as it is ("?" and control characters).
struct TBlockMasks {
    std::uint64_t Quotes = 0;
    std::uint64_t Braces = 0;
    std::uint64_t Dirty = 0;
};

TBlockMasks ScanBlock(const char* s) {
    TBlockMasks masks;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), question = _mm_set1_epi8('?');
    const __m128i open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}');
    const __m128i control = _mm_set1_epi8(13);
    for (int part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * part));
        const auto bits = [&](__m128i m) {
            return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m)))
                   << (16 * part);
        };
        masks.Quotes |= bits(_mm_cmpeq_epi8(v, quote));
        masks.Braces |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)));
        masks.Dirty |= bits(
            _mm_or_si128(_mm_cmpeq_epi8(v, question), _mm_cmpeq_epi8(_mm_min_epu8(v, control), v)));
    }
#else
    for (int i = 0; i < 64; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (c == '"') masks.Quotes |= bit;
        if (c == '{' || c == '}') masks.Braces |= bit;
        if (c == '?' || c <= 13) masks.Dirty |= bit;
    }
#endif
    return masks;
}

// Bit i set when an odd number of the bits 0..i are: inside a quoted string, where every
// quote toggles (a doubled quote closes and reopens the string, so it stays inside).
std::uint64_t PrefixXor(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

[[noreturn]] void FailAt(const std::string& utf8Message, std::size_t p) {
    EMirovarError error(Utf8ToWin1251(utf8Message));
    error.AddOffset(TOffsetIn::Text, p);
    throw error;
}

} // namespace

void FailNodeIndex(std::size_t index) {
    throw EMirovarError("List index out of bounds (" + std::to_string(index) + ")");
}

const TMetaNode* TMetaNode::Parent() const {
    return parent_ == kNone ? nullptr : &tree_->nodes_[parent_];
}

char* TMetaStringTree::TRoom::Reserve(std::size_t size) {
    if (Size < size) {
        Data.reset();
        Data = std::make_unique_for_overwrite<char[]>(size);
        Size = size;
    }
    return Data.get();
}

std::size_t TMetaStringTree::Room() const {
    return sourceText_.capacity() + texts_.Size + pending_.Size +
           nodes_.capacity() * sizeof(TMetaNode) + children_.capacity() * sizeof(std::uint32_t) +
           stack_.capacity() * sizeof(TFrame);
}

void TMetaStringTree::ReleaseRoom() {
    std::string().swap(sourceText_);
    std::vector<TMetaNode>().swap(nodes_);
    std::vector<std::uint32_t>().swap(children_);
    texts_ = {};
    std::vector<TFrame>().swap(stack_);
    pending_ = {};
}

const TMetaNode& TMetaStringTree::Root() const {
    if (nodes_.empty()) throw EMirovarError("Invalid index");
    return nodes_.front();
}

std::uint32_t TMetaStringTree::AddNode(std::uint32_t parent) {
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    TMetaNode& node = nodes_.emplace_back();
    node.tree_ = this;
    node.index_ = index;
    node.parent_ = parent;
    // Counted here, where the parent is at hand, rather than in a pass of its own.
    if (parent != TMetaNode::kNone) ++nodes_[parent].childCount_;
    return index;
}

void TMetaStringTree::ParseText(std::string_view text) {
    ParseText(std::string(text));
}

void TMetaStringTree::ParseText(std::string&& text) {
    // A tree used again starts empty, whatever the last text left.
    nodes_.clear();
    children_.clear();
    sourceText_.clear();
    if (text.empty()) return;
    // Offsets are 32-bit; a description of 2 GiB is not a description.
    if (text.size() >= kMaxText) Fail("Ошибка разбора метаданных");
    // A swap hands the caller the room of the tree's last text, for its next one.
    sourceText_.swap(text);
    const char* const s = sourceText_.data();
    const auto n = static_cast<std::uint32_t>(sourceText_.size());
    // Real texts spend a dozen characters and more on a node; the table of a tree used again
    // keeps its room, and a text of bare braces grows it rather than reserving it.
    nodes_.reserve(static_cast<std::size_t>(n) / 16 + 2);
    // No character reaches the texts or the pending room twice at once: the source's size
    // is room enough for each.
    char* const out = texts_.Reserve(static_cast<std::size_t>(n) + 4);
    char* const pending = pending_.Reserve(n);
    std::uint32_t outSize = 0, pendingSize = 0;

    const std::uint32_t root = AddNode(TMetaNode::kNone);
    std::memcpy(out, "ROOT", 4);
    outSize = 4;
    nodes_[root].textStart_ = n;
    nodes_[root].textLength_ = 4;

    // An explicit stack of open groups keeps deep nesting off the call stack; the top group
    // lives in `top` and goes to the stack when a nested one opens.
    std::vector<TFrame>& stack = stack_;
    stack.clear();
    TFrame top{AddNode(root), 0, TMode::Clean, false};
    std::size_t depth = 1;
    // Where the characters not yet taken into the top group's text start.
    std::uint32_t p = 0;

    // The top group's text so far moves out of the source, where the characters that follow
    // will not stand next to it.
    auto leaveSource = [&](std::uint32_t at) {
        const std::uint32_t length = at - top.Start;
        std::memcpy(out + outSize, s + top.Start, length);
        top.Start = outSize;
        outSize += length;
        top.Mode = TMode::Direct;
    };
    // The characters from p up to `at`, as they are, join the top group's text.
    auto take = [&](std::uint32_t at) {
        const std::uint32_t count = at - p;
        if (count == 0 || top.Mode == TMode::Clean) return;
        if (top.Mode == TMode::Direct) {
            std::memcpy(out + outSize, s + p, count);
            outSize += count;
        } else {
            std::memcpy(pending + pendingSize, s + p, count);
            pendingSize += count;
        }
    };

    // One brace outside strings, "?" or control character at k; false once the last group
    // of the text has closed.
    auto event = [&](std::uint32_t k) {
        take(k);
        p = k + 1;
        const char c = s[k];
        if (c == '{') {
            if (!top.Opened) {
                // A top group's own brace: what stood before it (its text so far) and what
                // follows are not next to each other in the source.
                top.Opened = true;
                if (top.Mode == TMode::Clean) {
                    if (k == top.Start)
                        top.Start = p;
                    else
                        leaveSource(k);
                }
                return true;
            }
            if (depth == kMaxDepth)
                FailAt("Группы метаданных вложены глубже " + std::to_string(kMaxDepth) + " уровней",
                       k);
            if (top.Mode == TMode::Clean) {
                const std::uint32_t length = k - top.Start;
                std::memcpy(pending + pendingSize, s + top.Start, length);
                top.Start = pendingSize;
                pendingSize += length;
            } else if (top.Mode == TMode::Direct) {
                const std::uint32_t length = outSize - top.Start;
                std::memcpy(pending + pendingSize, out + top.Start, length);
                outSize = top.Start;
                top.Start = pendingSize;
                pendingSize += length;
            }
            // Built whole rather than copied from `top`, whose fields were just written apart.
            stack.push_back({top.Node, top.Start, TMode::Pending, true});
            top = {AddNode(top.Node), p, TMode::Clean, true};
            ++depth;
            return true;
        }
        if (c == '}') {
            if (!top.Opened) FailAt("Ошибка разбора метаданных", k);
            TMetaNode& node = nodes_[top.Node];
            if (top.Mode == TMode::Clean) {
                node.textStart_ = top.Start;
                node.textLength_ = k - top.Start;
            } else if (top.Mode == TMode::Direct) {
                node.textStart_ = n + top.Start;
                node.textLength_ = outSize - top.Start;
            } else {
                const std::uint32_t length = pendingSize - top.Start;
                std::memcpy(out + outSize, pending + top.Start, length);
                node.textStart_ = n + outSize;
                node.textLength_ = length;
                outSize += length;
                pendingSize = top.Start;
            }
            if (--depth > 0) {
                top = stack.back();
                stack.pop_back();
                return true;
            }
            // A top group has closed: one more starts unless a character at most is left,
            // which is let go.
            if (n <= p + 1) return false;
            top = {AddNode(root), p, TMode::Clean, false};
            depth = 1;
            return true;
        }
        // "?" reads as a space, control characters are dropped, in strings as well.
        if (top.Mode == TMode::Clean) leaveSource(k);
        if (c == '?') {
            if (top.Mode == TMode::Direct)
                out[outSize++] = ' ';
            else
                pending[pendingSize++] = ' ';
        }
        return true;
    };

    // Block by block: the string state carries from one to the next (all ones inside).
    std::uint64_t inString = 0;
    bool more = true;
    for (std::uint32_t block = 0; block < n && more; block += 64) {
        TBlockMasks masks;
        if (n - block >= 64) {
            masks = ScanBlock(s + block);
        } else {
            char tail[64];
            std::memset(tail, 'x', sizeof tail);
            std::memcpy(tail, s + block, n - block);
            masks = ScanBlock(tail);
        }
        const std::uint64_t inside = PrefixXor(masks.Quotes) ^ inString;
        inString = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
        for (std::uint64_t events = (masks.Braces & ~inside) | masks.Dirty; events && more;
             events &= events - 1)
            more = event(block + static_cast<std::uint32_t>(__builtin_ctzll(events)));
    }
    // The text ended inside groups: they keep the empty texts they were created with.
    stack.clear();
    LinkChildren();
}

void TMetaStringTree::LinkChildren() {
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

// The characters of a bare token after its first (hexadecimal digits and hyphens), by one
// look-up each: identifiers make up most of a description.
struct TBareChars {
    bool Of[256] = {};
    TBareChars() {
        for (int c = 0; c < 256; ++c)
            Of[c] = IsHexDigit(static_cast<char>(c)) || c == '-';
    }
};

const TBareChars kBare;

// The end of the bare token's characters from `j` on: identifiers, 36 of them, sixteen at a
// time where the text holds as many.
std::size_t BareEnd(std::string_view text, std::size_t j) {
#if defined(__SSE2__)
    const auto within = [](__m128i v, char low, char high) {
        const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(low));
        const __m128i span = _mm_set1_epi8(static_cast<char>(high - low));
        return _mm_cmpeq_epi8(_mm_min_epu8(shifted, span), shifted);
    };
    for (; j + 16 <= text.size(); j += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + j));
        const __m128i bare =
            _mm_or_si128(_mm_or_si128(within(v, '0', '9'), within(v, 'a', 'f')),
                         _mm_or_si128(within(v, 'A', 'F'), _mm_cmpeq_epi8(v, _mm_set1_epi8('-'))));
        const auto other = static_cast<unsigned>(~_mm_movemask_epi8(bare)) & 0xFFFF;
        if (other != 0) return j + static_cast<std::size_t>(__builtin_ctz(other));
    }
#endif
    while (j < text.size() && kBare.Of[static_cast<unsigned char>(text[j])])
        ++j;
    return j;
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
            const std::size_t j = BareEnd(text, i + 1);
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
        ItemDataTextInto(InflateElementStream(elements, element).Bytes(), text);
    tree.SetVersion(version);
    InElement(element.Name, [&] { tree.ParseText(std::move(text)); });
}

} // namespace mirovar
