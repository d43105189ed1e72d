#include "MetaRegistry.h"

namespace mirovar {

namespace {

constexpr const TRegisterKind* kRegisterKinds[] = {&kAccumRegisters, &kInfoRegisters,
                                                   &kAccntRegisters, &kCalcRegisters};

enum class TCollection { None, Dimensions, Resources, Attributes };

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
}

TMetaRegList::TMetaRegList(const TMetaNode& node, TSearchIn where, const TRegisterKind& kind,
                           TMetaSource& source)
    : kind_(&kind) {
    ReadSection(*this, SectionSearchNode(node, where), kind.SectionId, kind.Kind, source);
}

} // namespace mirovar
