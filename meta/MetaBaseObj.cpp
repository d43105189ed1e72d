/*
 * Reads what metadata objects have in common out of parsed trees: descriptions, value types,
 * header numbers, made type identifiers and member names. An 8.0 tree is read by position; for
 * other versions LaterDescriptionGroup finds the description first, and the value type and header
 * are reached from it through its parents. Descriptions are views into token lists that the next
 * read on the same thread overwrites, so objects must be built from them at once. TMetaSource
 * parses elements into a room kept per thread and records those that are missing or claimed twice.
 */
#include "MetaBaseObj.h"
#include "tree/TreeTexts.h"

#include "base/Encoding.h"
#include "base/Errors.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace mirovar {

namespace {

// The texts about an object's element (Windows-1251): missing or repeated.
struct TElementMessages {
    std::string NotFound = Utf8ToWin1251("Не найден элемент ");
    std::string Repeated = Utf8ToWin1251("Повторный элемент ");
};

// The texts are converted once, on the first call; the language makes that initialisation
// thread-safe.
const TElementMessages& ElementMessages() {
    static const TElementMessages messages;
    return messages;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace

// ---- Tokens and identifiers -------------------------------------------------------------

std::int32_t StrToInt(std::string_view text) {
    auto fail = [&]() -> std::int32_t {
        throw EMirovarError("'" + std::string(text) + "' is not a valid integer value");
    };
    std::size_t i = 0;
    bool negative = false;
    // One sign is accepted; a sign with nothing after it fails like an empty text.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return fail();
    std::int64_t value = 0;
    // One above the int32 maximum, so that -2147483648 passes: its digits reach exactly this limit
    // and fit once negated. Stopping at the first value above it also keeps the 64-bit sum from
    // overflowing on a long run of digits.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return fail();
        value = value * 10 + (text[i] - '0');
        if (value > limit) return fail();
    }
    if (negative) value = -value;
    // Still out of range here is 2147483648 without a minus.
    if (value > std::numeric_limits<std::int32_t>::max()) return fail();
    return static_cast<std::int32_t>(value);
}

void FailListIndex(std::size_t index) {
    throw EMirovarError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TokenAt(const std::vector<std::string>& tokens, std::size_t index) {
    if (index >= tokens.size()) FailListIndex(index);
    return tokens[index];
}

// Only the front of the text is compared, ignoring ASCII case, so an identifier followed by
// further tokens matches. An empty id matches every text.
bool StartsWithId(std::string_view text, std::string_view id) {
    return text.size() >= id.size() && SameAsciiNoCase(text.substr(0, id.size()), id);
}

std::string AsciiUpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = AsciiUpper(c);
    return upper;
}

std::string ValueKindName(std::uint8_t kind) {
    return kind < 6 ? TreeTexts().KindNames[kind] : std::string();
}

// Boolean takes a text of its own; the other kinds go through ValueKindName, which gives an empty
// string from 6 up.
std::string ValueKindText(std::uint8_t kind) {
    return kind == vkBoolean ? TreeTexts().Boolean : ValueKindName(kind);
}

// ---- Objects ----------------------------------------------------------------------------

std::string_view DecimalText(std::int32_t value, char (&digits)[16]) {
    // The longest value, -2147483648, takes 11 characters, so 16 suffice and the error code needs
    // no check. The view points into the caller's buffer, and no terminating zero is written.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return {digits, static_cast<std::size_t>(end - digits)};
}

TBaseMetaObject::TBaseMetaObject(const TMetaNode& node)
    : TBaseMetaObject([&] {
          const TDescription d = ReadDescription(node);
          return TTextBlock({d.Synonym, d.Comment, d.Name, d.Guid});
      }()) {}

namespace {

// {<n>,0,<identifier>}: the identifier group that opens a description group.
bool IsIdentifierGroup(const TMetaNode& node) {
    // For example, {1,0,<36 characters>} passes; the identifier is judged by its length alone.
    if (node.Count() != 0) return false;
    thread_local TTokenList tokens;
    tokens.Split(node.Text());
    return tokens.size() == 3 && tokens[1] == "0" && tokens[2].size() == 36;
}

const TMetaNode* LaterDescriptionGroup(const TMetaNode& node) {
    // 8.1 and later nest the description under one version group per level of the object's
    // layout, always as the first child: it is the group that opens with the identifier.
    const TMetaNode* n = &node;
    // Goes down first children only, at most eight levels. With node > A > B > identifier group, A
    // and B fail the test in turn and B is returned, the holder of the identifier. Null means that
    // none was found.
    for (int depth = 0; depth < 8 && n->Count() > 0; ++depth) {
        if (IsIdentifierGroup(n->Item(0))) return n;
        n = &n->Item(0);
    }
    return nullptr;
}

} // namespace

TBaseMetaObject::TDescription TBaseMetaObject::ReadDescription(const TMetaNode& node) {
    TDescription d;
    const TMetaNode* group = nullptr;
    if (node.Tree().Version() != TConfigVersion::V80) {
        // The group is kept in the description because ReadValueType starts from it to find the
        // type, without a second search.
        group = d.LaterGroup = LaterDescriptionGroup(node);
    } else {
        // The description group is the first child of the first sub-group that is not a type
        // group ("#"); a short first child (a version number) puts it one place further.
        const TMetaNode& holder = node.Item(0);
        for (std::size_t i = 0; i < holder.Count() && !group; ++i) {
            const TMetaNode& candidate = holder.Item(i);
            const TMetaNode& first = candidate.Item(0);
            if (first.Text().substr(0, 3) == "\"#\"") continue;
            // A first child with the text "12" has two characters, so the second child is the
            // group; a text of five or more is the group itself.
            group = first.Text().size() <= 4 ? &candidate.Item(1) : &first;
        }
    }
    // No group is not an error here: the caller gets a description with nothing filled in.
    if (!group) return d;

    // Lists of the thread's own, used again: the split of an object's texts allocates nothing.
    // One per group, so that the views of all three hold until the object is built.
    thread_local TTokenList header, synonym, guid;
    // The group's own text holds the name as third token and the comment as fifth. Its first child
    // holds the identifier and its second the synonym, each as third token; where the list is too
    // short, the field is left unset.
    header.Split(group->Text());
    d.Name = header.At(2);
    if (header.size() >= 5) d.Comment = header[4];
    synonym.Split(group->Item(1).Text());
    if (synonym.size() >= 3) d.Synonym = synonym[2];
    guid.Split(group->Item(0).Text());
    if (guid.size() >= 3) d.Guid = guid[2];
    return d;
}

// What a typed object costs on its own: the lists hold tens of thousands of them.
static_assert(sizeof(void*) != 8 || sizeof(TTypedMetaObject) == 24);

TTypedMetaObject::TTypedMetaObject(const TMetaNode& node)
    : TTypedMetaObject(ReadDescription(node), node) {}

// Kind and flags go into the text block beside the texts, while precision and length have fields
// here. A further field can break the 24-byte assertion above on 64-bit builds.
TTypedMetaObject::TTypedMetaObject(const TDescription& description, const TValueType& type)
    : TBaseMetaObject(TTextBlock({description.Synonym, description.Comment, description.Name,
                                  description.Guid, type.RefTypeGuid},
                                 {type.Kind, type.Flags})),
      precision_(type.Precision), length_(type.Length) {}

TTypedMetaObject::TValueType TTypedMetaObject::ReadValueType(const TMetaNode& node,
                                                             const TDescription& description) {
    TValueType v;
    // 8.1 and later: the type pattern {"Pattern",{"S",10,1}} follows the description group.
    const TMetaNode* later = nullptr;
    if (node.Tree().Version() != TConfigVersion::V80) {
        const TMetaNode* group = description.LaterGroup;
        const TMetaNode* holder = group ? group->Parent() : nullptr;
        // The pattern is the second child of the group's parent; where either is absent, the
        // default value type is returned.
        if (!holder || holder->Count() < 2) return v;
        later = &holder->Item(1);
    }
    const TMetaNode& type = later ? *later : node.Item(0).Item(0).Item(1);
    const TMetaNode& first = type.Item(0);
    thread_local TTokenList tokens;
    tokens.Split(first.Text());
    // One child means a single type; any other count, zero included, is taken as composite. The
    // token compared here has lost its quotes, whereas the composite branch reads raw text, where
    // the letter follows the opening quote.
    if (type.Count() == 1) {
        const std::string_view letter = tokens.At(0);
        if (letter == "S") {
            v.Kind = vkString;
        } else if (letter == "N") {
            v.Kind = vkNumber;
        } else if (letter == "D") {
            v.Kind = vkDate;
        } else if (letter == "B" && later) {
            // In an 8.0 tree a "B" leaves the kind at its initial value.
            v.Kind = vkBoolean;
        } else if (letter == "#") {
            // Both special identifiers are looked for before the general case, since their texts
            // open with "#" too and would otherwise pass for ordinary references. Upper case makes
            // the search independent of how the tree spells them.
            const std::string upper = AsciiUpperCase(first.Text());
            if (Contains(upper, kNamelessRefType)) {
                v.Kind = vkNamelessRef;
            } else if (Contains(upper, kCompositeRefType)) {
                v.Kind = vkComposite;
            } else {
                v.Kind = vkReference;
                const std::string_view text = first.Text();
                // The identifier is the last 36 characters; a text no longer than that is taken
                // whole.
                v.RefTypeGuid = text.size() > 36 ? text.substr(text.size() - 36) : text;
            }
        }
    } else {
        v.Kind = vkComposite;
        // The referenced types, comma-joined: what the mapping names each of.
        thread_local std::string refTypes;
        // The buffer outlives the call and is shared by later calls on the thread, so the former
        // list must be cleared first.
        refTypes.clear();
        for (std::size_t i = 0; i < type.Count(); ++i) {
            const std::string_view text = type.Item(i).Text();
            if (text.size() < 2 || text[0] != '"') continue;
            switch (text[1]) {
            case '#':
                v.Flags |= vfReference;
                // A shorter reference text still sets the flag but adds no identifier to the list.
                if (text.size() > 36) {
                    if (!refTypes.empty()) refTypes += ',';
                    refTypes += text.substr(text.size() - 36);
                }
                break;
            case 'D':
                v.Flags |= vfDate;
                break;
            case 'S':
                v.Flags |= vfString;
                break;
            case 'N':
                v.Flags |= vfNumber;
                break;
            case 'B':
                if (later) v.Flags |= vfBoolean;
                break;
            default:
                break;
            }
        }
        v.RefTypeGuid = refTypes;
    }
    if (v.Kind == vkString || v.Kind == vkNumber) {
        // {"N",15,2} gives length 15 and precision 2. An absent number counts as 0, while a
        // malformed one makes StrToInt throw.
        v.Length = tokens.size() >= 2 ? StrToInt(tokens[1]) : 0;
        v.Precision = tokens.size() >= 3 ? StrToInt(tokens[2]) : 0;
        // 8.1 and later write {"S",<length>,<fixed or variable length>}: no precision.
        if (later && v.Kind == vkString) v.Precision = 0;
    }
    return v;
}

// Stores the header's numbers under their token positions. For 8.0, or when no header matches,
// nothing is stored and At answers with the caller's fallback.
THeaderNumbers::THeaderNumbers(const TMetaNode& node, std::size_t descriptionAt) {
    if (node.Tree().Version() == TConfigVersion::V80) return;
    const TMetaNode* group = LaterDescriptionGroup(node);
    // The header is the description's holder, or the holder's holder where a version group
    // stands between them; it opens with a count and the identifiers of the object's types.
    for (int up = 0; group && up < 2; ++up) {
        const TMetaNode* header = group->Parent();
        if (!header) return;
        TTokenList tokens;
        tokens.Split(header->Text());
        // The header is recognised by an identifier at index 1 and an empty token at
        // descriptionAt, the place of the nested description. descriptionAt must be at least 1, so
        // that the size test covers tokens[1] as well.
        if (tokens.size() > descriptionAt && tokens[1].size() == 36 &&
            tokens[descriptionAt].empty()) {
            known_ = true;
            numbers_.resize(tokens.size());
            present_.resize(tokens.size());
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                const std::string_view t = tokens[i];
                std::int32_t value = 0;
                const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
                // Only a token read to its end counts: "12" is present, but "12a", an empty token
                // or a value beyond int32 is not. Such tokens keep their place, so the later
                // indexes do not shift.
                present_[i] = !t.empty() && error == std::errc() && end == t.data() + t.size();
                numbers_[i] = value;
            }
            return;
        }
        group = header;
    }
}

// Returns the identifiers in upper case and in header order, or an empty list when no header is
// found.
std::vector<std::string> MadeTypeIds(const TMetaNode& node) {
    std::vector<std::string> ids;
    if (node.Tree().Version() == TConfigVersion::V80) {
        // 8.0 writes the reference type among the tokens of the header node[0].
        if (node.Count() == 0) return ids;
        TTokenList tokens;
        tokens.Split(node.Item(0).Text());
        for (std::size_t i = 0; i < tokens.size(); ++i)
            if (tokens[i].size() == 36) ids.push_back(AsciiUpperCase(tokens[i]));
        return ids;
    }
    const TMetaNode* group = LaterDescriptionGroup(node);
    for (int up = 0; group && up < 2; ++up) {
        const TMetaNode* header = group->Parent();
        if (!header) break;
        TTokenList tokens;
        tokens.Split(header->Text());
        if (tokens.size() > 1 && tokens[1].size() == 36) {
            // Takes the unbroken run after the count: {5,id1,id2,0,id3} gives id1 and id2, because
            // the 0 ends it.
            for (std::size_t i = 1; i < tokens.size() && tokens[i].size() == 36; ++i)
                ids.push_back(AsciiUpperCase(tokens[i]));
            break;
        }
        group = header;
    }
    return ids;
}

std::int32_t THeaderNumbers::At(std::size_t index, std::int32_t otherwise) const {
    return index < numbers_.size() && present_[index] ? numbers_[index] : otherwise;
}

void CheckCollectionCount(const TMetaNode& collection) {
    thread_local TTokenList tokens;
    tokens.Split(collection.Text());
    // The number is dropped; the call matters because it throws when the count is not a valid
    // integer. A text of one token passes unchecked.
    if (tokens.size() > 1) StrToInt(tokens[1]);
}

// Names keep the order of the collection, duplicates included. The first collection with the
// identifier ends the search; without one the list is empty.
std::vector<std::string> ReadMemberNames(const TMetaNode& node, std::string_view collectionId) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < node.Count(); ++i) {
        const TMetaNode& collection = node.Item(i);
        if (!StartsWithId(collection.Text(), collectionId)) continue;
        names.reserve(collection.Count());
        thread_local TTokenList tokens;
        for (std::size_t m = 0; m < collection.Count(); ++m) {
            // The name is the third token of the text at member[0][0]. It is copied into names
            // before the next split replaces the tokens.
            tokens.Split(collection.Item(m).Item(0).Item(0).Text());
            names.emplace_back(tokens.At(2));
        }
        break;
    }
    return names;
}

// ---- Sections ---------------------------------------------------------------------------

std::string_view MetaKindName(TMetaKind kind) {
    switch (kind) {
    case TMetaKind::Constant:
        return "Constant";
    case TMetaKind::Enum:
        return "Enum";
    case TMetaKind::Document:
        return "Document";
    case TMetaKind::AccumReg:
        return "AccumReg";
    case TMetaKind::InfoReg:
        return "InfoReg";
    case TMetaKind::Journal:
        return "Journal";
    case TMetaKind::Catalog:
        return "Catalog";
    case TMetaKind::Sequence:
        return "Sequence";
    case TMetaKind::Report:
        return "Report";
    case TMetaKind::DataProcessor:
        return "DataProcessor";
    case TMetaKind::CommonForm:
        return "CommonForm";
    case TMetaKind::CharPlan:
        return "CharPlan";
    case TMetaKind::Numerator:
        return "Numerator";
    case TMetaKind::Role:
        return "Role";
    case TMetaKind::Interface:
        return "Interface";
    case TMetaKind::CommonModule:
        return "CommonModule";
    case TMetaKind::CommonPicture:
        return "CommonPicture";
    case TMetaKind::AccntReg:
        return "AccntReg";
    case TMetaKind::AcctPlan:
        return "AcctPlan";
    case TMetaKind::CalcReg:
        return "CalcReg";
    case TMetaKind::CalcPlan:
        return "CalcPlan";
    case TMetaKind::ExchangePlan:
        return "ExchangePlan";
    case TMetaKind::BusinessProcess:
        return "BusinessProcess";
    case TMetaKind::Task:
        return "Task";
    }
    // Reached only by a value that matches none of the cases.
    return {};
}

std::string MissingElementText(const TMissingElement& missing) {
    return (missing.Repeated ? ElementMessages().Repeated : ElementMessages().NotFound) +
           Excerpt(missing.Guid);
}

// Hands out each element once. A null item is recorded as missing, and one whose key was claimed
// before as repeated; both give null, so the caller must test the result. Since the key decides,
// two ids that lead to the same element also count as a repeat.
const TMetaSource::TElement* TMetaSource::Claim(std::string_view id, TMetaKind kind,
                                                const TElement* item) {
    if (!item) {
        missing_.push_back({kind, std::string(id)});
        return nullptr;
    }
    if (!built_.insert(item->Key).second) {
        missing_.push_back({kind, std::string(id), true});
        return nullptr;
    }
    return item;
}

namespace {

// A thread's tree and text room for the elements it parses; a large element's room is given
// back once it is done with, so that a thread keeps no more than a usual element's worth.
struct TElementRoom {
    TMetaStringTree Tree;
    std::string Text;
};

TElementRoom& ThreadRoom() {
    thread_local TElementRoom room;
    return room;
}

// Gives the room back when a large element left it large.
void TrimRoom(TElementRoom& room) {
    constexpr std::size_t kKept = 1 << 20;
    // Text and tree are measured together: 700,000 and 400,000 exceed the limit of 1,048,576, so
    // both are released although neither exceeds it alone.
    if (room.Text.capacity() + room.Tree.Room() <= kKept) return;
    room.Tree.ReleaseRoom();
    // Swapping with a temporary frees the buffer, which clear() may keep.
    std::string().swap(room.Text);
}

} // namespace

TMetaSource::~TMetaSource() {
    // The workers' rooms go with their threads; the calling thread's stays, so trim it.
    TrimRoom(ThreadRoom());
}

// Returns the thread's own tree, so the next call on the same thread, even through another source,
// overwrites it. Finish with the tree and with views into it before parsing another element.
const TMetaStringTree& TMetaSource::ParseItemHere(const TElement& item) const {
    TElementRoom& room = ThreadRoom();
    // Trimming must come before the parse, as it may empty the tree; a large element's room
    // therefore stays until the next call or the destructor.
    TrimRoom(room);
    ParseElementInto(elements_, item, version_, room.Tree, room.Text);
    return room.Tree;
}

// Gives the node whose children are searched for sections: node[0] for the node itself, otherwise
// [2][0][0] of its parent.
const TMetaNode& SectionSearchNode(const TMetaNode& node, TSearchIn where) {
    if (where == TSearchIn::NodeItself) return node.Item(0);
    // The top node has no parent, so no section container either.
    const TMetaNode* parent = node.Parent();
    // Reports index 2, the child that would have been read from the parent.
    if (!parent) FailListIndex(2);
    return parent->Item(2).Item(0).Item(0);
}

} // namespace mirovar
