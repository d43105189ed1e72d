#pragma once
// Builds configurations in code: the metadata description and one element per object in the
// brace notation of 1C:Enterprise 8.0, packed into the nested container that a configuration
// file's "metadata" element holds (and, if wanted, into the configuration file itself). With
// Format(8.1 or later) the same configuration in the layout of that version: descriptions
// one level deeper, every element deflated on its own in the file's own container, beside
// "version" and a "root" of {2,<description>,}.
//
//     TConfigBuilder b;
//     b.Name("Торговля").Vendor("Фирма").Version("1.0");
//     auto& goods = b.Catalog("Товары");
//     goods.Attribute("Артикул", TType::String(25)).Synonym("Артикул");
//     goods.TabularPart("Штрихкоды").Attribute("Штрихкод", TType::String(13));
//     b.Document("Заказ").Attribute("Товар", TType::Ref(goods.RefType()));
//     TBytes nested = b.Container();
//
// Texts are given in UTF-8; the elements are written as UTF-8 with a byte-order mark, as
// 1C:Enterprise writes them. Identifiers are generated unless given, and written in lower
// case like real files (UpperCaseIds switches that). The builder depends on the container
// layer only, so it can also serve fixtures, the demo configuration and benchmarks.

#include "container/ContainerWriter.h"
#include "container/MemoryStream.h"
#include "parser/ConfigVersion.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirovar::builder {

// A value type: one brace group per allowed type; two or more make a composite type.
class TType {
public:
    TType() = default; // no allowed type at all
    static TType String(int length, int precision = 0) {
        return Group("{\"S\"," + std::to_string(length) + "," + std::to_string(precision) + "}");
    }
    static TType Number(int length, int precision, bool nonNegative = false) {
        return Group("{\"N\"," + std::to_string(length) + "," + std::to_string(precision) + "," +
                     (nonNegative ? "1" : "0") + "}");
    }
    static TType Date() { return Group("{\"D\"}"); }
    static TType Ref(std::string_view typeId) {
        return Group("{\"#\"," + std::string(typeId) + "}");
    }
    // Any group as written, e.g. "{\"B\"}" for a kind the model does not know.
    static TType Group(std::string braceGroup) {
        TType type;
        type.groups_.push_back(std::move(braceGroup));
        return type;
    }
    friend TType operator|(TType a, const TType& b) {
        a.groups_.insert(a.groups_.end(), b.groups_.begin(), b.groups_.end());
        return a;
    }
    const std::vector<std::string>& Groups() const { return groups_; }

private:
    std::vector<std::string> groups_;
};

// Kinds of objects with a section group of their own.
enum class TKind {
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
};

// Where a kind's section group stands in the description.
enum class TPlace {
    Objects,     // the object sections of the configuration
    Common,      // beside the configuration's header
    Accounting,  // the optional accounting part
    Calculation, // the optional calculation part
};

namespace builder_detail {

// How an object's element is laid out.
enum class TShape {
    Plain,    // {1,{0,{0,P}}}: the description under the element's header
    AtTop,    // {1,{0,P}}: the description one level higher
    Constant, // Plain with the value type beside the description
    Members,  // Plain with a collection of named members (enumeration values, journal columns)
    Owner,    // Plain with attributes and tabular parts (catalogs, documents)
    Register, // Plain with dimensions, resources and attributes
    CharPlan, // type identifiers and pattern in the header, attributes and tabular parts
};

struct TKindInfo {
    TPlace Place;
    TShape Shape;
    const char* SectionId;
    const char* AttributesId = ""; // also the member collection of TShape::Members
    const char* TabularPartsId = "";
    const char* DimensionsId = "";
    const char* ResourcesId = "";
};

inline const TKindInfo& InfoOf(TKind kind) {
    using enum TShape;
    static const TKindInfo table[] = {
        {TPlace::Objects, Constant, "0195e80c-b157-11d4-9435-004095e12fc7"},
        {TPlace::Objects, Members, "f6a80749-5ad7-400b-8519-39dc5dff2542",
         "bee0a08c-07eb-40c0-8544-5c364c171465"},
        {TPlace::Objects, Owner, "061d872a-5787-460e-95ac-ed74ea3a3e84",
         "45e46cbc-3e24-4165-8b7b-cc98a6f80211", "21c53e09-8950-4b5e-a6a0-1054f1bbc274"},
        {TPlace::Objects, Register, "b64d9a40-1642-11d6-a3c7-0050bae0a776",
         "b64d9a42-1642-11d6-a3c7-0050bae0a776", "", "b64d9a43-1642-11d6-a3c7-0050bae0a776",
         "b64d9a41-1642-11d6-a3c7-0050bae0a776"},
        {TPlace::Objects, Register, "13134201-f60b-11d5-a3c7-0050bae0a776",
         "a2207540-1400-11d6-a3c7-0050bae0a776", "", "13134203-f60b-11d5-a3c7-0050bae0a776",
         "13134202-f60b-11d5-a3c7-0050bae0a776"},
        {TPlace::Objects, Members, "4612bd75-71b7-4a5c-8cc5-2b0b65f9fa0d",
         "5aee69df-0513-4c6c-9815-103102471712"},
        {TPlace::Objects, Owner, "cf4abea6-37b2-11d4-940f-008048da11f9",
         "cf4abea7-37b2-11d4-940f-008048da11f9", "932159f9-95b2-4e76-a8dd-8849fe5c5ded"},
        {TPlace::Objects, Plain, "bc587f20-35d9-11d6-a3c7-0050bae0a776"},
        {TPlace::Objects, Plain, "631b75a0-29e2-11d6-a3c7-0050bae0a776"},
        {TPlace::Objects, Plain, "bf845118-327b-4682-b5c6-285d2a0eb296"},
        {TPlace::Objects, Plain, "07ee8426-87f1-11d5-b99c-0050bae0a95d"},
        {TPlace::Objects, CharPlan, "82a1b659-b220-4d94-a9bd-14d757b95a48",
         "31182525-9346-4595-81f8-6f91a72ebe06", "54e36536-7863-42fd-bea3-c5edd3122fdc"},
        {TPlace::Objects, AtTop, "36a8e346-9aaa-4af9-bdbd-83be3c177977"},
        {TPlace::Common, AtTop, "09736b02-9cac-4e3f-b4f7-d3e9576ab948"},
        {TPlace::Common, AtTop, "39bddf6a-0c3c-452b-921c-d99cfa1c2f1b"},
        {TPlace::Common, AtTop, "0fe48980-252d-11d6-a3c7-0050bae0a776"},
        {TPlace::Common, AtTop, "7dcd43d9-aca5-4926-b549-1842e6a4e8cf"},
        {TPlace::Accounting, Register, "2deed9b8-0056-4ffe-a473-c20a6c32a0bc",
         "9d28ee33-9c7e-4a1b-8f13-50aa9b36607b", "", "35b63b9d-0adf-4625-a047-10ae874c19a3",
         "63405499-7491-4ce3-ac72-43433cbe4112"},
        {TPlace::Accounting, Plain, "238e7e88-3c5f-48b2-8a3b-81ebbecb20ed"},
        {TPlace::Calculation, Register, "f2de87a8-64e5-45eb-a22d-b3aedab050e7",
         "1b304502-2216-440b-960f-60decd04bb5d", "", "b12fc850-8210-43c8-ae05-89567e698fbb",
         "702b33ad-843e-41aa-8064-112cd38cc92c"},
        {TPlace::Calculation, Plain, "30b100d6-b29f-47ac-aec7-cb8ca8a54767"},
    };
    return table[static_cast<int>(kind)];
}

inline constexpr TKind kAllKinds[] = {
    TKind::Constant,      TKind::Enum,          TKind::Document,   TKind::AccumReg,
    TKind::InfoReg,       TKind::Journal,       TKind::Catalog,    TKind::Sequence,
    TKind::Report,        TKind::DataProcessor, TKind::CommonForm, TKind::CharPlan,
    TKind::Numerator,     TKind::Role,          TKind::Interface,  TKind::CommonModule,
    TKind::CommonPicture, TKind::AccntReg,      TKind::AcctPlan,   TKind::CalcReg,
    TKind::CalcPlan,
};

// A quoted string of the notation: doubled quotes inside.
inline std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

inline std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

} // namespace builder_detail

// Name, synonym, comment and identifier: the description group every object carries.
struct TDescription {
    std::string Guid;
    std::string Name;
    std::string Synonym;
    std::string Comment;
};

// Fluent setters of the description, shared by objects, members and tabular parts.
template <class Self> class TDescribed {
public:
    Self& Synonym(std::string text) {
        desc_.Synonym = std::move(text);
        return self();
    }
    Self& Comment(std::string text) {
        desc_.Comment = std::move(text);
        return self();
    }
    Self& Guid(std::string id) {
        desc_.Guid = std::move(id);
        return self();
    }
    const TDescription& Description() const { return desc_; }
    const std::string& Id() const { return desc_.Guid; }

protected:
    TDescription desc_;

private:
    Self& self() { return static_cast<Self&>(*this); }
};

// An attribute, dimension or resource: a description and a value type.
class TMember : public TDescribed<TMember> {
public:
    TMember(TDescription desc, TType type) : type_(std::move(type)) { desc_ = std::move(desc); }
    const TType& Type() const { return type_; }

private:
    TType type_;
};

class TConfigBuilder;

// A tabular part: a description and attributes of its own.
class TTablePart : public TDescribed<TTablePart> {
public:
    TTablePart(TConfigBuilder& owner, TDescription desc) : owner_(&owner) {
        desc_ = std::move(desc);
    }
    TMember& Attribute(std::string name, TType type);
    const std::deque<TMember>& Attributes() const { return attributes_; }

private:
    TConfigBuilder* owner_;
    std::deque<TMember> attributes_;
};

// One metadata object with an element of its own. What applies depends on the kind: value
// type (constants), values or columns (enumerations, journals), attributes and tabular parts
// (catalogs, documents, plans), dimensions, resources and attributes (registers), type
// identifiers and pattern (plans).
class TObject : public TDescribed<TObject> {
public:
    TObject(TConfigBuilder& owner, TKind kind, TDescription desc, std::string refType)
        : owner_(&owner), kind_(kind), refType_(std::move(refType)) {
        desc_ = std::move(desc);
    }

    TKind Kind() const { return kind_; }
    // The identifier of the reference type to this object, for TType::Ref.
    const std::string& RefType() const { return refType_; }

    TMember& Attribute(std::string name, TType type);
    TMember& Dimension(std::string name, TType type);
    TMember& Resource(std::string name, TType type);
    TTablePart& TabularPart(std::string name);
    // An enumeration value or a journal column.
    TObject& Value(std::string name);
    TObject& Column(std::string name) { return Value(std::move(name)); }
    // Constants: the value type.
    TObject& Type(TType type) {
        type_ = std::move(type);
        return *this;
    }
    // Plans of characteristic types: the types a characteristic may take, and the list of
    // type identifiers the plan carries.
    TObject& Pattern(TType type) {
        pattern_ = std::move(type);
        hasPattern_ = true;
        return *this;
    }
    TObject& TypeIds(std::vector<std::string> ids) {
        typeIds_ = std::move(ids);
        return *this;
    }
    // Leave a collection group out of the element (it is written, possibly empty, otherwise).
    TObject& WithoutAttributes() {
        writeAttributes_ = false;
        return *this;
    }
    TObject& WithoutTabularParts() {
        writeTabularParts_ = false;
        return *this;
    }
    // A further child of the element's outermost group, written as given.
    TObject& ExtraGroup(std::string braceGroup) {
        extraGroups_.push_back(std::move(braceGroup));
        return *this;
    }
    // The element's whole text, as given, in place of the generated one.
    TObject& ElementText(std::string text) {
        elementText_ = std::move(text);
        return *this;
    }
    // Listed in its section group, but without an element in the container.
    TObject& WithoutElement() {
        writeElement_ = false;
        return *this;
    }
    bool HasElement() const { return writeElement_; }

    const std::deque<TMember>& Attributes() const { return attributes_; }
    const std::deque<TMember>& Dimensions() const { return dimensions_; }
    const std::deque<TMember>& Resources() const { return resources_; }
    const std::deque<TTablePart>& TabularParts() const { return tabularParts_; }

    std::string Text(bool upperIds) const;

private:
    std::string LaterText(bool upperIds) const;

    static std::string CollectionId(const char* id, bool upperIds) {
        return upperIds ? builder_detail::Upper(id) : std::string(id);
    }

    TConfigBuilder* owner_;
    TKind kind_;
    std::string refType_;
    TType type_;
    TType pattern_;
    bool hasPattern_ = false;
    std::vector<std::string> typeIds_;
    std::vector<TDescription> values_;
    std::deque<TMember> attributes_;
    std::deque<TMember> dimensions_;
    std::deque<TMember> resources_;
    std::deque<TTablePart> tabularParts_;
    std::vector<std::string> extraGroups_;
    std::string elementText_;
    bool writeAttributes_ = true;
    bool writeTabularParts_ = true;
    bool writeElement_ = true;
};

// A configuration file of 8.1 and later: `elements` (name, UTF-8 text with its byte-order
// mark), each deflated, in the file's own container; `wide`: the 8.3.16+ form, behind a
// 32-bit placeholder.
TBytes LaterConfigFile(const std::vector<std::pair<std::string, std::string>>& elements, bool wide);

class TConfigBuilder {
public:
    TConfigBuilder() { guid_ = NewGuid(); }
    TConfigBuilder(const TConfigBuilder&) = delete;
    TConfigBuilder& operator=(const TConfigBuilder&) = delete;

    // ---- the configuration's own properties
    TConfigBuilder& Name(std::string text) { return Set(name_, std::move(text)); }
    TConfigBuilder& Synonym(std::string text) { return Set(synonym_, std::move(text)); }
    TConfigBuilder& Comment(std::string text) { return Set(comment_, std::move(text)); }
    TConfigBuilder& BriefInfo(std::string text) { return Set(brief_, std::move(text)); }
    TConfigBuilder& DetailedInfo(std::string text) { return Set(detailed_, std::move(text)); }
    TConfigBuilder& Vendor(std::string text) { return Set(vendor_, std::move(text)); }
    TConfigBuilder& Version(std::string text) { return Set(version_, std::move(text)); }

    // ---- objects, in the order they are listed in their section groups
    TObject& Object(TKind kind, std::string name) {
        objects_.emplace_back(*this, kind, TDescription{NewGuid(), std::move(name), {}, {}},
                              NewGuid());
        return objects_.back();
    }
    TObject& Constant(std::string name, TType type) {
        return Object(TKind::Constant, std::move(name)).Type(std::move(type));
    }
    TObject& Enum(std::string name, std::initializer_list<const char*> values = {}) {
        TObject& e = Object(TKind::Enum, std::move(name));
        for (const char* v : values)
            e.Value(v);
        return e;
    }
    TObject& Document(std::string name) { return Object(TKind::Document, std::move(name)); }
    TObject& Catalog(std::string name) { return Object(TKind::Catalog, std::move(name)); }
    TObject& Journal(std::string name) { return Object(TKind::Journal, std::move(name)); }
    TObject& CharPlan(std::string name) { return Object(TKind::CharPlan, std::move(name)); }
    TObject& AccumRegister(std::string name) { return Object(TKind::AccumReg, std::move(name)); }
    TObject& InfoRegister(std::string name) { return Object(TKind::InfoReg, std::move(name)); }
    TObject& AccntRegister(std::string name) { return Object(TKind::AccntReg, std::move(name)); }
    TObject& CalcRegister(std::string name) { return Object(TKind::CalcReg, std::move(name)); }
    TObject& Sequence(std::string name) { return Object(TKind::Sequence, std::move(name)); }
    TObject& Report(std::string name) { return Object(TKind::Report, std::move(name)); }
    TObject& DataProcessor(std::string name) {
        return Object(TKind::DataProcessor, std::move(name));
    }
    TObject& CommonForm(std::string name) { return Object(TKind::CommonForm, std::move(name)); }
    TObject& Numerator(std::string name) { return Object(TKind::Numerator, std::move(name)); }
    TObject& Role(std::string name) { return Object(TKind::Role, std::move(name)); }
    TObject& Interface(std::string name) { return Object(TKind::Interface, std::move(name)); }
    TObject& CommonModule(std::string name) { return Object(TKind::CommonModule, std::move(name)); }
    TObject& CommonPicture(std::string name) {
        return Object(TKind::CommonPicture, std::move(name));
    }
    TObject& ChartOfAccounts(std::string name) { return Object(TKind::AcctPlan, std::move(name)); }
    TObject& ChartOfCalcTypes(std::string name) { return Object(TKind::CalcPlan, std::move(name)); }
    const std::deque<TObject>& Objects() const { return objects_; }

    // ---- the layout of the description
    // A further section group, written as given, after the generated ones of its place.
    TConfigBuilder& RawSection(TPlace place, std::string braceGroup) {
        rawSections_.emplace_back(place, std::move(braceGroup));
        return *this;
    }
    // Leave the optional parts out (objects of their kinds are then not listed anywhere).
    TConfigBuilder& WithoutAccountingPart() { return SetFlag(accountingPart_, false); }
    TConfigBuilder& WithoutCalculationPart() { return SetFlag(calculationPart_, false); }
    TConfigBuilder& UpperCaseIds(bool upper = true) { return SetFlag(upperIds_, upper); }
    // The layout of the description and the elements: 8.0's (the default) or a later one's.
    TConfigBuilder& Format(TConfigVersion version) {
        format_ = version;
        return *this;
    }
    TConfigVersion FormatVersion() const { return format_; }
    bool Later() const { return format_ != TConfigVersion::V80; }
    // A further element of the container, as given.
    TConfigBuilder& Element(std::string name, std::string text) {
        extraElements_.emplace_back(std::move(name), std::move(text));
        return *this;
    }

    // ---- results
    const std::string& DescriptionGuid() const { return guid_; }
    // The metadata description, UTF-8.
    std::string DescriptionText() const;
    // The element text (UTF-8) of every object that has one, and the extra elements.
    std::vector<std::pair<std::string, std::string>> ObjectElements() const;
    // The nested container: "root", the description and the object elements, each as UTF-8
    // with a byte-order mark, stored uncompressed as 8.0 does.
    TBytes Container() const;
    // A configuration file: the nested container deflated into its "metadata" element; in a
    // later format the elements of LaterElementTexts, each deflated, in the file's own
    // container (`wide`: the 8.3.16+ form, behind a placeholder).
    TBytes ConfigFile(bool wide = false) const;
    // A later format's elements as a file or an infobase's `config` rows hold them, before
    // they are deflated: "version", "root", the description and one per object, each UTF-8
    // with a byte-order mark.
    std::vector<std::pair<std::string, std::string>> LaterElementTexts() const;

    // Generated identifiers: lower case, random-looking (so in no particular key order) but
    // the same on every run; 122 bits from a bijective mix, so they do not collide.
    std::string NewGuid() {
        const unsigned long long n = ++guidCounter_;
        const unsigned long long hi = Mix(n * 2 - 1), lo = Mix(n * 2);
        char text[40];
        std::snprintf(text, sizeof text, "%08llx-%04llx-4%03llx-%04llx-%012llx", hi >> 32,
                      (hi >> 16) & 0xFFFF, hi & 0xFFF, 0x8000 | ((lo >> 48) & 0x3FFF),
                      lo & 0xFFFFFFFFFFFFULL);
        return text;
    }

    // The description group of the notation: {0,{0,0,guid},"name",{synonym},"comment"}.
    static std::string DescriptionGroup(const TDescription& d) {
        return "{0,{0,0," + d.Guid + "}," + NamesOf(d) + "}";
    }
    // The description group of 8.3: {3,{1,0,guid},"name",{synonym},"comment",0,0,<guid>,0}.
    static std::string LaterDescriptionGroup(const TDescription& d) {
        return "{3,{1,0," + d.Guid + "}," + NamesOf(d) +
               ",0,0,00000000-0000-0000-0000-000000000000,0}";
    }

private:
    // "name",{synonym},"comment"
    static std::string NamesOf(const TDescription& d) {
        using builder_detail::Quote;
        const std::string synonym =
            d.Synonym.empty() ? "{0}" : "{1,\"ru\"," + Quote(d.Synonym) + "}";
        return Quote(d.Name) + "," + synonym + "," + Quote(d.Comment);
    }
    // splitmix64: a bijection, so distinct counters give distinct identifiers.
    static unsigned long long Mix(unsigned long long x) {
        x += 0x9E3779B97F4A7C15ULL;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
        return x ^ (x >> 31);
    }
    TConfigBuilder& Set(std::string& field, std::string text) {
        field = std::move(text);
        return *this;
    }
    TConfigBuilder& SetFlag(bool& flag, bool value) {
        flag = value;
        return *this;
    }
    std::string Sections(TPlace place) const;

    std::string guid_;
    std::string name_, synonym_, comment_, brief_, detailed_, vendor_, version_;
    std::deque<TObject> objects_;
    std::vector<std::pair<TPlace, std::string>> rawSections_;
    std::vector<std::pair<std::string, std::string>> extraElements_;
    bool accountingPart_ = true;
    bool calculationPart_ = true;
    bool upperIds_ = false;
    TConfigVersion format_ = TConfigVersion::V80;
    unsigned long long guidCounter_ = 0;
};

// ---- implementation ------------------------------------------------------------------

namespace builder_detail {

// {"Pattern",type,type,...}: the type group of typed objects.
inline std::string PatternGroup(const TType& type) {
    std::string out = "{\"Pattern\"";
    for (const std::string& g : type.Groups())
        out += "," + g;
    return out + "}";
}

// An attribute, dimension or resource: {{0,{0,P,{"Pattern",...}}},0}.
inline std::string MemberGroup(const TMember& m) {
    return "{{0,{0," + TConfigBuilder::DescriptionGroup(m.Description()) + "," +
           PatternGroup(m.Type()) + "}},0}";
}

// The same in the layout of 8.3: {{5,{27,{2,P,{"Pattern",...}},0},0,1,1},0}.
inline std::string LaterMemberGroup(const TMember& m) {
    return "{{5,{27,{2," + TConfigBuilder::LaterDescriptionGroup(m.Description()) + "," +
           PatternGroup(m.Type()) + "},0},0,1,1},0}";
}

template <class Members>
std::string Collection(const std::string& id, const Members& members, bool later = false) {
    std::string out = "{" + id + "," + std::to_string(members.size());
    for (const TMember& m : members)
        out += "," + (later ? LaterMemberGroup(m) : MemberGroup(m));
    return out + "}";
}

} // namespace builder_detail

inline TMember& TTablePart::Attribute(std::string name, TType type) {
    attributes_.emplace_back(TDescription{owner_->NewGuid(), std::move(name), {}, {}},
                             std::move(type));
    return attributes_.back();
}

inline TMember& TObject::Attribute(std::string name, TType type) {
    attributes_.emplace_back(TDescription{owner_->NewGuid(), std::move(name), {}, {}},
                             std::move(type));
    return attributes_.back();
}

inline TMember& TObject::Dimension(std::string name, TType type) {
    dimensions_.emplace_back(TDescription{owner_->NewGuid(), std::move(name), {}, {}},
                             std::move(type));
    return dimensions_.back();
}

inline TMember& TObject::Resource(std::string name, TType type) {
    resources_.emplace_back(TDescription{owner_->NewGuid(), std::move(name), {}, {}},
                            std::move(type));
    return resources_.back();
}

inline TObject& TObject::Value(std::string name) {
    values_.push_back(TDescription{owner_->NewGuid(), std::move(name), {}, {}});
    return *this;
}

inline TTablePart& TObject::TabularPart(std::string name) {
    tabularParts_.emplace_back(*owner_, TDescription{owner_->NewGuid(), std::move(name), {}, {}});
    return tabularParts_.back();
}

inline std::string TObject::Text(bool upperIds) const {
    using namespace builder_detail;
    if (!elementText_.empty()) return elementText_;
    if (owner_->Later()) return LaterText(upperIds);
    const TKindInfo& info = InfoOf(kind_);
    const std::string p = TConfigBuilder::DescriptionGroup(desc_);
    // The header carries the reference type's identifier as a token, as real headers do;
    // the model reads nothing from it.
    const std::string header = "{0,{0," + p + "}," + refType_ + "}";
    std::string out = "{1,";
    switch (info.Shape) {
    case TShape::AtTop:
        out += "{0," + p + "}";
        break;
    case TShape::Plain:
    case TShape::Owner:
    case TShape::Register:
        out += header;
        break;
    case TShape::Constant:
        out += "{0,{0," + p + "," + PatternGroup(type_) + "}}";
        break;
    case TShape::Members: {
        out += header + ",{" + CollectionId(info.AttributesId, upperIds) + "," +
               std::to_string(values_.size());
        // A member's name is token 2 of member[0][0].
        for (const TDescription& value : values_)
            out += ",{{0," + TConfigBuilder::DescriptionGroup(value) + "},0}";
        out += "}";
        break;
    }
    case TShape::CharPlan: {
        // {n, n skipped tokens, n type identifiers, {0,P}, {"Pattern",...}}
        out += "{" + std::to_string(typeIds_.size());
        for (std::size_t i = 0; i < typeIds_.size(); ++i)
            out += ",00000000-0000-0000-0000-000000000000";
        for (const std::string& id : typeIds_)
            out += "," + id;
        out += ",{0," + p + "}";
        if (hasPattern_) out += "," + PatternGroup(pattern_);
        out += "}";
        break;
    }
    }
    const bool owner = info.Shape == TShape::Owner || info.Shape == TShape::CharPlan;
    if (owner && writeAttributes_)
        out += "," + Collection(CollectionId(info.AttributesId, upperIds), attributes_);
    if (owner && writeTabularParts_) {
        out += ",{" + CollectionId(info.TabularPartsId, upperIds) + "," +
               std::to_string(tabularParts_.size());
        for (const TTablePart& t : tabularParts_)
            out += ",{{0,{0,{0," + TConfigBuilder::DescriptionGroup(t.Description()) + "}}}," +
                   Collection(CollectionId(info.AttributesId, upperIds), t.Attributes()) + "}";
        out += "}";
    }
    if (info.Shape == TShape::Register) {
        out += "," + Collection(CollectionId(info.DimensionsId, upperIds), dimensions_);
        out += "," + Collection(CollectionId(info.ResourcesId, upperIds), resources_);
        if (writeAttributes_)
            out += "," + Collection(CollectionId(info.AttributesId, upperIds), attributes_);
    }
    for (const std::string& g : extraGroups_)
        out += "," + g;
    return out + "}";
}

// {1,<header>,<n>,<n collections>}: the header opens with a layout number and carries the
// description group one level down; enumeration values and journal columns keep 8.0's form.
inline std::string TObject::LaterText(bool upperIds) const {
    using namespace builder_detail;
    const TKindInfo& info = InfoOf(kind_);
    const std::string p = TConfigBuilder::LaterDescriptionGroup(desc_);
    auto layout = [&]() -> const char* {
        switch (kind_) {
        case TKind::Catalog:
            return "56";
        case TKind::Document:
            return "40";
        case TKind::Enum:
            return "20";
        case TKind::InfoReg:
            return "33";
        case TKind::AccumReg:
            return "25";
        default:
            return "1";
        }
    };
    std::string header;
    std::vector<std::string> collections;
    switch (info.Shape) {
    case TShape::AtTop:
        header = "{0," + p + "}";
        break;
    case TShape::Constant:
        header = "{16,{27,{2," + p + "," + PatternGroup(type_) + "},0}}";
        break;
    case TShape::CharPlan:
        header = "{34," + refType_ + ",{0," + p + "},1,{0,0},0," +
                 "00000000-0000-0000-0000-000000000000" +
                 (hasPattern_ ? "," + PatternGroup(pattern_) : std::string()) + "}";
        break;
    default:
        header = std::string("{") + layout() + "," + refType_ + ",{0," + p + "}}";
        break;
    }
    if (info.Shape == TShape::Members) {
        std::string values =
            "{" + CollectionId(info.AttributesId, upperIds) + "," + std::to_string(values_.size());
        for (const TDescription& value : values_)
            values += ",{{0," + TConfigBuilder::DescriptionGroup(value) + "},0}";
        collections.push_back(values + "}");
    }
    const bool owner = info.Shape == TShape::Owner || info.Shape == TShape::CharPlan;
    if (owner && writeAttributes_)
        collections.push_back(
            Collection(CollectionId(info.AttributesId, upperIds), attributes_, true));
    if (owner && writeTabularParts_) {
        std::string parts = "{" + CollectionId(info.TabularPartsId, upperIds) + "," +
                            std::to_string(tabularParts_.size());
        for (const TTablePart& t : tabularParts_)
            parts +=
                ",{{1,{11,{0," + TConfigBuilder::LaterDescriptionGroup(t.Description()) + "}}}," +
                Collection(CollectionId(info.AttributesId, upperIds), t.Attributes(), true) + "}";
        collections.push_back(parts + "}");
    }
    if (info.Shape == TShape::Register) {
        collections.push_back(
            Collection(CollectionId(info.DimensionsId, upperIds), dimensions_, true));
        collections.push_back(
            Collection(CollectionId(info.ResourcesId, upperIds), resources_, true));
        if (writeAttributes_)
            collections.push_back(
                Collection(CollectionId(info.AttributesId, upperIds), attributes_, true));
    }
    collections.insert(collections.end(), extraGroups_.begin(), extraGroups_.end());
    std::string out = "{1," + header + "," + std::to_string(collections.size());
    for (const std::string& c : collections)
        out += ",\r\n" + c;
    return out + "}";
}

inline std::string TConfigBuilder::Sections(TPlace place) const {
    using namespace builder_detail;
    std::string out;
    for (const TKind kind : kAllKinds) {
        const TKindInfo& info = InfoOf(kind);
        if (info.Place != place) continue;
        std::string ids;
        std::size_t count = 0;
        for (const TObject& o : objects_) {
            if (o.Kind() != kind) continue;
            ids += "," + o.Id();
            ++count;
        }
        const std::string id = upperIds_ ? Upper(info.SectionId) : std::string(info.SectionId);
        out += ",\r\n{" + id + "," + std::to_string(count) + ids + "}";
    }
    for (const auto& [where, group] : rawSections_)
        if (where == place) out += ",\r\n" + group;
    return out;
}

inline std::string TConfigBuilder::DescriptionText() const {
    using builder_detail::Quote;
    auto info = [](const std::string& text) {
        return text.empty() ? std::string("{0}") : "{1,\"ru\"," + Quote(text) + "}";
    };
    auto id = [&](const char* text) {
        return upperIds_ ? builder_detail::Upper(text) : std::string(text);
    };
    const TDescription self{guid_, name_, synonym_, comment_};
    std::string out = "{2,\r\n{" + guid_ + "},7,\r\n";
    if (Later()) {
        // The header keeps its three information groups, with four identifiers more in front
        // of vendor and version (tokens 14 and 15); the common sections follow their count.
        const std::string common = Sections(TPlace::Common);
        std::size_t commonCount = 0;
        for (std::size_t at = common.find(",\r\n{"); at != std::string::npos;
             at = common.find(",\r\n{", at + 1))
            ++commonCount;
        out += "{" + id("9cd510cd-abfc-11d4-9434-004095e12fc7") + ",\r\n{1,\r\n{67,{0," +
               LaterDescriptionGroup(self) + "},\"\",1," + info(detailed_) + "," + info(brief_) +
               ",{0},{0},{0},00000000-0000-0000-0000-000000000000," +
               "00000000-0000-0000-0000-000000000000,00000000-0000-0000-0000-000000000000," +
               "00000000-0000-0000-0000-000000000000,0," + Quote(vendor_) + "," + Quote(version_) +
               ",\"\",1}," + std::to_string(commonCount) + common + "\r\n}\r\n},\r\n";
        out += "{" + id("9fcd25a0-4822-11d4-9414-008048da11f9") + ",\r\n{6,\r\n{1,\r\n{{0,0," +
               guid_ + "},00000000-0000-0000-0000-000000000000},15" + Sections(TPlace::Objects) +
               "\r\n}\r\n}\r\n}";
    } else {
        // The configuration node; its header H = C[0][0] holds the description, the detailed and
        // brief information as its first three children and vendor and version as tokens 11, 12.
        out += "{" + id("9cd510cd-abfc-11d4-9434-004095e12fc7") + ",\r\n{1,\r\n{67,{0," +
               DescriptionGroup(self) + "}," + info(detailed_) + "," + info(brief_) +
               ",0,0,0,0,0,0,0," + Quote(vendor_) + "," + Quote(version_) + "}" +
               Sections(TPlace::Common) + "\r\n}\r\n},\r\n";
        // The object sections: parent(C)[2][0][0].
        out += "{" + id("9fcd25a0-4822-11d4-9414-008048da11f9") + ",\r\n{6,\r\n{1,\r\n{{1,0," +
               guid_ + "},0},15" + Sections(TPlace::Objects) + "\r\n}\r\n}\r\n}";
    }
    if (accountingPart_)
        out += ",\r\n{" + id("e3687481-0a87-462c-a166-9f34594f9bba") + ",\r\n{1,\r\n{0,{1,0," +
               guid_ + "}},2" + Sections(TPlace::Accounting) + "\r\n}\r\n}";
    if (calculationPart_)
        out += ",\r\n{" + id("9de14907-ec23-4a07-96f0-85521cb6b53b") + ",\r\n{1,\r\n{{1,0," +
               guid_ + "}},2" + Sections(TPlace::Calculation) + "\r\n}\r\n}";
    return out + "\r\n}";
}

inline std::vector<std::pair<std::string, std::string>> TConfigBuilder::ObjectElements() const {
    std::vector<std::pair<std::string, std::string>> elements;
    elements.reserve(objects_.size() + extraElements_.size());
    for (const TObject& o : objects_)
        if (o.HasElement()) elements.emplace_back(o.Id(), o.Text(upperIds_));
    elements.insert(elements.end(), extraElements_.begin(), extraElements_.end());
    return elements;
}

inline TBytes TConfigBuilder::Container() const {
    const std::string bom = "\xEF\xBB\xBF";
    TContainerWriter writer;
    writer.Add("root", bom + "{1," + guid_ + ",0}");
    writer.Add(guid_, bom + DescriptionText());
    for (const auto& [name, text] : ObjectElements())
        writer.Add(name, bom + text);
    return writer.Save();
}

inline std::vector<std::pair<std::string, std::string>> TConfigBuilder::LaterElementTexts() const {
    const std::string bom = "\xEF\xBB\xBF";
    const char* version = format_ == TConfigVersion::V81   ? "{\r\n{106,0}\r\n}"
                          : format_ == TConfigVersion::V82 ? "{\r\n{216,0}\r\n}"
                                                           : "{\r\n{216,0,\r\n{80316,0}\r\n}\r\n}";
    std::vector<std::pair<std::string, std::string>> elements;
    elements.emplace_back("version", bom + version);
    elements.emplace_back("root", bom + "{2," + guid_ + ",\r\n}");
    elements.emplace_back(guid_, bom + DescriptionText());
    for (auto& [name, text] : ObjectElements())
        elements.emplace_back(std::move(name), bom + text);
    return elements;
}

inline TBytes LaterConfigFile(const std::vector<std::pair<std::string, std::string>>& elements,
                              bool wide) {
    TContainerWriter writer;
    for (const auto& [name, text] : elements)
        writer.Add(name, text, true);
    if (!wide) return writer.Save();
    TContainerWriter placeholder;
    placeholder.Add("version", "{}");
    return writer.SaveBehind(placeholder);
}

inline TBytes TConfigBuilder::ConfigFile(bool wide) const {
    if (Later()) return LaterConfigFile(LaterElementTexts(), wide);
    TContainerWriter writer;
    writer.Add("metadata", Container(), true);
    return writer.Save();
}

} // namespace mirovar::builder
