#include "DisplayTree.h"

#include "container/Encoding.h"
#include "container/Errors.h"

#include <new>
#include <utility>

namespace mirovar {

namespace {

// Objects of one type in chunks that grow with the tree; released slots are used again, so
// that a branch cleared and filled anew costs no more room.
template <class T> class TSlots {
public:
    TSlots() = default;
    TSlots(const TSlots&) = delete;
    TSlots& operator=(const TSlots&) = delete;
    ~TSlots() {
        for (T* chunk : chunks_)
            ::operator delete (chunk, std::align_val_t{alignof(T)});
    }

    // Room for one object, to be constructed there by the caller (or handed back).
    void* Allocate() {
        if (!free_.empty()) {
            void* slot = free_.back();
            free_.pop_back();
            return slot;
        }
        if (used_ == chunkSize_) Grow();
        return chunks_.back() + used_++;
    }
    void Release(T* object) {
        object->~T();
        free_.push_back(object);
    }

private:
    static constexpr std::size_t kFirstChunk = 16;
    static constexpr std::size_t kLargestChunk = 16384;

    void Grow() {
        const std::size_t size =
            chunks_.empty() ? kFirstChunk : std::min(chunkSize_ * 2, kLargestChunk);
        chunks_.reserve(chunks_.size() + 1);
        chunks_.push_back(
            static_cast<T*>(::operator new (size * sizeof(T), std::align_val_t{alignof(T)})));
        chunkSize_ = size;
        used_ = 0;
    }

    std::vector<T*> chunks_;
    std::size_t chunkSize_ = 0;
    std::size_t used_ = 0;
    std::vector<T*> free_;
};

} // namespace

class TDisplayStore {
public:
    TDisplayNode* MakeNode(std::string text, TDisplayNode* parent, std::size_t row) {
        void* slot = nodes_.Allocate();
        // Moving the text and setting pointers cannot throw.
        return ::new (slot) TDisplayNode(std::move(text), parent, row, this);
    }
    TNodeInfo* MakeInfo(TNodeInfo info) {
        return ::new (infos_.Allocate()) TNodeInfo(std::move(info));
    }

    // Releases the descendants of `node`, which keeps no children. The slots go back to the
    // store for new nodes; for a top node the store itself goes after this.
    void ReleaseBelow(TDisplayNode& node) {
        // An explicit list rather than recursion, so the depth of a tree never bears on the
        // stack.
        std::vector<TDisplayNode*> pending = std::move(node.children_);
        node.children_.clear();
        while (!pending.empty()) {
            TDisplayNode* n = pending.back();
            pending.pop_back();
            pending.insert(pending.end(), n->children_.begin(), n->children_.end());
            if (n->info_) infos_.Release(n->info_);
            nodes_.Release(n);
        }
    }

private:
    TSlots<TDisplayNode> nodes_;
    TSlots<TNodeInfo> infos_;
};

TDisplayNode::TDisplayNode(std::string text) : text_(std::move(text)) {}

TDisplayNode::TDisplayNode(std::string text, TDisplayNode* parent, std::size_t row,
                           TDisplayStore* store)
    : text_(std::move(text)), parent_(parent), row_(row), store_(store) {}

TDisplayNode::~TDisplayNode() {
    // A node in a store is released by the store, its descendants with it.
    if (!parent_) Clear();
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
    if (!store_) store_ = new TDisplayStore;
    // Room first, so that nothing throws once the node is made.
    if (children_.size() == children_.capacity()) children_.reserve(children_.size() * 2 + 1);
    TDisplayNode* node = store_->MakeNode(std::move(text), this, children_.size());
    children_.push_back(node);
    return *node;
}

TDisplayNode& TDisplayNode::AddChild(std::string text, TNodeInfo info) {
    TDisplayNode& node = AddChild(std::move(text));
    node.info_ = store_->MakeInfo(std::move(info));
    return node;
}

void TDisplayNode::Clear() {
    if (!store_) return;
    store_->ReleaseBelow(*this);
    if (!parent_) {
        delete store_;
        store_ = nullptr;
    }
}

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
