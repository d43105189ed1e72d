#pragma once
// The base of every metadata object: identifier, name, synonym and comment read from a parse
// tree, the value type of typed objects, the owning lists, and the section scan by which the
// object lists find their objects in the configuration's description.

#include "tree/DisplayTree.h"
#include "tree/TextBlock.h"
#include "tree/TreeTexts.h"
#include "tree/Workers.h"

#include "base/Errors.h"
#include "container/ElementSet.h"
#include "container/MemoryStream.h"
#include "parser/KtMetaParser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace mirovar {

// ---- Tokens and identifiers -------------------------------------------------------------

// A signed 32-bit decimal number; anything else fails with "'<text>' is not a valid integer
// value".
std::int32_t StrToInt(std::string_view text);

// Token `index` of a split node text; a missing one fails with "List index out of bounds (i)".
const std::string& TokenAt(const std::vector<std::string>& tokens, std::size_t index);

// Whether `text`, cut to the length of the identifier `id` (36 characters), equals it,
// ignoring the case of ASCII letters. A shorter text never matches.
bool StartsWithId(std::string_view text, std::string_view id);

// Does nothing with a collection; the default of ForEachMemberCollection's last step.
struct TSkipCollection {
    void operator()(const TMetaNode&) const {}
};

// Takes the children of an object's top group in order: each collection of attributes to
// `onAttributes`, each of tabular parts to `onTabularParts`, any other child to `onOther`.
template <class TOnAttributes, class TOnTabularParts, class TOnOther = TSkipCollection>
void ForEachMemberCollection(const TMetaNode& top, std::string_view attributesId,
                             std::string_view tabularPartsId, TOnAttributes&& onAttributes,
                             TOnTabularParts&& onTabularParts, TOnOther&& onOther = {}) {
    for (std::size_t i = 0; i < top.Count(); ++i) {
        const TMetaNode& collection = top.Item(i);
        if (StartsWithId(collection.Text(), attributesId))
            onAttributes(collection);
        else if (StartsWithId(collection.Text(), tabularPartsId))
            onTabularParts(collection);
        else
            onOther(collection);
    }
}

// ASCII letters in upper case, other bytes unchanged.
std::string AsciiUpperCase(std::string_view text);

[[noreturn]] void FailListIndex(std::size_t index);

// ---- Owning lists -----------------------------------------------------------------------

// A list that owns its items; they keep their addresses for the life of the list.
template <class T> class TOwningList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        explicit const_iterator(typename std::vector<std::unique_ptr<T>>::const_iterator it)
            : it_(it) {}
        reference operator*() const { return **it_; }
        pointer operator->() const { return it_->get(); }
        const_iterator& operator++() {
            ++it_;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(it_++); }
        bool operator==(const const_iterator& other) const { return it_ == other.it_; }

    private:
        typename std::vector<std::unique_ptr<T>>::const_iterator it_;
    };

    TOwningList() = default;
    TOwningList(const TOwningList&) = delete;
    TOwningList& operator=(const TOwningList&) = delete;
    TOwningList(TOwningList&&) noexcept = default;
    TOwningList& operator=(TOwningList&&) noexcept = default;
    ~TOwningList() = default;

    std::size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    // Fails with "List index out of bounds (i)" outside 0 .. Count() - 1.
    const T& Items(std::size_t index) const {
        if (index >= items_.size()) FailListIndex(index);
        return *items_[index];
    }
    void Add(std::unique_ptr<T> item) { items_.push_back(std::move(item)); }
    void Reserve(std::size_t capacity) { items_.reserve(capacity); }

    const_iterator begin() const { return const_iterator(items_.begin()); }
    const_iterator end() const { return const_iterator(items_.end()); }

private:
    std::vector<std::unique_ptr<T>> items_;
};

// ---- Value kinds ------------------------------------------------------------------------

// Codes of TTypedMetaObject::ValueKind; the same codes serve the plans of characteristic
// types and the referenced types.
enum TValueKind : std::uint8_t {
    vkUnknown = 0,
    vkString = 1,
    vkNumber = 2,
    vkDate = 3,
    vkReference = 4,
    vkComposite = 5,
    // A single reference to the type E199CA70-93CF-46CE-A54B-6EDC88C3A296; it has no name.
    vkNamelessRef = 6,
    // 8.1 and later: {"B"}. 8.0's tree shows no type for it, as for any other letter.
    vkBoolean = 7,
};

// Bits of ValueFlags: the kinds that make up a composite type.
enum TValueFlag : std::uint8_t {
    vfString = 0x02,
    vfNumber = 0x04,
    vfDate = 0x08,
    vfReference = 0x10,
    vfBoolean = 0x20, // 8.1 and later
};

// A single reference to this type counts as a composite type.
inline constexpr std::string_view kCompositeRefType = "38BFD075-3E63-4AAA-A93E-94521380D579";
inline constexpr std::string_view kNamelessRefType = "E199CA70-93CF-46CE-A54B-6EDC88C3A296";

// "Неизвестный", "Строка", "Число", "Дата", "Ссылка", "Составной тип"; empty for 6 and above
// (the tree names vkBoolean on its own).
std::string ValueKindName(std::uint8_t kind);
// What a "Тип: " row shows: ValueKindName, and "Булево" for vkBoolean.
std::string ValueKindText(std::uint8_t kind);

// ---- Objects ----------------------------------------------------------------------------

class TBaseMetaObject {
public:
    // Reads the description from the children of node[0].
    explicit TBaseMetaObject(const TMetaNode& node);
    virtual ~TBaseMetaObject() = default;
    TBaseMetaObject(const TBaseMetaObject&) = delete;
    TBaseMetaObject& operator=(const TBaseMetaObject&) = delete;

    // The texts are the object's own and valid as long as it lives: it never changes.
    std::string_view Synonym() const { return texts_.Text(0); }
    std::string_view Comment() const { return texts_.Text(1); }
    std::string_view Name() const { return texts_.Text(2); }
    // As the metadata writes it, case included.
    std::string_view Guid() const { return texts_.Text(3); }

    // Adds the object's node (Name + " " + dbText, with a TNodeInfo where `parent` keeps one)
    // as the last child of `parent`, with its synonym and comment rows, and returns it for
    // further rows. Not virtual, so that any node type will do (TRowOf): the rows are those of
    // the type the caller names, and a typed object's own hide these.
    template <class TNode> TRowOf<TNode> AddToTree(TNode& parent, std::string_view dbText) const {
        return AddObjectNode(parent, {Name(), " ", dbText});
    }
    // The same node for a tree without database names: the name alone, and no rows of
    // database columns.
    template <class TNode> TRowOf<TNode> AddToTreeWithoutNames(TNode& parent) const {
        return AddObjectNode(parent, {Name()});
    }

protected:
    // The four texts of the description, in the order of the block: views into the parse
    // tree or into the calling thread's token lists, valid until its next ReadDescription.
    struct TDescription {
        std::string_view Synonym, Comment, Name, Guid;
        // 8.1 and later: the group it was read from, which the value type follows; nullptr
        // where there is none.
        const TMetaNode* LaterGroup = nullptr;
    };
    static constexpr std::size_t kDescriptionTexts = 4;
    static TDescription ReadDescription(const TMetaNode& node);

    // For a class with texts of its own: `texts` begins with the description's four.
    explicit TBaseMetaObject(TTextBlock texts) : texts_(std::move(texts)) {}
    const TTextBlock& Texts() const { return texts_; }

    // The object's node, its text joined from `text`, and its synonym and comment rows.
    template <class TNode>
    TRowOf<TNode> AddObjectNode(TNode& parent, std::initializer_list<std::string_view> text) const;

private:
    TTextBlock texts_;
};

class TTypedMetaObject : public TBaseMetaObject {
public:
    // The description, then the value type from node[0][0][1].
    explicit TTypedMetaObject(const TMetaNode& node);

    std::int32_t Precision() const { return precision_; }
    std::int32_t Length() const { return length_; }
    std::uint8_t ValueKind() const { return Texts().Byte(kTexts, 0); }
    // Set for a composite type only.
    std::uint8_t ValueFlags() const { return Texts().Byte(kTexts, 1); }
    // The referenced type of a single reference (kind 4).
    std::string_view RefTypeGuid() const {
        return ValueKind() == vkComposite ? std::string_view() : Texts().Text(kDescriptionTexts);
    }
    // The referenced types of a composite type, comma-joined in the order written; empty for
    // other kinds.
    std::string_view CompositeRefTypes() const {
        return ValueKind() == vkComposite ? Texts().Text(kDescriptionTexts) : std::string_view();
    }

    // The base rows, then the type rows and, for a composite type, its database columns.
    template <class TNode> TRowOf<TNode> AddToTree(TNode& parent, std::string_view dbText) const {
        return AddTypedNode(parent, dbText, true);
    }
    template <class TNode> TRowOf<TNode> AddToTreeWithoutNames(TNode& parent) const {
        return AddTypedNode(parent, {}, false);
    }

private:
    template <class TNode>
    TRowOf<TNode> AddTypedNode(TNode& parent, std::string_view dbText, bool named) const;

    // The description's texts and the referenced type. The kind and the flags are the block's
    // two bytes: in the object they would take it past 24 bytes, out of the smallest heap
    // block into one of 48.
    static constexpr std::size_t kTexts = kDescriptionTexts + 1;

    struct TValueType {
        std::int32_t Precision = 0;
        std::int32_t Length = 0;
        std::uint8_t Kind = vkUnknown;
        std::uint8_t Flags = 0;
        std::string_view RefTypeGuid; // into the parse tree
    };
    // The value type of the object that `description` was read from.
    static TValueType ReadValueType(const TMetaNode& node, const TDescription& description);

    // The description is read before the value type, whose errors come second.
    TTypedMetaObject(const TDescription& description, const TMetaNode& node)
        : TTypedMetaObject(description, ReadValueType(node, description)) {}
    TTypedMetaObject(const TDescription& description, const TValueType& type);

    std::int32_t precision_;
    std::int32_t length_;
};

// `value` in decimal, written into `digits`.
std::string_view DecimalText(std::int32_t value, char (&digits)[16]);

template <class TNode>
TRowOf<TNode> TBaseMetaObject::AddObjectNode(TNode& parent,
                                             std::initializer_list<std::string_view> text) const {
    const auto add = [&]() -> TRowOf<TNode> {
        if constexpr (KeepsNodeInfo<TNode>) {
            // An identifier is 36 characters; a longer text from a damaged file takes the
            // slow road.
            const std::string_view id = Guid();
            char buffer[64];
            std::string longer;
            std::string_view guid;
            if (id.size() <= sizeof buffer) {
                std::transform(id.begin(), id.end(), buffer, [](char c) {
                    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
                });
                guid = {buffer, id.size()};
            } else {
                longer = AsciiUpperCase(id);
                guid = longer;
            }
            return parent.AddJoinedChild(text, TNodeInfo{guid, 0, 0});
        } else {
            return parent.AddJoinedChild(text);
        }
    };
    TRowOf<TNode> node = add();
    const TTreeTexts& t = TreeTexts();
    if (const std::string_view synonym = Synonym(); !synonym.empty())
        node.AddSharedChild({t.Synonym, synonym});
    if (const std::string_view comment = Comment(); !comment.empty())
        node.AddSharedChild({t.Comment, comment});
    return node;
}

template <class TNode>
TRowOf<TNode> TTypedMetaObject::AddTypedNode(TNode& parent, std::string_view dbText,
                                             bool named) const {
    const std::uint8_t kind = ValueKind();
    const std::uint8_t flags = ValueFlags();
    const std::string_view composite = kind == vkComposite ? "_RTRef" : "";
    TRowOf<TNode> node = named ? AddObjectNode(parent, {Name(), " ", dbText, composite})
                               : AddObjectNode(parent, {Name()});
    if (kind == vkUnknown) return node;

    const TTreeTexts& t = TreeTexts();
    node.AddSharedChild({t.Type, ValueKindText(kind)});
    if (kind == vkString || kind == vkNumber) {
        char digits[16];
        node.AddSharedChild({t.Length, DecimalText(length_, digits)});
        node.AddSharedChild({t.Precision, DecimalText(precision_, digits)});
    } else if (kind == vkComposite && named) {
        node.AddJoinedChild({t.TypeField, dbText, "_TYPE"});
        if (flags & vfBoolean) node.AddJoinedChild({t.BooleanField, dbText, "_L"});
        if (flags & vfNumber) node.AddJoinedChild({t.NumberField, dbText, "_N"});
        if (flags & vfString) node.AddJoinedChild({t.StringField, dbText, "_S"});
        if (flags & vfDate) node.AddJoinedChild({t.DateField, dbText, "_T"});
        if (flags & vfReference) node.AddJoinedChild({t.RefField, dbText, "_RRRef"});
    }
    return node;
}

// Reads the count token of a collection node: token 1, when the text has more than one
// token, must be an integer. It is only a hint and never limits what is read.
void CheckCollectionCount(const TMetaNode& collection);

// The members of one collection node, one item per child, in order. They are tens of
// thousands in a large configuration, so they stand side by side in one block, each in
// place for the life of the list: a pointer and a heap block of its own would cost a typed
// member 40 bytes where it needs 24.
template <class T> class TCollectionList {
public:
    using const_iterator = const T*;

    TCollectionList() = default;
    explicit TCollectionList(const TMetaNode& collection) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        CheckCollectionCount(collection);
        if (collection.Count() == 0) return;
        items_.Room = static_cast<T*>(::operator new(collection.Count() * sizeof(T)));
        // A member that fails leaves those built before it to items_, which destroys them.
        for (std::size_t i = 0; i < collection.Count(); ++i, ++items_.Count)
            new (items_.Room + i) T(collection.Item(i));
    }

    std::size_t Count() const { return items_.Count; }
    bool Empty() const { return items_.Count == 0; }
    // Fails with "List index out of bounds (i)" outside 0 .. Count() - 1.
    const T& Items(std::size_t index) const {
        if (index >= items_.Count) FailListIndex(index);
        return items_.Room[index];
    }

    const_iterator begin() const { return items_.Room; }
    const_iterator end() const { return items_.Room + items_.Count; }

private:
    // The room and the members built in it, destroyed in the reverse order.
    struct TItems {
        T* Room = nullptr;
        std::size_t Count = 0;

        TItems() = default;
        TItems(TItems&& other) noexcept
            : Room(std::exchange(other.Room, nullptr)), Count(std::exchange(other.Count, 0)) {}
        TItems& operator=(TItems&& other) noexcept {
            if (this != &other) {
                Clear();
                Room = std::exchange(other.Room, nullptr);
                Count = std::exchange(other.Count, 0);
            }
            return *this;
        }
        ~TItems() { Clear(); }
        void Clear() {
            while (Count > 0)
                Room[--Count].~T();
            ::operator delete(Room);
            Room = nullptr;
        }
    };
    TItems items_;
};

// A tabular part of a catalog, document or plan: the description from node[0] (among the
// children of node[0][0]), its attributes from the collection node[1].
template <class TFieldList> class TTabularPart : public TBaseMetaObject {
public:
    explicit TTabularPart(const TMetaNode& node)
        : TBaseMetaObject(node.Item(0)), attributes_(node.Item(1)) {}

    const TFieldList& Attributes() const { return attributes_; }

private:
    TFieldList attributes_;
};

// Typed objects read from a collection node; the attributes of a register.
class TMetaObjList : public TCollectionList<TTypedMetaObject> {
public:
    using TCollectionList::TCollectionList;
};

// The names of the members of the first child of `node` that is the collection
// `collectionId`: token 2 of member[0][0] for each member, in order; empty without one.
std::vector<std::string> ReadMemberNames(const TMetaNode& node, std::string_view collectionId);

// ---- Layout properties of 8.1 and later --------------------------------------------------

// The numbers of an object's header group that tell which standard columns its table has
// (code and description lengths, hierarchy, periodicity...). 8.1 and later write them at
// fixed places of the group that opens the object's element and holds its description;
// before 8.1, or in a header of another shape, none are known.
class THeaderNumbers {
public:
    THeaderNumbers() = default;
    // `descriptionAt`: where the description group stands among the header's tokens; a
    // header without a group there is taken for one of another layout.
    THeaderNumbers(const TMetaNode& node, std::size_t descriptionAt);

    bool Known() const { return known_; }
    // Token `index` of the header as an integer; `otherwise` when unknown or not a number.
    std::int32_t At(std::size_t index, std::int32_t otherwise) const;

private:
    bool known_ = false;
    std::vector<std::int32_t> numbers_;
    std::vector<bool> present_;
};

// The identifiers of the types an object makes (its reference, object, manager...), in upper
// case: what a value type of another object names when it refers to this one. 8.1 and later
// list them in the header after its layout version, 8.0 among the tokens of node[0].
std::vector<std::string> MadeTypeIds(const TMetaNode& node);

// ---- Sections ---------------------------------------------------------------------------

// The object kinds that have a section group in the configuration's description.
enum class TMetaKind : std::uint8_t {
    Constant,
    Enum,
    Document,
    AccumReg,
    InfoReg,
    Journal,
    Catalog,
    Sequence,
    Report,
    DataProcessor,
    CommonForm,
    CharPlan,
    Numerator,
    Role,
    Interface,
    CommonModule,
    CommonPicture,
    AccntReg,
    AcctPlan,
    CalcReg,
    CalcPlan,
    ExchangePlan, // 8.1 and later
    BusinessProcess,
    Task,
};

// An English word for the kind, as in "Catalog" or "InfoReg".
std::string_view MetaKindName(TMetaKind kind);

// The kinds whose objects a model keeps. The objects of the others are read all the same, so
// that a damaged element fails the build as it always would, and let go at once: a caller
// that shows a few sections spares the memory of the rest.
class TKeptKinds {
public:
    static TKeptKinds All() { return TKeptKinds(~std::uint32_t{0}); }
    static TKeptKinds Only(std::initializer_list<TMetaKind> kinds) {
        std::uint32_t bits = 0;
        for (const TMetaKind kind : kinds)
            bits |= Bit(kind);
        return TKeptKinds(bits);
    }
    bool Keeps(TMetaKind kind) const { return (bits_ & Bit(kind)) != 0; }
    bool KeepsAll() const { return bits_ == ~std::uint32_t{0}; }

private:
    explicit TKeptKinds(std::uint32_t bits) : bits_(bits) {}
    static std::uint32_t Bit(TMetaKind kind) { return std::uint32_t{1} << static_cast<int>(kind); }
    static_assert(static_cast<int>(TMetaKind::Task) < 32, "a kind is a bit of 32");
    std::uint32_t bits_;
};

// An identifier listed in a section group and left out: its element is missing from the
// container, or it names an element built already (listed twice, or in another spelling).
struct TMissingElement {
    TMetaKind Kind;
    std::string Guid; // as the section group writes it
    bool Repeated = false;
};

// "Не найден элемент " + the identifier, or "Повторный элемент " + the identifier.
std::string MissingElementText(const TMissingElement& missing);

// The elements the objects are read from while the model is built, and the record of the
// identifiers it lacks or has built already: such an object is left out and the build goes
// on, so a damaged file still shows everything it holds, and an element listed many times
// costs its memory once.
class TMetaSource {
public:
    using TElement = TElementSet::TElement;

    // 8.1 and later store every element raw-DEFLATE compressed, in layouts of their own.
    explicit TMetaSource(const TElementSet& elements, TConfigVersion version = TConfigVersion::V80,
                         TKeptKinds kept = TKeptKinds::All())
        : elements_(elements), version_(version), kept_(kept) {}
    ~TMetaSource();
    TMetaSource(const TMetaSource&) = delete;
    TMetaSource& operator=(const TMetaSource&) = delete;

    // The parse of an element into the calling thread's own tree, used again element after
    // element; valid until that thread's next call. It reads only the elements and may run on
    // any thread.
    const TMetaStringTree& ParseItemHere(const TElement& item) const;
    // Finding the element named `id` in two steps: the look-up alone, on any thread, then, in
    // the order the section lists them, the record of what it found: nullptr when the element
    // is missing or built already (recorded so).
    const TElement* LookUp(std::string_view id) const { return elements_.Find(id); }
    const TElement* Claim(std::string_view id, TMetaKind kind, const TElement* item);

    const std::vector<TMissingElement>& Missing() const { return missing_; }
    std::vector<TMissingElement> TakeMissing() { return std::move(missing_); }
    TWorkers& Workers() { return workers_; }
    bool Keeps(TMetaKind kind) const { return kept_.Keeps(kind); }

private:
    const TElementSet& elements_;
    TConfigVersion version_;
    TKeptKinds kept_;
    std::vector<TMissingElement> missing_;
    // Data of the elements built: entries of other names may share them.
    std::unordered_set<std::int64_t> built_;
    TWorkers workers_;
};

// Where a list looks for its section groups, starting from the node it is handed.
enum class TSearchIn {
    SectionContainer, // parent(N)[2][0][0]: the configuration's own object sections
    NodeItself,       // N[0]: common sections, and the optional accounting and calculation parts
};

const TMetaNode& SectionSearchNode(const TMetaNode& node, TSearchIn where);

// The section scan that every object list runs: one T per identifier, built from its parsed
// element (T is constructed from the element's TMetaStringTree).
template <class T>
void ReadSection(TOwningList<T>& list, const TMetaNode& searchNode, std::string_view sectionId,
                 TMetaKind kind, TMetaSource& source) {
    for (std::size_t i = 0; i < searchNode.Count(); ++i) {
        const TMetaNode& section = searchNode.Item(i);
        if (!StartsWithId(section.Text(), sectionId)) continue;
        // Views into the description: a section of thousands of objects makes no string each.
        TTokenList tokens;
        tokens.Split(section.Text());
        StrToInt(tokens.At(1));
        // The count is only a hint; what is listed is what gets read.
        if (tokens.size() > 2) list.Reserve(list.Count() + tokens.size() - 2);
        // Which elements are read, missing or repeated is settled in the listed order; the
        // elements are then independent, parsed and built side by side, taken in order.
        struct TFound {
            const TMetaSource::TElement* Item;
            std::size_t Token;
        };
        const std::size_t listed = tokens.size() - std::min<std::size_t>(tokens.size(), 2);
        std::vector<const TMetaSource::TElement*> items(listed);
        source.Workers().Run(listed,
                             [&](std::size_t j) { items[j] = source.LookUp(tokens[j + 2]); });
        std::vector<TFound> found;
        found.reserve(listed);
        for (std::size_t j = 0; j < listed; ++j)
            if (const TMetaSource::TElement* item = source.Claim(tokens[j + 2], kind, items[j]))
                found.push_back({item, j + 2});
        // An object not kept goes on the thread that built it, whose next object takes its
        // room again.
        const bool keep = source.Keeps(kind);
        BuildInOrder<std::unique_ptr<T>>(
            source.Workers(), found.size(),
            [&](std::size_t j) {
                const TMetaStringTree& element = source.ParseItemHere(*found[j].Item);
                auto object =
                    InElement(tokens[found[j].Token], [&] { return std::make_unique<T>(element); });
                if (!keep) object.reset();
                return object;
            },
            [&](std::unique_ptr<T> object) {
                if (object) list.Add(std::move(object));
            });
    }
}

} // namespace mirovar
