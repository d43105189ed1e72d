#pragma once
// The two values an infobase stores for a configuration built in code: the `metadata` row
// of `config` (the nested container, deflated) and the matching `DBnames` row of `params`.

#include "container/Inflate.h"
#include "container/MemoryStream.h"
#include "tools/configbuilder/ConfigBuilder.h"
#include "tools/configbuilder/DBNamesWriter.h"
#include "tools/demo/TradeCompany.h"

#include <string>

namespace mirovar::test {

struct TStoredValues {
    TBytes Config;
    TBytes DBNames;
};

inline TStoredValues StoredValuesOf(const builder::TConfigBuilder& b) {
    const TBytes nested = b.Container();
    builder::TDBNamesWriter names;
    names.AddConfiguration(b);
    const std::string text = names.Text();
    return {DeflateRaw(nested.data(), nested.size()), TBytes(text.begin(), text.end())};
}

inline const TStoredValues& DemoStoredValues() {
    static const TStoredValues values = [] {
        builder::TConfigBuilder b;
        demo::DescribeTradeCompany(b);
        return StoredValuesOf(b);
    }();
    return values;
}

} // namespace mirovar::test
