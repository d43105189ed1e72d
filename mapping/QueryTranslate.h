#pragma once
// The translation of SQL text: every table or column name that the mapping of an infobase
// knows becomes the 1C name it stands for, in the dialect's identifier quotes; the rest of
// the text stays byte for byte, string literals and comments included.

#include "dbnames/DBMapping.h"
#include "mapping/SqlDialect.h"

#include <string>
#include <string_view>

namespace mirovar {

// Tables become the full 1C name of their object ("Справочник.Товары.ТабличнаяЧасть.Цены");
// a column becomes the name of the object its table belongs to, a dot and the column's
// alias ("Товары.Артикул", "Товары.Значение_Тип"). _Fld columns are known wherever they
// stand; the standard columns (_IDRRef, _Code, _Period...) where their table is clear: by a
// qualifier that is a known table or an alias given to one in the text, or by the text
// naming a single known table. Unknown names stay as they are. With `utf8` the text is UTF-8
// and so are the names put in (bytes from 0x80 up are letters of a name in both encodings,
// so nothing else changes); otherwise both are Windows-1251. The names put in are quoted as
// `dialect` quotes identifiers: [Справочник.Товары] or "Справочник.Товары".
std::string TranslateQuery(std::string_view sql, const TDBMapping& mapping, TServerKind dialect,
                           bool utf8 = false);

} // namespace mirovar
