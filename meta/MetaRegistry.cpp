/*
 * Sorts the collections in a register's element into dimensions, resources and attributes, then
 * reads its header numbers for the table layout. A register is not told its own kind: collections
 * are matched against the identifiers of every kind, and the place of the description in the
 * header tells the layout. The kind given to the list only steers ReadSection.
 */
#include "MetaRegistry.h"

namespace mirovar {

namespace {

constexpr const TRegisterKind* kRegisterKinds[] = {&kAccumRegisters, &kInfoRegisters,
                                                   &kAccntRegisters, &kCalcRegisters};

enum class TCollection { None, Dimensions, Resources, Attributes };

// None stands for children that are no member collection, such as forms or commands; the
// constructor passes over them.
TCollection CollectionOf(std::string_view text) {
    for (const TRegisterKind* kind : kRegisterKinds) {
        if (StartsWithId(text, kind->DimensionsId)) return TCollection::Dimensions;
        if (StartsWithId(text, kind->ResourcesId)) return TCollection::Resources;
        if (StartsWithId(text, kind->AttributesId)) return TCollection::Attributes;
    }
    return TCollection::None;
}

} // namespace

TMetaReg::TMetaReg(const TMetaStringTree& element) : TBaseMetaObject(element.Root().Item(0)) {
    const TMetaNode& top = element.Root().Item(0);
    for (std::size_t i = 0; i < top.Count(); ++i) {
        const TMetaNode& collection = top.Item(i);
        switch (CollectionOf(collection.Text())) {
        case TCollection::Dimensions:
            dimensions_ = TMetaDimList(collection);
            break;
        case TCollection::Resources:
            resources_ = TMetaResList(collection);
            break;
        case TCollection::Attributes:
            attributes_ = TMetaObjList(collection);
            break;
        case TCollection::None:
            break;
        }
    }
    // 8.2 and 8.3: an information register's description stands at 15, with its periodicity
    // at 18 (0: none) and its write mode at 19 (1: by recorders); an accumulation register's
    // at 13, with its kind at 15 (1: turnovers).
    if (const THeaderNumbers info(top, 15); info.Known()) {
        layoutKnown_ = true;
        periodic_ = info.At(18, 0) != 0;
        byRecorder_ = info.At(19, 0) == 1;
    } else if (const THeaderNumbers accum(top, 13); accum.Known()) {
        // Reached only when the description is not at 15, so the two layouts never mix their
        // flags.
        layoutKnown_ = true;
        turnovers_ = accum.At(15, 0) == 1;
    }
}

// The list keeps a pointer to `kind`, which must therefore outlive it, as the header's constants
// do.
TMetaRegList::TMetaRegList(const TMetaNode& node, TSearchIn where, const TRegisterKind& kind,
                           TMetaSource& source)
    : kind_(&kind) {
    ReadSection(*this, SectionSearchNode(node, where), kind.SectionId, kind.Kind, source);
}

} // namespace mirovar
