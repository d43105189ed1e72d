#pragma once
// The tree that the model and the window builders fill: plain nodes with a text, an optional
// record naming the metadata object behind the node, and children in order. A view (a Qt item
// model, the CLI) sits on top of it; each node knows its parent and its row, so that a view
// can walk it both ways in constant time.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirovar {

// Attached to the node of a metadata object.
struct TNodeInfo {
    // The object's identifier, ASCII letters in upper case. AddChild keeps a copy in the tree,
    // so a temporary will do.
    std::string_view Guid;
    std::uint8_t Flag1 = 0;
    std::uint8_t Flag2 = 0;
};

class TDisplayStore;

class TDisplayNode {
public:
    // A top node: no parent, row 0. Its text is what the view shows for it, if anything; a
    // text of 2^31 bytes or more fails with "List index out of bounds (0)".
    explicit TDisplayNode(std::string_view text = {});
    ~TDisplayNode();
    // Children point at their parent, so a node stays where it was made.
    TDisplayNode(const TDisplayNode&) = delete;
    TDisplayNode& operator=(const TDisplayNode&) = delete;

    // Windows-1251. The text lives in the tree: it stays valid until the next Clear() of any
    // node of the tree, which may move the texts of the nodes that stay.
    std::string_view Text() const { return {text_, textSize_ & kLongestText}; }
    // nullptr for group and plain rows; valid as long as Text().
    const TNodeInfo* Info() const {
        return textSize_ & kHasInfo
                   ? std::launder(reinterpret_cast<const TNodeInfo*>(text_ - sizeof(TNodeInfo)))
                   : nullptr;
    }
    // nullptr for a top node.
    TDisplayNode* Parent() const {
        return up_ & kOwnsStore ? nullptr : reinterpret_cast<TDisplayNode*>(up_);
    }
    // Position among the parent's children.
    std::size_t Row() const { return row_; }

    std::size_t ChildCount() const { return children_ ? children_->Count : 0; }
    // Fails with "List index out of bounds (i)" outside 0 .. ChildCount() - 1.
    TDisplayNode& Child(std::size_t index);
    const TDisplayNode& Child(std::size_t index) const;

    // Appends a node as the last child and returns it. The tree copies the text (and the
    // record's identifier): the caller's may be a temporary. A text of 2^31 bytes or more fails
    // with "List index out of bounds (ChildCount())", the node unchanged.
    TDisplayNode& AddChild(std::string_view text);
    TDisplayNode& AddChild(std::string_view text, const TNodeInfo& info);
    // The same with the text joined from `pieces`, which spares the caller a string of its own.
    TDisplayNode& AddJoinedChild(std::initializer_list<std::string_view> pieces);
    TDisplayNode& AddJoinedChild(std::initializer_list<std::string_view> pieces,
                                 const TNodeInfo& info);
    // The same for a row whose text many rows of the tree show alike: a short text is kept
    // once and shared.
    TDisplayNode& AddSharedChild(std::initializer_list<std::string_view> pieces);

    // Releases every descendant with its record.
    void Clear();

    // Appends the nodes below `branch`'s holder as this node's last children, in order, with
    // everything they hold; the branch is left empty. Costs a step per node taken.
    void Adopt(class TDisplayBranch& branch);

private:
    friend class TDisplayStore;
    friend class TDisplayBranch;
    static constexpr std::size_t kLongestShared = 64;
    // The top bit of the text's size tells that the node's record sits right before its text.
    static constexpr std::uint32_t kHasInfo = 1u << 31;
    static constexpr std::uint32_t kLongestText = kHasInfo - 1;
    // Set in `up_` of a top node that has made its store.
    static constexpr std::uintptr_t kOwnsStore = 1;

    // The head of a child array; the child pointers follow it. It names the store of the
    // children, so that a node finds its tree's store in one step through its parent, and the
    // node itself spares a field for it.
    struct TChildren {
        std::uint32_t Count;
        std::uint32_t SizeClass;
        TDisplayStore* Store;
    };

    TDisplayNode(TDisplayNode* parent, std::size_t row);
    TDisplayStore* OwnStore() const {
        return up_ & kOwnsStore ? reinterpret_cast<TDisplayStore*>(up_ & ~kOwnsStore) : nullptr;
    }
    TDisplayStore& Store();
    TDisplayNode** Children() const { return reinterpret_cast<TDisplayNode**>(children_ + 1); }
    // Appends a child with room for a text of `textSize` bytes (after a copy of `info`, if
    // any); `text` is set to that room, nullptr for an empty text without a record.
    TDisplayNode& Append(std::size_t textSize, const TNodeInfo* info, char*& text);
    // Points the child arrays of every descendant at `store`.
    void RetargetBelow(TDisplayStore* store);

    // Every text, record and child array of a tree sits in its store's arena; a top node
    // makes the store with its first text or child and takes it along when it goes.
    const char* text_ = "";
    std::uint32_t textSize_ = 0;
    std::uint32_t row_ = 0;
    // The parent; for a top node its store with kOwnsStore set, or 0 before it has one.
    std::uintptr_t up_ = 0;
    // The child array; nullptr before the first child.
    TChildren* children_ = nullptr;
};

// Nodes made apart from a tree, e.g. on another thread, to join it later: they hang below a
// holder with a store of its own, and TDisplayNode::Adopt moves them and their room into the
// tree. A branch is used by one thread at a time.
class TDisplayBranch {
public:
    TDisplayBranch() = default;
    TDisplayBranch(const TDisplayBranch&) = delete;
    TDisplayBranch& operator=(const TDisplayBranch&) = delete;

    TDisplayNode& Holder() { return holder_; }

    // Names the node that will adopt the branch; on the thread that owns that node's tree.
    void JoinLater(TDisplayNode& target);
    // The same for `count` branches at once, which also share out the room the tree has
    // released, so that a branch cleared and built again side by side costs no more room.
    static void JoinAllLater(TDisplayBranch* branches, std::size_t count, TDisplayNode& target);
    // After the last node is added, on the branch's thread: readies the nodes for the tree
    // named by JoinLater, so that Adopt has only their room and the holder's children to take.
    void Finish();

private:
    friend class TDisplayNode;
    TDisplayNode holder_;
    TDisplayStore* target_ = nullptr;
    bool finished_ = false;
};

// The texts of `node`'s descendants, one line each, indented by two spaces per level below
// `node` (its children are not indented); with `withGuids` a node with a record ends in
// " {" + its Guid + "}". For tests and text output; Windows-1251 like the texts, with control
// characters escaped (EscapeControls) so that a text from a file can neither add a line nor
// steer a terminal.
std::string DumpTree(const TDisplayNode& node, bool withGuids = false);

// Number of nodes below `node`, not counting `node` itself.
std::size_t CountDescendants(const TDisplayNode& node);

// Visits the descendants of `top` in pre-order with their depth below it (children: 0),
// without recursion, so that a deep tree costs no stack.
template <class F> void WalkDescendants(const TDisplayNode& top, F&& visit) {
    struct TFrame {
        const TDisplayNode* node;
        std::size_t next;
    };
    std::vector<TFrame> stack{{&top, 0}};
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.next == frame.node->ChildCount()) {
            stack.pop_back();
            continue;
        }
        const TDisplayNode& child = frame.node->Child(frame.next++);
        visit(child, stack.size() - 1);
        stack.push_back({&child, 0});
    }
}

// Builders fill a display node or any node type that takes rows as one does: AddChild(text),
// AddJoinedChild(pieces) and AddSharedChild(pieces) each add a row and give the node to add
// below it. The node given for a row: a reference for a display node, a value for a node
// type that prints its rows as they come.
template <class TNode> using TRowOf = decltype(std::declval<TNode&>().AddChild(std::string_view()));

// Whether a node type keeps the record of an object's node; one that prints rows does not.
template <class TNode>
concept KeepsNodeInfo = requires(TNode& node, const TNodeInfo& info) {
    node.AddJoinedChild({std::string_view()}, info);
};

} // namespace mirovar
