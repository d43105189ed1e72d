#pragma once
// The brace notation of 1C:Enterprise metadata as a tree of nodes, one per brace group,
// and the split of a node's own text into its comma-separated tokens.

#include "container/ElementSet.h"
#include "container/MemoryStream.h"
#include "parser/ConfigVersion.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mirovar {

class TMetaStringTree;

class TMetaNode {
public:
    // The group's own characters between its braces, nested groups left out.
    std::string_view Text() const;
    std::size_t Count() const { return childCount_; }
    // Fails with "List index out of bounds (i)" outside 0 .. Count() - 1.
    const TMetaNode& Item(std::size_t index) const;
    // nullptr for the top node.
    const TMetaNode* Parent() const;
    // Position in pre-order, the top node being 0.
    std::uint32_t Index() const { return index_; }
    const TMetaStringTree& Tree() const { return *tree_; }

private:
    friend class TMetaStringTree;
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;

    const TMetaStringTree* tree_ = nullptr;
    std::uint32_t index_ = 0;
    std::uint32_t parent_ = kNone;
    // Below the source text's size, into the source text itself (a group whose text stands
    // there as it is); from there on, into the tree's own texts.
    std::uint32_t textStart_ = 0;
    std::uint32_t textLength_ = 0;
    std::uint32_t firstChild_ = 0; // into the tree's child table
    std::uint32_t childCount_ = 0;
};

class TMetaStringTree {
public:
    // Groups nest a few dozen levels in real metadata; far deeper nesting is refused, so
    // that a text of braces alone cannot cost memory level by level.
    static constexpr std::size_t kMaxDepth = 10000;
    // Texts are addressed by 32-bit offsets into the source and the tree's own texts after it.
    static constexpr std::size_t kMaxText = 0x7FFFFFF0;

    TMetaStringTree() = default;
    TMetaStringTree(const TMetaStringTree&) = delete;
    TMetaStringTree& operator=(const TMetaStringTree&) = delete;

    // Parses a brace text (Windows-1251) into this tree, which loses what it held; an empty
    // text leaves it empty. Errors name the character (from 1) where they arose.
    void ParseText(std::string_view text);
    // The same, keeping `text` itself as the source text instead of a copy of it.
    void ParseText(std::string&& text);

    const std::string& SourceText() const { return sourceText_; }
    // Bytes the tree holds, for one kept to parse text after text; ReleaseRoom empties it
    // and gives them back.
    std::size_t Room() const;
    void ReleaseRoom();
    // The node "ROOT"; fails with "Invalid index" in a tree without nodes.
    const TMetaNode& Root() const;
    std::size_t NodeCount() const { return nodes_.size(); }
    const TMetaNode& Node(std::size_t preorderIndex) const { return nodes_.at(preorderIndex); }
    // The first node in pre-order whose text, ASCII letters in capitals, begins with `prefix`.
    const TMetaNode* FindNode(std::string_view prefix) const;

    // The version whose layout the text has: the model reads its paths by it.
    TConfigVersion Version() const { return version_; }
    void SetVersion(TConfigVersion version) { version_ = version; }

private:
    friend class TMetaNode;
    std::uint32_t AddNode(std::uint32_t parent);
    void LinkChildren();

    // Characters the parse writes before it reads them, so never zero-filled; it grows only.
    struct TRoom {
        std::unique_ptr<char[]> Data;
        std::size_t Size = 0;
        char* Reserve(std::size_t size);
    };

    // A group open while parsing. Its text so far stands in one of three places: as it is in
    // the source (Clean, from Start), at the end of texts_ (Direct, from Start) or in the
    // pending room (Pending, from Start), once a nested group has opened in it.
    enum class TMode : std::uint8_t { Clean, Direct, Pending };
    struct TFrame {
        std::uint32_t Node;
        std::uint32_t Start;
        TMode Mode;
        bool Opened;
    };

    std::string sourceText_;
    std::vector<TMetaNode> nodes_;        // in pre-order
    std::vector<std::uint32_t> children_; // each node's children, contiguous, in order
    TRoom texts_;                         // texts that do not stand as they are in the source
    TConfigVersion version_ = TConfigVersion::V80;
    // The parse's own room, kept so that a tree parsing text after text allocates once.
    std::vector<TFrame> stack_;
    TRoom pending_; // the texts so far of the open groups that hold nested ones, end to end
};

// The node reading of the model's every step, kept inline.
[[noreturn]] void FailNodeIndex(std::size_t index);

inline std::string_view TMetaNode::Text() const {
    const std::string& source = tree_->sourceText_;
    if (textStart_ < source.size()) return {source.data() + textStart_, textLength_};
    return {tree_->texts_.Data.get() + (textStart_ - source.size()), textLength_};
}

inline const TMetaNode& TMetaNode::Item(std::size_t index) const {
    if (index >= childCount_) FailNodeIndex(index);
    return tree_->nodes_[tree_->children_[firstChild_ + index]];
}

// The tokens of one node's text: bare hexadecimal tokens, quoted strings (quotes removed,
// doubled quotes made single) and empty tokens where nested groups stood.
std::vector<std::string> SplitList(std::string_view text);

// The same tokens as views, with the same errors: into the text where a token stands as it
// is, into the list's own room where doubled quotes were made single. They stay valid until
// the next Split or the end of the text; a list used again allocates nothing new.
class TTokenList {
public:
    void Split(std::string_view text);
    std::size_t size() const { return tokens_.size(); }
    std::string_view operator[](std::size_t index) const { return tokens_[index]; }
    // Fails with "List index out of bounds (i)" past the last token.
    std::string_view At(std::size_t index) const;

private:
    std::vector<std::string_view> tokens_;
    std::string unquoted_;
};

// Reads the element's text, as it is stored (8.0, as ReadItemText reads it) or raw-DEFLATE
// compressed (8.1 and later), into `text` and parses it into `tree` anew, of `version`; errors
// name the element. With the same tree and room, a thread parsing element after element
// allocates little.
void ParseElementInto(const TElementSet& elements, const TElementSet::TElement& element,
                      TConfigVersion version, TMetaStringTree& tree, std::string& text);

} // namespace mirovar
