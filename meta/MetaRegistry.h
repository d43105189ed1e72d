#pragma once
// Registers of all four kinds (accumulation, information, accounting, calculation), each with
// its dimensions, resources and attributes. One list class serves every kind; the root hands
// it the kind.

#include "MetaBaseObj.h"

#include <string_view>

namespace mirovar {

// One register kind: the word its database names are formed from, the identifier of its
// section group, and the identifiers of the collections inside a register's element.
struct TRegisterKind {
    TMetaKind Kind;
    std::string_view KindWord;
    std::string_view SectionId;
    std::string_view DimensionsId;
    std::string_view ResourcesId;
    std::string_view AttributesId;
};

inline constexpr TRegisterKind kAccumRegisters{
    TMetaKind::AccumReg,
    "AccumReg",
    "B64D9A40-1642-11D6-A3C7-0050BAE0A776",
    "B64D9A43-1642-11D6-A3C7-0050BAE0A776",
    "B64D9A41-1642-11D6-A3C7-0050BAE0A776",
    "B64D9A42-1642-11D6-A3C7-0050BAE0A776",
};

// The attribute collection of an information register stands in its element beside the
// dimensions (13134203-...) and resources (13134202-...), and beside the forms (13134204-...),
// templates (3DAEA016-...) and commands (B44BA719-...) that every register kind carries.
inline constexpr TRegisterKind kInfoRegisters{
    TMetaKind::InfoReg,
    "InfoReg",
    "13134201-F60B-11D5-A3C7-0050BAE0A776",
    "13134203-F60B-11D5-A3C7-0050BAE0A776",
    "13134202-F60B-11D5-A3C7-0050BAE0A776",
    "A2207540-1400-11D6-A3C7-0050BAE0A776",
};

inline constexpr TRegisterKind kAccntRegisters{
    TMetaKind::AccntReg,
    "AccntReg",
    "2DEED9B8-0056-4FFE-A473-C20A6C32A0BC",
    "35B63B9D-0ADF-4625-A047-10AE874C19A3",
    "63405499-7491-4CE3-AC72-43433CBE4112",
    "9D28EE33-9C7E-4A1B-8F13-50AA9B36607B",
};

inline constexpr TRegisterKind kCalcRegisters{
    TMetaKind::CalcReg,
    "CalcReg",
    "F2DE87A8-64E5-45EB-A22D-B3AEDAB050E7",
    "B12FC850-8210-43C8-AE05-89567E698FBB",
    "702B33AD-843E-41AA-8064-112CD38CC92C",
    "1B304502-2216-440B-960F-60DECD04BB5D",
};

class TMetaRegDim : public TTypedMetaObject {
public:
    using TTypedMetaObject::TTypedMetaObject;
};

class TMetaRegResource : public TTypedMetaObject {
public:
    using TTypedMetaObject::TTypedMetaObject;
};

class TMetaDimList : public TCollectionList<TMetaRegDim> {
public:
    using TCollectionList::TCollectionList;
};

class TMetaResList : public TCollectionList<TMetaRegResource> {
public:
    using TCollectionList::TCollectionList;
};

class TMetaReg : public TBaseMetaObject {
public:
    // From the register's element: the description among the children of Root[0][0], the
    // collections among the children of Root[0]. The collections of every register kind are
    // recognised, whatever the register's own kind; a later one of the same sort wins.
    explicit TMetaReg(const TMetaStringTree& element);

    const TMetaDimList& Dimensions() const { return dimensions_; }
    const TMetaObjList& Attributes() const { return attributes_; }
    const TMetaResList& Resources() const { return resources_; }

    // What the standard columns of its table depend on, from 8.1 on: for an information
    // register whether it is periodic and written by recorders, for an accumulation register
    // whether it keeps turnovers only (no kind of movement). LayoutKnown is false before 8.1
    // and for the other kinds.
    bool LayoutKnown() const { return layoutKnown_; }
    bool Periodic() const { return periodic_; }
    bool ByRecorder() const { return byRecorder_; }
    bool Turnovers() const { return turnovers_; }

private:
    TMetaDimList dimensions_;
    TMetaObjList attributes_;
    TMetaResList resources_;
    bool layoutKnown_ = false;
    bool periodic_ = false;
    bool byRecorder_ = false;
    bool turnovers_ = false;
};

class TMetaRegList : public TOwningList<TMetaReg> {
public:
    // `node` is the configuration description node for accumulation and information registers
    // (searched in parent(node)[2][0][0]), the node of the optional accounting or calculation
    // part for the other two (searched in node[0]).
    TMetaRegList(const TMetaNode& node, TSearchIn where, const TRegisterKind& kind,
                 TMetaSource& source);

    const TRegisterKind& Kind() const { return *kind_; }

private:
    const TRegisterKind* kind_;
};

} // namespace mirovar
