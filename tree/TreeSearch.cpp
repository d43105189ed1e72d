/*
 * Turns the tree into two flat arrays and one text buffer once, then answers each search from them
 * without walking the tree again. The constructor lists the nodes in pre-order and appends their
 * upper-cased texts to the buffer, noting where each begins. Find folds the typed text with the
 * same table, scans the buffer and maps each match offset back to its node by binary search. Node
 * pointers are kept rather than copies, so results point into the caller's tree.
 */
#include "tree/TreeSearch.h"

#include "base/Encoding.h"

#include <algorithm>
#include <array>
#include <functional>

namespace mirovar {

namespace {

std::array<char, 256> MakeUpperTable() {
    // Starts as the identity, so that digits, signs and letters without a pair map to themselves.
    std::array<char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<char>(c);
    const auto pair = [&](int lower, int upper) {
        table[static_cast<std::size_t>(lower)] = static_cast<char>(upper);
    };
    for (int c = 'a'; c <= 'z'; ++c)
        pair(c, c - 32);
    for (int c = 0xE0; c <= 0xFF; ++c) // а..я
        pair(c, c - 32);
    // ё ђ ѓ љ њ ќ ћ џ ў ј ґ є ї і ѕ
    const int others[][2] = {{0xB8, 0xA8}, {0x90, 0x80}, {0x83, 0x81}, {0x9A, 0x8A}, {0x9C, 0x8C},
                             {0x9D, 0x8D}, {0x9E, 0x8E}, {0x9F, 0x8F}, {0xA2, 0xA1}, {0xBC, 0xA3},
                             {0xB4, 0xA5}, {0xBA, 0xAA}, {0xBF, 0xAF}, {0xB3, 0xB2}, {0xBE, 0xBD}};
    // These pairs keep no common distance: 0xB8 goes down 16 to 0xA8, 0xB3 only 1 to 0xB2.
    for (const auto& [lower, upper] : others)
        pair(lower, upper);
    return table;
}

const std::array<char, 256>& UpperTable() {
    static const std::array<char, 256> table = MakeUpperTable();
    return table;
}

} // namespace

char Win1251Upper(char c) {
    // Where char is signed, a Cyrillic byte is negative and would index before the table without
    // the cast.
    return UpperTable()[static_cast<unsigned char>(c)];
}

std::string Win1251UpperText(std::string_view text) {
    const std::array<char, 256>& table = UpperTable();
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = table[static_cast<unsigned char>(text[i])];
    return out;
}

TTreeSearch::TTreeSearch(const TDisplayNode& root) {
    const std::size_t count = CountDescendants(root);
    nodes_.reserve(count);
    starts_.reserve(count + 1);
    // An explicit stack: trees may be deep.
    std::vector<std::pair<const TDisplayNode*, std::size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        // A reference into the stack: `next` must be advanced before emplace_back below, which may
        // move the entries.
        auto& [node, next] = stack.back();
        if (next == node->ChildCount()) {
            stack.pop_back();
            continue;
        }
        const TDisplayNode& child = node->Child(next++);
        nodes_.push_back(&child);
        starts_.push_back(folded_.size());
        folded_ += Win1251UpperText(child.Text());
        folded_ += '\0';
        stack.emplace_back(&child, 0);
    }
    // The closing bound gives the last node an end too. Texts "ab" and "c" fold to five bytes with
    // starts 0, 3, 5.
    starts_.push_back(folded_.size());
}

std::vector<const TDisplayNode*> TTreeSearch::Find(std::string_view text,
                                                   std::string_view guid) const {
    std::vector<bool> hit(nodes_.size());
    // A zero byte never matches: it ends every text.
    if (!text.empty() && text.find('\0') == std::string_view::npos) {
        const std::string needle = Win1251UpperText(text);
        // The searcher keeps iterators into `needle`, which therefore has to outlive it.
        const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
        auto from = folded_.begin();
        std::size_t node = 0;
        while (true) {
            const auto found = std::search(from, folded_.end(), searcher);
            if (found == folded_.end()) break;
            const auto offset = static_cast<std::size_t>(found - folded_.begin());
            // The node whose text holds the offset; the next search starts at the node after.
            node = static_cast<std::size_t>(
                std::upper_bound(starts_.begin() + static_cast<std::ptrdiff_t>(node), starts_.end(),
                                 offset) -
                starts_.begin() - 1);
            hit[node] = true;
            // One match per node is enough. With starts 0, 3, 5 a match at offset 3 gives node 1,
            // and the next search begins at 5, the buffer's end, where it finds nothing.
            from = folded_.begin() + static_cast<std::ptrdiff_t>(starts_[++node]);
        }
    }
    // Both searches mark the same flags, so a node matched by text and by GUID is listed once.
    if (!guid.empty())
        for (std::size_t i = 0; i < nodes_.size(); ++i)
            if (const TNodeInfo* info = nodes_[i]->Info();
                info && SameAsciiNoCase(info->Guid, guid))
                hit[i] = true;
    std::vector<const TDisplayNode*> found;
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (hit[i]) found.push_back(nodes_[i]);
    return found;
}

// Collects the texts on the way up and joins them in reverse; for `node` equal to `top` the path
// is empty.
std::string NodePath(const TDisplayNode& node, const TDisplayNode& top) {
    std::vector<std::string_view> texts;
    for (const TDisplayNode* n = &node; n && n != &top; n = n->Parent())
        texts.push_back(n->Text());
    std::string path;
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
        if (!path.empty()) path += '/';
        path += *it;
    }
    return path;
}

} // namespace mirovar
