#include "tree/DisplayTree.h"

#include "base/Encoding.h"
#include "base/Errors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>

namespace mirovar {

namespace {

// Bytes handed out from chunks and never given back one by one: the texts, records and
// child arrays of a million nodes cost a few thousand allocations, and releasing them as many.
// Aligned room comes from the front of a chunk in multiples of the alignment and texts from
// its back, so that no text leaves a gap before the next record or child array.
class TArena {
public:
    static constexpr std::size_t kAlign = alignof(void*);

    TArena() = default;
    TArena(const TArena&) = delete;
    TArena& operator=(const TArena&) = delete;
    TArena(TArena&& other) noexcept
        : chunks_(std::move(other.chunks_)), front_(other.front_), back_(other.back_),
          used_(other.used_), chunkSize_(other.chunkSize_) {
        other.front_ = other.back_ = nullptr;
        other.used_ = other.chunkSize_ = 0;
    }
    TArena& operator=(TArena&& other) noexcept {
        std::swap(chunks_, other.chunks_);
        std::swap(front_, other.front_);
        std::swap(back_, other.back_);
        std::swap(used_, other.used_);
        std::swap(chunkSize_, other.chunkSize_);
        return *this;
    }
    ~TArena() {
        for (char* chunk : chunks_)
            ::operator delete(chunk);
    }

    static std::size_t Aligned(std::size_t size) { return (size + kAlign - 1) / kAlign * kAlign; }

    // Room for `size` bytes aligned for any pointer-sized field.
    void* Allocate(std::size_t size) {
        size = Aligned(size);
        used_ += size;
        if (size > Left()) {
            if (char* apart = Apart(size)) return apart;
            Grow(size);
        }
        void* place = front_;
        front_ += size;
        return place;
    }
    char* AllocateText(std::size_t size) {
        used_ += size;
        if (size > Left()) {
            if (char* apart = Apart(size)) return apart;
            Grow(size);
        }
        back_ -= size;
        return back_;
    }
    char* CopyText(std::string_view text) {
        if (text.empty()) return nullptr;
        char* place = AllocateText(text.size());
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
        other.front_ = other.back_ = nullptr;
        other.used_ = other.chunkSize_ = 0;
    }

private:
    // Chunks grow with the arena, and stay small, so that a small tree, or a branch, whose
    // last chunk goes to the tree part used, leaves little unused.
    static constexpr std::size_t kFirstChunk = 4 * 1024;
    static constexpr std::size_t kLargestChunk = 8 * 1024;

    std::size_t Left() const { return static_cast<std::size_t>(back_ - front_); }
    // A large piece (a long list's child array) gets a chunk of its own, so that the room
    // left in the current one still serves the pieces that come next.
    char* Apart(std::size_t size) {
        if (size <= kLargestChunk / 4) return nullptr;
        chunks_.reserve(chunks_.size() + 1);
        chunks_.push_back(static_cast<char*>(::operator new(size)));
        return chunks_.back();
    }
    void Grow(std::size_t size) {
        chunkSize_ = chunkSize_ == 0 ? kFirstChunk : std::min(chunkSize_ * 2, kLargestChunk);
        const std::size_t chunk = std::max(chunkSize_, Aligned(size));
        chunks_.reserve(chunks_.size() + 1);
        chunks_.push_back(static_cast<char*>(::operator new(chunk)));
        front_ = chunks_.back();
        back_ = front_ + chunk;
    }

    std::vector<char*> chunks_;
    char* front_ = nullptr;
    char* back_ = nullptr;
    std::size_t used_ = 0;
    std::size_t chunkSize_ = 0;
};

// Child array capacities: each about half as large again as the one before, so that a full
// array leaves little unused; the last holds as many children as a node can have.
constexpr std::uint64_t NextCapacity(std::uint64_t capacity) {
    return std::min<std::uint64_t>(capacity + std::max<std::uint64_t>(1, capacity / 2), UINT32_MAX);
}
constexpr std::size_t CountSizeClasses() {
    std::size_t count = 1;
    for (std::uint64_t capacity = 1; capacity < UINT32_MAX; capacity = NextCapacity(capacity))
        ++count;
    return count;
}
constexpr std::size_t kSizeClasses = CountSizeClasses();
constexpr std::array<std::uint32_t, kSizeClasses> kCapacities = [] {
    std::array<std::uint32_t, kSizeClasses> capacities{};
    std::uint64_t capacity = 1;
    for (std::uint32_t& c : capacities) {
        c = static_cast<std::uint32_t>(capacity);
        capacity = NextCapacity(capacity);
    }
    return capacities;
}();
static_assert(kCapacities.back() == UINT32_MAX);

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
    using TChildren = TDisplayNode::TChildren;

    explicit TDisplayStore(TDisplayNode& top) : top_(top) {}

    TDisplayNode* MakeNode(TDisplayNode* parent, std::size_t row) {
        return ::new (nodes_.Allocate()) TDisplayNode(parent, row);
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
    // Room for `node`'s text of `size` bytes; with `info`, a copy of it comes first and its
    // identifier after the text, so that the node finds the record from its text alone.
    char* TextRoom(TDisplayNode& node, std::size_t size, const TNodeInfo* info) {
        node.textSize_ = static_cast<std::uint32_t>(size);
        if (!info) {
            if (size == 0) {
                node.text_ = "";
                return nullptr;
            }
            char* text = arena_.AllocateText(size);
            node.text_ = text;
            return text;
        }
        const std::size_t guidSize = info->Guid.size();
        char* place = static_cast<char*>(arena_.Allocate(RecordBytes(size, guidSize)));
        char* text = place + sizeof(TNodeInfo);
        char* guid = text + size;
        if (guidSize) std::memcpy(guid, info->Guid.data(), guidSize);
        ::new (place) TNodeInfo{std::string_view(guid, guidSize), info->Flag1, info->Flag2};
        node.text_ = text;
        node.textSize_ |= TDisplayNode::kHasInfo;
        return text;
    }

    // A child array with room for `needed` children that holds those of `old`, which is
    // given back.
    TChildren* GrowChildren(TChildren* old, std::size_t needed) {
        const auto sizeClass = static_cast<std::uint32_t>(
            std::lower_bound(kCapacities.begin(), kCapacities.end(), needed) - kCapacities.begin());
        TChildren* grown;
        if (TFreeArray* free = freeArrays_[sizeClass]) {
            freeArrays_[sizeClass] = free->Next;
            released_ -= ArrayBytes(sizeClass);
            grown = ::new (static_cast<void*>(free)) TChildren{0, sizeClass, this};
        } else {
            grown = ::new (arena_.Allocate(ArrayBytes(sizeClass))) TChildren{0, sizeClass, this};
        }
        if (old) {
            grown->Count = old->Count;
            std::copy_n(reinterpret_cast<TDisplayNode**>(old + 1), old->Count,
                        reinterpret_cast<TDisplayNode**>(grown + 1));
            FreeChildren(old);
        }
        return grown;
    }
    // Keeps `children` for the next array of its size: a grown array leaves no dead copy.
    // Until then its room counts as released, as a released text's does: the arrays that
    // branches bring are made in their own room, so that those of a group cleared and filled
    // again in ranges would otherwise pile up here unused.
    void FreeChildren(TChildren* children) {
        const std::uint32_t sizeClass = children->SizeClass;
        released_ += ArrayBytes(sizeClass);
        freeArrays_[sizeClass] =
            ::new (static_cast<void*>(children)) TFreeArray{freeArrays_[sizeClass]};
    }

    // Takes over the room of `other`, whose nodes now belong here.
    void Adopt(TDisplayStore& other) {
        nodes_.Adopt(other.nodes_);
        arena_.Adopt(other.arena_);
        for (std::size_t i = 0; i < kSizeClasses; ++i) {
            while (TFreeArray* free = other.freeArrays_[i]) {
                other.freeArrays_[i] = free->Next;
                free->Next = freeArrays_[i];
                freeArrays_[i] = free;
            }
        }
        released_ += other.released_;
        other.released_ = 0;
    }

    // Releases the descendants of `node`; the slots and child arrays go back to the store for
    // new nodes. When most of the arena then holds released room, what stays moves to a new
    // one, so that a branch filled again and again costs no more than its size.
    void ReleaseBelow(TDisplayNode& node) {
        if (node.ChildCount() == 0) return;
        // An explicit list rather than recursion, so the depth of a tree never bears on the
        // stack.
        std::vector<TDisplayNode*> pending(node.Children(),
                                           node.Children() + node.children_->Count);
        node.children_->Count = 0;
        while (!pending.empty()) {
            TDisplayNode* n = pending.back();
            pending.pop_back();
            if (n->children_) {
                pending.insert(pending.end(), n->Children(), n->Children() + n->children_->Count);
                FreeChildren(n->children_);
            }
            released_ += BytesOf(*n);
            nodes_.Release(n);
        }
        constexpr std::size_t kWorthMoving = 1 << 20;
        if (released_ > kWorthMoving && released_ * 2 > arena_.Used()) MoveTexts();
    }

private:
    struct TFreeArray {
        TFreeArray* Next;
    };

    static std::size_t RecordBytes(std::size_t textSize, std::size_t guidSize) {
        return TArena::Aligned(sizeof(TNodeInfo) + textSize + guidSize);
    }
    static std::size_t ArrayBytes(std::uint32_t sizeClass) {
        return sizeof(TChildren) + kCapacities[sizeClass] * sizeof(TDisplayNode*);
    }
    static std::size_t BytesOf(const TDisplayNode& n) {
        const TNodeInfo* info = n.Info();
        return info ? RecordBytes(n.Text().size(), info->Guid.size()) : n.Text().size();
    }

    // Copies what the live nodes keep in the arena into a new one and drops the old.
    void MoveTexts() {
        TArena fresh;
        std::swap(arena_, fresh);
        freeArrays_.fill(nullptr);
        std::vector<TDisplayNode*> pending{&top_};
        while (!pending.empty()) {
            TDisplayNode* n = pending.back();
            pending.pop_back();
            const std::string_view text = n->Text();
            if (const TNodeInfo* info = n->Info()) {
                const TNodeInfo copy = *info;
                std::memcpy(TextRoom(*n, text.size(), &copy), text.data(), text.size());
            } else if (char* room = TextRoom(*n, text.size(), nullptr)) {
                std::memcpy(room, text.data(), text.size());
            }
            TChildren* children = n->children_;
            n->children_ = nullptr;
            if (!children || children->Count == 0) continue;
            n->children_ = GrowChildren(nullptr, children->Count);
            n->children_->Store = children->Store;
            n->children_->Count = children->Count;
            std::copy_n(reinterpret_cast<TDisplayNode**>(children + 1), children->Count,
                        n->Children());
            pending.insert(pending.end(), n->Children(), n->Children() + children->Count);
        }
        // `fresh` now holds the old arena and drops it.
        released_ = 0;
        // The shared texts were copied one by one with their nodes.
        shared_.clear();
    }

    TDisplayNode& top_;
    TNodeSlots nodes_;
    TArena arena_;
    // Released child arrays by size class, linked through their first bytes.
    std::array<TFreeArray*, kSizeClasses> freeArrays_{};
    std::size_t released_ = 0; // arena bytes of released texts, records and child arrays
    std::unordered_set<std::string_view> shared_;
};

// Four words: a million nodes are most of a tree's room.
static_assert(sizeof(TDisplayNode) <= 4 * sizeof(void*));

TDisplayNode::TDisplayNode(std::string_view text) {
    if (text.empty()) return;
    if (text.size() > kLongestText) throw EMirovarError("List index out of bounds (0)");
    text_ = Store().Arena().CopyText(text);
    textSize_ = static_cast<std::uint32_t>(text.size());
}

TDisplayNode::TDisplayNode(TDisplayNode* parent, std::size_t row)
    : row_(static_cast<std::uint32_t>(row)), up_(reinterpret_cast<std::uintptr_t>(parent)) {}

TDisplayNode::~TDisplayNode() {
    // A node in a store is released by the store; a top node takes its store with it.
    delete OwnStore();
}

TDisplayStore& TDisplayNode::Store() {
    if (children_) return *children_->Store;
    if (const TDisplayNode* parent = Parent()) return *parent->children_->Store;
    if (!up_) up_ = reinterpret_cast<std::uintptr_t>(new TDisplayStore(*this)) | kOwnsStore;
    return *OwnStore();
}

TDisplayNode& TDisplayNode::Child(std::size_t index) {
    if (index >= ChildCount())
        throw EMirovarError("List index out of bounds (" + std::to_string(index) + ")");
    return *Children()[index];
}

const TDisplayNode& TDisplayNode::Child(std::size_t index) const {
    return const_cast<TDisplayNode*>(this)->Child(index);
}

TDisplayNode& TDisplayNode::Append(std::size_t textSize, const TNodeInfo* info, char*& text) {
    const std::uint32_t count = children_ ? children_->Count : 0;
    if (textSize > kLongestText || count == UINT32_MAX)
        throw EMirovarError("List index out of bounds (" + std::to_string(count) + ")");
    TDisplayStore& store = Store();
    // Room first, so that nothing throws once the node is made.
    if (!children_ || count == kCapacities[children_->SizeClass])
        children_ = store.GrowChildren(children_, std::size_t{count} + 1);
    TDisplayNode* node = store.MakeNode(this, count);
    Children()[count] = node;
    children_->Count = count + 1;
    text = store.TextRoom(*node, textSize, info);
    return *node;
}

TDisplayNode& TDisplayNode::AddChild(std::string_view text) {
    char* room = nullptr;
    TDisplayNode& node = Append(text.size(), nullptr, room);
    if (room) std::memcpy(room, text.data(), text.size());
    return node;
}

TDisplayNode& TDisplayNode::AddChild(std::string_view text, const TNodeInfo& info) {
    char* room = nullptr;
    TDisplayNode& node = Append(text.size(), &info, room);
    if (!text.empty()) std::memcpy(room, text.data(), text.size());
    return node;
}

namespace {

std::size_t JoinedSize(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (std::string_view piece : pieces)
        size += piece.size();
    return size;
}

void Join(char* place, std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) {
        if (piece.empty()) continue;
        std::memcpy(place, piece.data(), piece.size());
        place += piece.size();
    }
}

} // namespace

TDisplayNode& TDisplayNode::AddJoinedChild(std::initializer_list<std::string_view> pieces) {
    char* room = nullptr;
    TDisplayNode& node = Append(JoinedSize(pieces), nullptr, room);
    if (room) Join(room, pieces);
    return node;
}

TDisplayNode& TDisplayNode::AddJoinedChild(std::initializer_list<std::string_view> pieces,
                                           const TNodeInfo& info) {
    char* room = nullptr;
    TDisplayNode& node = Append(JoinedSize(pieces), &info, room);
    Join(room, pieces);
    return node;
}

TDisplayNode& TDisplayNode::AddSharedChild(std::initializer_list<std::string_view> pieces) {
    char joined[kLongestShared];
    std::size_t size = 0;
    for (std::string_view piece : pieces) {
        if (piece.size() > kLongestShared - size) return AddJoinedChild(pieces);
        if (!piece.empty()) std::memcpy(joined + size, piece.data(), piece.size());
        size += piece.size();
    }
    // An empty text takes no room.
    char* room = nullptr;
    TDisplayNode& node = Append(0, nullptr, room);
    if (size == 0) return node;
    node.text_ = Store().Shared(std::string_view(joined, size));
    node.textSize_ = static_cast<std::uint32_t>(size);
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
    if (!children_) return;
    // Only nodes with children of their own are queued: most of a tree is rows without any.
    std::vector<TDisplayNode*> pending{this};
    while (!pending.empty()) {
        TDisplayNode* n = pending.back();
        pending.pop_back();
        TDisplayNode** children = n->Children();
        for (std::uint32_t i = 0, count = n->children_->Count; i < count; ++i) {
            TDisplayNode* child = children[i];
            if (!child->children_) continue;
            child->children_->Store = store;
            pending.push_back(child);
        }
    }
}

void TDisplayNode::Adopt(TDisplayBranch& branch) {
    TDisplayNode& holder = branch.holder_;
    TDisplayStore* const branchStore = holder.OwnStore();
    if (!branchStore) return;
    TDisplayStore& store = Store();
    const std::uint32_t taken = holder.children_ ? holder.children_->Count : 0;
    if (taken > 0) {
        // Every node of the branch is told its new store, unless the branch did so itself;
        // the holder's children are told their parent.
        if (!branch.finished_ || branch.target_ != &store) holder.RetargetBelow(&store);
        const std::uint32_t count = children_ ? children_->Count : 0;
        if (count + std::size_t{taken} > UINT32_MAX)
            throw EMirovarError("List index out of bounds (" + std::to_string(count) + ")");
        if (!children_ || count + taken > kCapacities[children_->SizeClass])
            children_ = store.GrowChildren(children_, std::size_t{count} + taken);
        TDisplayNode** children = Children();
        for (std::uint32_t i = 0; i < taken; ++i) {
            TDisplayNode* child = holder.Children()[i];
            child->up_ = reinterpret_cast<std::uintptr_t>(this);
            child->row_ = count + i;
            children[count + i] = child;
        }
        children_->Count = count + taken;
    }
    branch.finished_ = false;
    // An empty branch has still the free slots it was lent to give back.
    store.Adopt(*branchStore);
    // The holder's own text went with its room; its child array serves the next of its size.
    if (holder.children_) store.FreeChildren(holder.children_);
    delete branchStore;
    holder.up_ = 0;
    holder.children_ = nullptr;
    holder.text_ = "";
    holder.textSize_ = 0;
}

void TDisplayNode::Clear() {
    if (Parent()) {
        if (children_) children_->Store->ReleaseBelow(*this);
        return;
    }
    if (!OwnStore()) return;
    // A top node drops its whole store at once and keeps its own text in a new one.
    const std::string text(Text());
    delete OwnStore();
    up_ = 0;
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
