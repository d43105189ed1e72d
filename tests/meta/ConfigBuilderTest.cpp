#include "tests/TestSupport.h"
#include "tests/meta/BuiltModel.h"

#include "container/DataItems.h"
#include "container/Paragraphs.h"

namespace mirovar::test {
namespace {

// The configuration file carries the nested container deflated in "metadata", as 8.0 writes it.
TEST(ConfigBuilder, PacksTheNestedContainerIntoAConfigurationFile) {
    TConfigBuilder b;
    b.Catalog("Товары").Attribute("Код", TType::String(9));
    const TBytes file = b.ConfigFile();
    const TFileParagraphList outer(file);
    const TDataItem* metadata = outer.FindItem("metadata");
    ASSERT_NE(metadata, nullptr);
    const TBytes nested = InflateItemData(file, *metadata);
    EXPECT_EQ(nested, b.Container());

    const TFileParagraphList inner(nested);
    EXPECT_EQ(inner.Names().Count(), 3u); // root, the description, the catalog
    const std::string text = ReadItemText(nested, *inner.FindItem(b.Objects()[0].Id()));
    EXPECT_EQ(text.rfind("{1,", 0), 0u);
    EXPECT_NE(text.find(W("\"Товары\"")), std::string::npos);
}

} // namespace
} // namespace mirovar::test
