#include "DisplayTree.h"

#include "container/Encoding.h"
#include "container/Errors.h"

#include <utility>

namespace mirovar {

TDisplayNode::TDisplayNode(std::string text) : text_(std::move(text)) {}

TDisplayNode::TDisplayNode(std::string text, TDisplayNode* parent, std::size_t row)
    : text_(std::move(text)), parent_(parent), row_(row) {}

TDisplayNode::~TDisplayNode() {
    Clear();
}

TDisplayNode& TDisplayNode::Child(std::size_t index) {
    if (index >= children_.size())
        throw EMirovarError("List index out of bounds (" + std::to_string(index) + ")");
    return *children_[index];
}

const TDisplayNode& TDisplayNode::Child(std::size_t index) const {
    return const_cast<TDisplayNode*>(this)->Child(index);
}

TDisplayNode& TDisplayNode::AddChild(std::string text) {
    const std::size_t row = children_.size();
    children_.push_back(
        std::unique_ptr<TDisplayNode>(new TDisplayNode(std::move(text), this, row)));
    return *children_.back();
}

TDisplayNode& TDisplayNode::AddChild(std::string text, TNodeInfo info) {
    TDisplayNode& node = AddChild(std::move(text));
    node.info_ = std::move(info);
    return node;
}

void TDisplayNode::Clear() {
    // Released through an explicit list rather than recursive destructors, so the depth of
    // a tree never bears on the stack.
    std::vector<std::unique_ptr<TDisplayNode>> pending = std::move(children_);
    children_.clear();
    while (!pending.empty()) {
        std::unique_ptr<TDisplayNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->children_)
            pending.push_back(std::move(child));
        node->children_.clear();
    }
}

namespace {

// Visits the descendants of `top` in pre-order with their depth below it (children: 0).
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

} // namespace

std::string DumpTree(const TDisplayNode& node, bool withGuids) {
    std::string out;
    WalkDescendants(node, [&](const TDisplayNode& n, std::size_t depth) {
        out.append(2 * depth, ' ');
        out += EscapeControls(n.Text());
        if (withGuids && n.Info()) out += " {" + EscapeControls(n.Info()->Guid) + "}";
        out += '\n';
    });
    return out;
}

std::size_t CountDescendants(const TDisplayNode& node) {
    std::size_t count = 0;
    WalkDescendants(node, [&](const TDisplayNode&, std::size_t) { ++count; });
    return count;
}

} // namespace mirovar
