#pragma once
// The model of a built configuration, read the way the windows read it: "root" names the
// description element, which is decoded, parsed and handed to TMetaConfig together with the
// container's table of contents and bytes.

#include "tests/TestSupport.h"
#include "tools/configbuilder/ConfigBuilder.h"

#include "base/Encoding.h"
#include "container/DataItems.h"
#include "container/Paragraphs.h"
#include "meta/MetaConfig.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace mirovar::test {

using namespace mirovar::builder;

class TBuiltModel {
public:
    explicit TBuiltModel(const TConfigBuilder& builder, TProgressEvent onProgress = {},
                         TKeptKinds kept = TKeptKinds::All())
        : bytes_(builder.Container()), paragraphs_(bytes_) {
        tree_.ParseText(DecodeMetadataText(CopyItemData(bytes_, Find(RootDescriptionName()))));
        config_ = std::make_unique<TMetaConfig>(&tree_, std::move(onProgress), paragraphs_, bytes_,
                                                TConfigVersion::V80, kept);
    }

    const TMetaConfig& Config() const { return *config_; }
    const TMetaConfig* operator->() const { return config_.get(); }
    const TMetaStringTree& Tree() const { return tree_; }
    const TFileParagraphList& Paragraphs() const { return paragraphs_; }
    ByteSpan Bytes() const { return bytes_; }

private:
    const TDataItem& Find(const std::string& name) const {
        const TDataItem* item = paragraphs_.FindItem(name);
        if (!item) throw std::logic_error("the built container lacks " + name);
        return *item;
    }
    std::string RootDescriptionName() const {
        return RootStreamGuid(CopyItemData(bytes_, Find("root")));
    }

    TBytes bytes_;
    TFileParagraphList paragraphs_;
    TMetaStringTree tree_;
    std::unique_ptr<TMetaConfig> config_;
};

// The message (UTF-8, as raised, without the element it names) of the error that building the
// model of `builder` raises; "" when the model builds.
inline std::string BuildError(const TConfigBuilder& builder) {
    return MessageOf([&] { TBuiltModel model(builder); });
}

// A brace text written in UTF-8, parsed as the model receives it (Windows-1251).
inline std::unique_ptr<TMetaStringTree> ParseUtf8(std::string_view text) {
    auto tree = std::make_unique<TMetaStringTree>();
    tree->ParseText(Utf8ToWin1251(text));
    return tree;
}

// Windows-1251 text of the model as UTF-8, for comparing with the source's literals.
inline std::string U(std::string_view text1251) {
    return Win1251ToUtf8(text1251);
}

} // namespace mirovar::test
