// The translation of SQL text over arbitrary text, with the mapping of the demo infobase,
// in both dialects and both encodings. Text without "_" has no database name: it must come
// back byte for byte. The encodings the command line reads SQL text in come back as they
// were: what a text decodes to, encoded again, decodes to the same.

#include "sqlbase/SQLBaseRun.h"
#include "tools/fixtures/StoredValues.h"

#include "base/Errors.h"
#include "cli/TextInput.h"
#include "mapping/QueryTranslate.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace mirovar;

namespace {

const TDBMapping& DemoMapping() {
    static TSQLBaseRun run({});
    static const bool built = [] {
        const test::TStoredValues& demo = test::DemoStoredValues();
        run.ProcessStoredValues(demo.Config, demo.DBNames);
        return true;
    }();
    (void)built;
    return *run.Mapping();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TDBMapping& mapping = DemoMapping();
    const std::string_view sql(reinterpret_cast<const char*>(data), size);
    const bool names = sql.find('_') != std::string_view::npos;
    for (const TServerKind dialect : {TServerKind::MSSQL, TServerKind::PostgreSQL})
        for (const bool utf8 : {false, true}) {
            const std::string translated = TranslateQuery(sql, mapping, dialect, utf8);
            if (!names && translated != sql) __builtin_trap();
        }
    try {
        const cli::TDecodedText text = cli::DecodeText(sql, "fuzz");
        if (text.Encoding != cli::TTextEncoding::Win1251 &&
            cli::DecodeText(cli::EncodeText(text.Text, text.Encoding), "fuzz").Text != text.Text)
            __builtin_trap();
    } catch (const EMirovarError&) {
        // UTF-16 of an odd number of bytes.
    }
    return 0;
}
