#include "DisplayTree.h"

#include "container/Encoding.h"
#include "container/Errors.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>

namespace mirovar {

namespace {

// Bytes handed out from large chunks and never given back one by one: the texts, records and
// child arrays of a million nodes cost a few hundred allocations, and releasing them as many.
class TArena {
public:
    TArena() = default;
    TArena(const TArena&) = delete;
    TArena& operator=(const TArena&) = delete;
    TArena(TArena&& other) noexcept
        : chunks_(std::move(other.chunks_)), next_(other.next_), left_(other.left_),
          used_(other.used_), chunkSize_(other.chunkSize_) {
        other.next_ = nullptr;
        other.left_ = other.used_ = other.chunkSize_ = 0;
    }
    TArena& operator=(TArena&& other) noexcept {
        std::swap(chunks_, other.chunks_);
        std::swap(next_, other.next_);
        std::swap(left_, other.left_);
        std::swap(used_, other.used_);
        std::swap(chunkSize_, other.chunkSize_);
        return *this;
    }
    ~TArena() {
        for (char* chunk : chunks_)
            ::operator delete(chunk);
    }

    // Room for `size` bytes aligned for any pointer-sized field.
    void* Allocate(std::size_t size) {
        const std::size_t padding = reinterpret_cast<std::uintptr_t>(next_) % kAlign
                                        ? kAlign - reinterpret_cast<std::uintptr_t>(next_) % kAlign
                                        : 0;
        if (size + padding > left_) {
            Grow(size);
            return Take(size);
        }
        next_ += padding;
        left_ -= padding;
        return Take(size);
    }
    char* CopyText(std::string_view text) {
        if (text.empty()) return nullptr;
        if (text.size() > left_) Grow(text.size());
        char* place = static_cast<char*>(Take(text.size()));
        std::memcpy(place, text.data(), text.size());
        return place;
    }
    // Bytes handed out so far.
    std::size_t Used() const { return used_; }
    // Takes over `other`'s chunks, and what it handed out from them, keeping its own chunk
    // for what comes next; `other` is left empty.
    void Adopt(TArena& other) {
        chunks_.reserve(chunks_.size() + other.chunks_.size());
        chunks_.insert(chunks_.begin(), other.chunks_.begin(), other.chunks_.end());
        used_ += other.used_;
        other.chunks_.clear();
        other.next_ = nullptr;
        other.left_ = other.used_ = other.chunkSize_ = 0;
    }

private:
    static constexpr std::size_t kAlign = alignof(void*);
    // Chunks grow with the arena, so that a small tree, or a branch, leaves little unused.
    static constexpr std::size_t kFirstChunk = 4 * 1024;
    static constexpr std::size_t kLargestChunk = 64 * 1024;

    void Grow(std::size_t size) {
        chunkSize_ = chunkSize_ == 0 ? kFirstChunk : std::min(chunkSize_ * 2, kLargestChunk);
        const std::size_t chunk = std::max(chunkSize_, size + kAlign);
        chunks_.reserve(chunks_.size() + 1);
        chunks_.push_back(static_cast<char*>(::operator new(chunk)));
        next_ = chunks_.back();
        left_ = chunk;
    }
    void* Take(std::size_t size) {
        void* place = next_;
        next_ += size;
        left_ -= size;
        used_ += size;
        return place;
    }

    std::vector<char*> chunks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t used_ = 0;
    std::size_t chunkSize_ = 0;
};

// Nodes in chunks that grow with the tree; released slots are used again, so that a branch
// cleared and filled anew costs no more room, and nodes never move.
class TNodeSlots {
public:
    TNodeSlots() = default;
    TNodeSlots(const TNodeSlots&) = delete;
    TNodeSlots& operator=(const TNodeSlots&) = delete;
    ~TNodeSlots() {
        for (TDisplayNode* chunk : chunks_)
            ::operator delete (chunk, std::align_val_t{alignof(TDisplayNode)});
    }

    void* Allocate() {
        if (!free_.empty()) {
            void* slot = free_.back();
            free_.pop_back();
            return slot;
        }
        if (used_ == chunkSize_) Grow();
        return chunks_.back() + used_++;
    }
    void Release(TDisplayNode* node) {
        node->~TDisplayNode();
        free_.push_back(node);
    }
    // Moves `count` free slots (or all there are) to `other`, which hands them out first.
    void Lend(TNodeSlots& other, std::size_t count) {
        count = std::min(count, free_.size());
        other.free_.insert(other.free_.end(), free_.end() - static_cast<std::ptrdiff_t>(count),
                           free_.end());
        free_.resize(free_.size() - count);
    }
    std::size_t FreeCount() const { return free_.size(); }
    // Takes over `other`'s chunks; the slots it has not handed out become free ones here.
    void Adopt(TNodeSlots& other) {
        for (std::size_t i = other.used_; i < other.chunkSize_; ++i)
            other.free_.push_back(other.chunks_.back() + i);
        free_.insert(free_.end(), other.free_.begin(), other.free_.end());
        // This store's last chunk stays last: it is the one new slots come from.
        chunks_.insert(chunks_.begin(), other.chunks_.begin(), other.chunks_.end());
        other.chunks_.clear();
        other.free_.clear();
        other.chunkSize_ = other.used_ = 0;
    }

private:
    static constexpr std::size_t kFirstChunk = 16;
    static constexpr std::size_t kLargestChunk = 1024;

    void Grow() {
        const std::size_t size =
            chunks_.empty() ? kFirstChunk : std::min(chunkSize_ * 2, kLargestChunk);
        chunks_.reserve(chunks_.size() + 1);
        chunks_.push_back(static_cast<TDisplayNode*>(
            ::operator new (size * sizeof(TDisplayNode), std::align_val_t{alignof(TDisplayNode)})));
        chunkSize_ = size;
        used_ = 0;
    }

    std::vector<TDisplayNode*> chunks_;
    std::size_t chunkSize_ = 0;
    std::size_t used_ = 0;
    std::vector<TDisplayNode*> free_;
};

} // namespace

class TDisplayStore {
public:
    explicit TDisplayStore(TDisplayNode& top) : top_(top) {}

    TDisplayNode* MakeNode(TDisplayNode* parent, std::size_t row) {
        return ::new (nodes_.Allocate()) TDisplayNode(parent, row, this);
    }
    TArena& Arena() { return arena_; }
    // Shares this store's free slots out among `count` branches' stores: nodes built there
    // take the room released here before any new.
    void LendSlots(TDisplayStore* const* stores, std::size_t count) {
        const std::size_t share = count ? nodes_.FreeCount() / count : 0;
        for (std::size_t i = 0; i < count && share > 0; ++i)
            nodes_.Lend(stores[i]->nodes_, share);
    }
    // The one copy of a short text that many rows show ("Тип: Строка", "Длина: 10").
    const char* Shared(std::string_view text) {
        const auto found = shared_.find(text);
        if (found != shared_.end()) return found->data();
        const char* copy = arena_.CopyText(text);
        shared_.insert(std::string_view(copy, text.size()));
        return copy;
    }
    // Takes over the room of `other`, whose nodes now belong here.
    void Adopt(TDisplayStore& other) {
        nodes_.Adopt(other.nodes_);
        arena_.Adopt(other.arena_);
        released_ += other.released_;
        other.released_ = 0;
    }

    // Releases the descendants of `node`; the slots go back to the store for new nodes. When
    // most of the arena then holds released texts, the texts that stay move to a new one, so
    // that a branch filled again and again costs no more than its size.
    void ReleaseBelow(TDisplayNode& node) {
        if (node.childCount_ == 0) return;
        // An explicit list rather than recursion, so the depth of a tree never bears on the
        // stack.
        std::vector<TDisplayNode*> pending(node.children_, node.children_ + node.childCount_);
        node.childCount_ = 0;
        while (!pending.empty()) {
            TDisplayNode* n = pending.back();
            pending.pop_back();
            pending.insert(pending.end(), n->children_, n->children_ + n->childCount_);
            released_ += BytesOf(*n);
            nodes_.Release(n);
        }
        constexpr std::size_t kWorthMoving = 1 << 20;
        if (released_ > kWorthMoving && released_ * 2 > arena_.Used()) MoveTexts();
    }

private:
    static std::size_t BytesOf(const TDisplayNode& n) {
        return n.textSize_ + n.childCapacity_ * sizeof(TDisplayNode*) +
               (n.info_ ? sizeof(TNodeInfo) + n.info_->Guid.size() : 0);
    }

    // Copies what the live nodes keep in the arena into a new one and drops the old.
    void MoveTexts() {
        TArena fresh;
        std::vector<TDisplayNode*> pending{&top_};
        while (!pending.empty()) {
            TDisplayNode* n = pending.back();
            pending.pop_back();
            const std::string_view text = n->Text();
            if (char* copy = fresh.CopyText(text)) n->text_ = copy;
            if (n->info_) {
                auto* info = static_cast<TNodeInfo*>(fresh.Allocate(sizeof(TNodeInfo)));
                *info = *n->info_;
                if (char* guid = fresh.CopyText(info->Guid)) info->Guid = {guid, info->Guid.size()};
                n->info_ = info;
            }
            if (n->childCount_ == 0) {
                n->children_ = nullptr;
                n->childCapacity_ = 0;
                continue;
            }
            auto** children =
                static_cast<TDisplayNode**>(fresh.Allocate(n->childCount_ * sizeof(TDisplayNode*)));
            std::copy_n(n->children_, n->childCount_, children);
            n->children_ = children;
            n->childCapacity_ = n->childCount_;
            pending.insert(pending.end(), children, children + n->childCount_);
        }
        arena_ = std::move(fresh);
        released_ = 0;
        // The shared texts were copied one by one with their nodes.
        shared_.clear();
    }

    TDisplayNode& top_;
    TNodeSlots nodes_;
    TArena arena_;
    std::size_t released_ = 0; // arena bytes of released nodes
    std::unordered_set<std::string_view> shared_;
};

TDisplayNode::TDisplayNode(std::string_view text) {
    if (text.empty()) return;
    text_ = Store().Arena().CopyText(text);
    textSize_ = static_cast<std::uint32_t>(text.size());
}

TDisplayNode::TDisplayNode(TDisplayNode* parent, std::size_t row, TDisplayStore* store)
    : row_(static_cast<std::uint32_t>(row)), parent_(parent), store_(store) {}

TDisplayNode::~TDisplayNode() {
    // A node in a store is released by the store; a top node takes its store with it.
    if (!parent_) delete store_;
}

TDisplayStore& TDisplayNode::Store() {
    if (!store_) store_ = new TDisplayStore(*this);
    return *store_;
}

TDisplayNode& TDisplayNode::Child(std::size_t index) {
    if (index >= childCount_)
        throw EMirovarError("List index out of bounds (" + std::to_string(index) + ")");
    return *children_[index];
}

const TDisplayNode& TDisplayNode::Child(std::size_t index) const {
    return const_cast<TDisplayNode*>(this)->Child(index);
}

TDisplayNode& TDisplayNode::Append(std::size_t textSize) {
    if (textSize > UINT32_MAX || childCount_ == UINT32_MAX)
        throw EMirovarError("List index out of bounds (" + std::to_string(childCount_) + ")");
    TDisplayStore& store = Store();
    // Room first, so that nothing throws once the node is made.
    if (childCount_ == childCapacity_) {
        const std::uint32_t capacity = childCapacity_ ? childCapacity_ * 2 : 2;
        auto** children =
            static_cast<TDisplayNode**>(store.Arena().Allocate(capacity * sizeof(TDisplayNode*)));
        std::copy_n(children_, childCount_, children);
        children_ = children;
        childCapacity_ = capacity;
    }
    TDisplayNode* node = store.MakeNode(this, childCount_);
    children_[childCount_++] = node;
    return *node;
}

TDisplayNode& TDisplayNode::AddChild(std::string_view text) {
    TDisplayNode& node = Append(text.size());
    if (char* copy = Store().Arena().CopyText(text)) node.text_ = copy;
    node.textSize_ = static_cast<std::uint32_t>(text.size());
    return node;
}

TDisplayNode& TDisplayNode::AddJoinedChild(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (std::string_view piece : pieces)
        size += piece.size();
    TDisplayNode& node = Append(size);
    if (size == 0) return node;
    char* place = static_cast<char*>(Store().Arena().Allocate(size));
    node.text_ = place;
    node.textSize_ = static_cast<std::uint32_t>(size);
    for (std::string_view piece : pieces) {
        std::memcpy(place, piece.data(), piece.size());
        place += piece.size();
    }
    return node;
}

TDisplayNode& TDisplayNode::AddSharedChild(std::initializer_list<std::string_view> pieces) {
    char joined[kLongestShared];
    std::size_t size = 0;
    for (std::string_view piece : pieces) {
        if (piece.size() > kLongestShared - size) return AddJoinedChild(pieces);
        std::memcpy(joined + size, piece.data(), piece.size());
        size += piece.size();
    }
    TDisplayNode& node = Append(size);
    if (size == 0) return node;
    node.text_ = Store().Shared(std::string_view(joined, size));
    node.textSize_ = static_cast<std::uint32_t>(size);
    return node;
}

namespace {

TNodeInfo* CopyInfo(TArena& arena, const TNodeInfo& info) {
    auto* copy = ::new (arena.Allocate(sizeof(TNodeInfo))) TNodeInfo(info);
    if (char* guid = arena.CopyText(info.Guid)) copy->Guid = {guid, info.Guid.size()};
    return copy;
}

} // namespace

TDisplayNode& TDisplayNode::AddChild(std::string_view text, const TNodeInfo& info) {
    TDisplayNode& node = AddChild(text);
    node.info_ = CopyInfo(Store().Arena(), info);
    return node;
}

TDisplayNode& TDisplayNode::AddJoinedChild(std::initializer_list<std::string_view> pieces,
                                           const TNodeInfo& info) {
    TDisplayNode& node = AddJoinedChild(pieces);
    node.info_ = CopyInfo(Store().Arena(), info);
    return node;
}

void TDisplayBranch::JoinLater(TDisplayNode& target) {
    target_ = &target.Store();
    finished_ = false;
}

void TDisplayBranch::JoinAllLater(TDisplayBranch* branches, std::size_t count,
                                  TDisplayNode& target) {
    std::vector<TDisplayStore*> stores(count);
    for (std::size_t i = 0; i < count; ++i) {
        branches[i].JoinLater(target);
        stores[i] = &branches[i].holder_.Store();
    }
    target.Store().LendSlots(stores.data(), count);
}

void TDisplayBranch::Finish() {
    if (!target_) return;
    holder_.RetargetBelow(target_);
    finished_ = true;
}

void TDisplayNode::RetargetBelow(TDisplayStore* store) {
    std::vector<TDisplayNode*> pending(children_, children_ + childCount_);
    while (!pending.empty()) {
        TDisplayNode* n = pending.back();
        pending.pop_back();
        n->store_ = store;
        pending.insert(pending.end(), n->children_, n->children_ + n->childCount_);
    }
}

void TDisplayNode::Adopt(TDisplayBranch& branch) {
    TDisplayNode& holder = branch.holder_;
    if (!holder.store_) return;
    TDisplayStore& store = Store();
    if (holder.childCount_ > 0) {
        // Every node of the branch is told its new store, unless the branch did so itself;
        // the holder's children are told their parent.
        if (!branch.finished_ || branch.target_ != &store) holder.RetargetBelow(&store);
        if (childCount_ + static_cast<std::size_t>(holder.childCount_) > UINT32_MAX)
            throw EMirovarError("List index out of bounds (" + std::to_string(childCount_) + ")");
        if (childCount_ + holder.childCount_ > childCapacity_) {
            const std::uint32_t capacity =
                std::max(childCapacity_ * 2, childCount_ + holder.childCount_);
            auto** children = static_cast<TDisplayNode**>(
                store.Arena().Allocate(capacity * sizeof(TDisplayNode*)));
            std::copy_n(children_, childCount_, children);
            children_ = children;
            childCapacity_ = capacity;
        }
        for (std::uint32_t i = 0; i < holder.childCount_; ++i) {
            TDisplayNode* child = holder.children_[i];
            child->parent_ = this;
            child->row_ = childCount_;
            children_[childCount_++] = child;
        }
    }
    branch.finished_ = false;
    // An empty branch has still the free slots it was lent to give back.
    store.Adopt(*holder.store_);
    // The holder's own text and child array went with its room.
    delete holder.store_;
    holder.store_ = nullptr;
    holder.children_ = nullptr;
    holder.childCount_ = holder.childCapacity_ = 0;
    holder.text_ = "";
    holder.textSize_ = 0;
}

void TDisplayNode::Clear() {
    if (!store_) return;
    if (parent_) {
        store_->ReleaseBelow(*this);
        return;
    }
    // A top node drops its whole store at once and keeps its own text in a new one.
    const std::string text(Text());
    delete store_;
    store_ = nullptr;
    childCount_ = childCapacity_ = 0;
    children_ = nullptr;
    text_ = "";
    textSize_ = 0;
    if (text.empty()) return;
    text_ = Store().Arena().CopyText(text);
    textSize_ = static_cast<std::uint32_t>(text.size());
}

std::string DumpTree(const TDisplayNode& node, bool withGuids) {
    std::string out;
    WalkDescendants(node, [&](const TDisplayNode& n, std::size_t depth) {
        out.append(2 * depth, ' ');
        out += EscapeControls(n.Text());
        if (withGuids && n.Info()) {
            out += " {";
            out += EscapeControls(n.Info()->Guid);
            out += '}';
        }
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
