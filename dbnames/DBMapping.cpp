/*
 * Joins the metadata of a configuration with the links list of its infobase, giving rows of
 * objects and tables that carry both 1C names and database names, and answers lookups over those
 * rows. TMappingBuilder fills a mapping in one pass: reference targets first, then each object
 * followed by its table and fields. The standard columns of a table come from a fixed list,
 * adjusted by what LayoutOf reads from the object's properties. Rows refer to each other by index,
 * because both vectors grow while they are filled. The Find and alias methods share indexes that
 * are built on first use and dropped when AddExtension appends rows.
 */
#include "dbnames/DBMapping.h"

#include "base/Encoding.h"
#include "dbnames/DBKindWords.h"

#include <algorithm>
#include <array>
#include <optional>

namespace mirovar {

namespace {

// Literals here are UTF-8 while the rows hold Windows-1251, so Russian text added to this file has
// to pass through this function, or one row would mix two encodings.
std::string W(std::string_view utf8) {
    return Utf8ToWin1251(utf8);
}

// The form of the index keys. BuildIndexes stores keys folded and the lookups fold what they
// search for; a key stored any other way would not be found.
std::string Folded(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = AsciiUpper(c);
    return out;
}

// The length test comes first, so a text shorter than the prefix is refused without a comparison.
// The rest of the text is not looked at: "_fld12RRef" starts with "_Fld".
bool StartsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameAsciiNoCase(text.substr(0, prefix.size()), prefix);
}

// One bit for each table kind, so a set of kinds fits one number: a kind with the value 3 gives 8.
// The cast keeps 16 bits, so a kind with a value above 15 would lose its bit and match no column.
constexpr std::uint16_t Bit(TTableKind kind) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(kind));
}
constexpr std::uint16_t kRouted = Bit(TTableKind::BusinessProcess) | Bit(TTableKind::BusinessTask);
constexpr std::uint16_t kObjects = Bit(TTableKind::Catalog) | Bit(TTableKind::Document) |
                                   Bit(TTableKind::CharPlan) | Bit(TTableKind::ExchangePlan) |
                                   kRouted;
constexpr std::uint16_t kDated = Bit(TTableKind::Document) | kRouted;
constexpr std::uint16_t kCatalogs = Bit(TTableKind::Catalog) | Bit(TTableKind::CharPlan);
constexpr std::uint16_t kCoded = kCatalogs | Bit(TTableKind::ExchangePlan);
// Registers whose rows come from a recorder in the standard layout. Information registers are left
// out because theirs depends on ByRecorder, which LayoutOf reads.
constexpr std::uint16_t kRecorded =
    Bit(TTableKind::AccumReg) | Bit(TTableKind::AccntReg) | Bit(TTableKind::CalcReg);
constexpr std::uint16_t kRegisters = kRecorded | Bit(TTableKind::InfoReg);

// The standard columns of the database layout: where each is known, and where every table
// has it (the standard layout; the others depend on properties such as hierarchy, owners or
// periodicity, which the model reads from 8.1 on).
struct TStandardColumn {
    // Kinds where the column may occur. It lets a layout change add the column to a table and lets
    // ColumnAlias translate the name even when the table's own list lacks it.
    std::uint16_t Known;
    // Kinds where a table gets the column without being asked, unless its layout change drops it.
    // In each row these kinds are also in Known.
    std::uint16_t Layout;
    // LayoutOf refers to a column by this text, and TLayoutChange::Has compares exactly, so both
    // spellings have to agree letter for letter, case included.
    const char* Name;
    const char* Alias; // UTF-8
};

// The order of the rows is the order of the columns in a mapped table, and StandardAliases runs
// parallel to it by position. "_Description" and "_Period" each stand twice, for kinds that do not
// overlap, so one table never gets the same column from both rows.
constexpr TStandardColumn kStandardColumns[] = {
    {kObjects | Bit(TTableKind::Enum), kObjects | Bit(TTableKind::Enum), "_IDRRef", "Ссылка"},
    {kObjects, kObjects, "_Version", "ВерсияДанных"},
    {kObjects, kObjects, "_Marked", "ПометкаУдаления"},
    {kCoded, 0, "_IsMetadata", "Предопределенный"},
    {kCoded, 0, "_PredefinedID", "Предопределенный"},
    {kCatalogs, 0, "_ParentIDRRef", "Родитель"},
    {kCatalogs, 0, "_Folder", "ЭтоГруппа"},
    {Bit(TTableKind::Catalog), 0, "_OwnerIDRRef", "Владелец"},
    {Bit(TTableKind::Catalog), 0, "_OwnerID_TYPE", "Владелец_Тип"},
    {Bit(TTableKind::Catalog), 0, "_OwnerID_RTRef", "Владелец_ТипСсылки"},
    {Bit(TTableKind::Catalog), 0, "_OwnerID_RRRef", "Владелец_Ссылка"},
    {kCoded, kCoded, "_Code", "Код"},
    {kCoded, kCoded, "_Description", "Наименование"},
    {Bit(TTableKind::ExchangePlan), Bit(TTableKind::ExchangePlan), "_SentNo", "НомерОтправленного"},
    {Bit(TTableKind::ExchangePlan), Bit(TTableKind::ExchangePlan), "_ReceivedNo", "НомерПринятого"},
    {Bit(TTableKind::CharPlan), Bit(TTableKind::CharPlan), "_Type", "ТипЗначения"},
    {kDated, kDated, "_Date_Time", "Дата"},
    {kDated, 0, "_NumberPrefix", "ПрефиксНомера"},
    {kDated, kDated, "_Number", "Номер"},
    {Bit(TTableKind::Document), Bit(TTableKind::Document), "_Posted", "Проведен"},
    {Bit(TTableKind::BusinessProcess), Bit(TTableKind::BusinessProcess), "_Started", "Стартован"},
    {Bit(TTableKind::BusinessProcess), Bit(TTableKind::BusinessProcess), "_Completed", "Завершен"},
    {Bit(TTableKind::BusinessProcess), 0, "_HeadTaskRRef", "ВедущаяЗадача"},
    {Bit(TTableKind::BusinessTask), Bit(TTableKind::BusinessTask), "_Description", "Наименование"},
    {Bit(TTableKind::BusinessTask), Bit(TTableKind::BusinessTask), "_Executed", "Выполнена"},
    {Bit(TTableKind::BusinessTask), 0, "_BusinessProcessRRef", "БизнесПроцесс"},
    {Bit(TTableKind::BusinessTask), 0, "_RoutePointRRef", "ТочкаМаршрута"},
    {Bit(TTableKind::Enum), Bit(TTableKind::Enum), "_EnumOrder", "Порядок"},
    {Bit(TTableKind::TabularPart), Bit(TTableKind::TabularPart), "_KeyField", "КлючСтроки"},
    {Bit(TTableKind::InfoReg) | Bit(TTableKind::AccumReg) | Bit(TTableKind::AccntReg) |
         Bit(TTableKind::AccumTotals),
     Bit(TTableKind::AccumReg) | Bit(TTableKind::AccntReg) | Bit(TTableKind::AccumTotals),
     "_Period", "Период"},
    {Bit(TTableKind::CalcReg), Bit(TTableKind::CalcReg), "_Period", "ПериодРегистрации"},
    {kRegisters, 0, "_RecorderTRef", "Регистратор_ТипСсылки"},
    {kRegisters, kRecorded, "_RecorderRRef", "Регистратор"},
    {kRegisters, kRecorded, "_LineNo", "НомерСтроки"},
    {kRegisters, kRecorded, "_Active", "Активность"},
    {Bit(TTableKind::AccumReg) | Bit(TTableKind::AccntReg), 0, "_RecordKind", "ВидДвижения"},
    {Bit(TTableKind::AccntReg), 0, "_AccountRRef", "Счет"},
    {Bit(TTableKind::AccntReg), 0, "_AccountDtRRef", "СчетДт"},
    {Bit(TTableKind::AccntReg), 0, "_AccountCtRRef", "СчетКт"},
    {Bit(TTableKind::CalcReg), Bit(TTableKind::CalcReg), "_CalcKindRRef", "ВидРасчета"},
    {Bit(TTableKind::CalcReg), 0, "_ActionPeriod", "ПериодДействия"},
    {Bit(TTableKind::CalcReg), 0, "_BegOfActionPeriod", "ПериодДействияНачало"},
    {Bit(TTableKind::CalcReg), 0, "_EndOfActionPeriod", "ПериодДействияКонец"},
    {Bit(TTableKind::CalcReg), 0, "_BegOfBasePeriod", "БазовыйПериодНачало"},
    {Bit(TTableKind::CalcReg), 0, "_EndOfBasePeriod", "БазовыйПериодКонец"},
    {Bit(TTableKind::CalcReg), 0, "_Reversal", "Сторно"},
};

// The suffixes of the columns of one value after "_Fld" and its number, with what they add
// to its name. A balanced dimension of an accounting register has "Dt" or "Ct" before them.
struct TValueSuffix {
    // Compared with the whole remainder of the name, so the order of the rows does not matter. The
    // empty suffix stands for a column that is just "_Fld" and its number.
    const char* Suffix;
    const char* Alias; // UTF-8
};

// The plain column and the "RRef" column add nothing to the name, since a field of a single type
// has one or the other: "_Fld12" and "_Fld12RRef" both give the bare name of the field.
constexpr TValueSuffix kValueSuffixes[] = {
    {"", ""},
    {"RRef", ""},
    {"_TYPE", "_Тип"},
    {"_N", "_Число"},
    {"_S", "_Строка"},
    {"_T", "_Дата"},
    {"_L", "_Булево"},
    {"_RTRef", "_ТипСсылки"},
    {"_RRRef", "_Ссылка"},
};

// The Russian words of the mapping (Windows-1251): kind captions, the parts of full 1C names,
// value types and column aliases.
struct TMappingTexts {
    // Indexed by the value of TMapKind.
    std::array<std::string, kMapKindCount> Captions;
    // Same positions as kStandardColumns, so index i in one belongs to index i in the other.
    // SuffixAliases follows kValueSuffixes in the same way.
    std::vector<std::string> StandardAliases;
    std::vector<std::string> SuffixAliases;
    std::string Constants = W("Константы");
    std::string Constant = W("Константа.");
    std::string Catalog = W("Справочник.");
    std::string Enum = W("Перечисление.");
    std::string Sequence = W("Последовательность.");
    std::string Document = W("Документ.");
    std::string InfoReg = W("РегистрСведений.");
    std::string AccumReg = W("РегистрНакопления.");
    std::string AccntReg = W("РегистрБухгалтерии.");
    std::string CalcReg = W("РегистрРасчета.");
    std::string CharPlan = W("ПланВидовХарактеристик.");
    std::string ExchangePlan = W("ПланОбмена.");
    std::string BusinessProcess = W("БизнесПроцесс.");
    std::string BusinessTask = W("Задача.");
    std::string Addressing = W(".РеквизитАдресации.");
    std::string Attribute = W(".Реквизит.");
    std::string TabularPart = W(".ТабличнаяЧасть.");
    std::string Dimension = W(".Измерение.");
    std::string Resource = W(".Ресурс.");
    std::string Reference = W("Ссылка");
    std::string KeyField = W("КлючСтроки");
    std::string LineNo = W("НомерСтроки");
    std::string Debit = W("Дт");
    std::string Credit = W("Кт");
    std::string String = W("Строка");
    std::string Number = W("Число");
    std::string Date = W("Дата");
    std::string Boolean = W("Булево");
    std::string Composite = W("Составной тип");
    // ValueColumns builds aliases from these suffixes, FieldAlias from kValueSuffixes. The two
    // sets have to stay equal, or a column would get a different alias depending on whether its
    // table lists it.
    std::string TypeSuffix = W("_Тип");
    std::string NumberSuffix = W("_Число");
    std::string StringSuffix = W("_Строка");
    std::string DateSuffix = W("_Дата");
    std::string BooleanSuffix = W("_Булево");
    std::string RefTypeSuffix = W("_ТипСсылки");
    std::string RefSuffix = W("_Ссылка");
    std::string Totals = W(".Остатки");
    std::string Turnovers = W(".Обороты");

    TMappingTexts() {
        // The order has to follow the values of TMapKind, because MapKindCaption uses the value as
        // the index. An entry left out would still compile: the ones after it would shift and the
        // last would be a null pointer passed to W.
        static constexpr const char* captions[kMapKindCount] = {
            "Задача",
            "Справочник",
            "Документ",
            "РегистрСведений",
            "Перечисление",
            "Константа",
            "Планы видов характеристик",
            "Последовательности",
            "Табл. часть справочника",
            "Табл. часть ПВХ",
            "Табл. часть документа",
            "Значение перечисления",
            "Реквизит справочника",
            "Реквизит документа",
            "Реквизит регистра",
            "Ресурс регистра",
            "Измерение регистра",
            "Реквизит ПВХ",
            "РегистрРасчета",
            "РегистрНакопления",
            "РегистрБухгалтерии",
            "План обмена",
            "Табл. часть плана обмена",
            "Реквизит плана обмена",
            "Бизнес-процесс",
            "Табл. часть бизнес-процесса",
            "Реквизит бизнес-процесса",
            "Задачи",
            "Табл. часть задачи",
            "Реквизит задачи",
        };
        for (std::size_t i = 0; i < kMapKindCount; ++i)
            Captions[i] = W(captions[i]);
        for (const TStandardColumn& column : kStandardColumns)
            StandardAliases.push_back(W(column.Alias));
        for (const TValueSuffix& suffix : kValueSuffixes)
            SuffixAliases.push_back(W(suffix.Alias));
    }
};

// The texts are converted once, on the first call, and live until the program ends, so callers may
// keep references to them, as TMappingBuilder does.
const TMappingTexts& MappingTexts() {
    static const TMappingTexts texts;
    return texts;
}

// The full 1C names of the objects a reference may point to, by the identifiers of the types
// they make and by their own (upper case).
using TRefTargets = std::unordered_map<std::string, std::string>;

// "Ссылка: Справочник.Валюты", or "Ссылка" when no object makes the type `id`.
std::string ReferenceText(std::string_view id, const TRefTargets& targets) {
    const TMappingTexts& t = MappingTexts();
    const auto target = targets.find(AsciiUpperCase(id));
    return target == targets.end() ? t.Reference : t.Reference + ": " + target->second;
}

// "Число(15,2)", "Ссылка: Справочник.Валюты", "Составной тип (Число, Строка, Ссылка)"; empty
// for no type. A reference whose type no object makes stays "Ссылка". A composite type names
// each object it may refer to in place of its "Ссылка": "Составной тип (Строка, Ссылка:
// Справочник.Валюты, Ссылка: Документ.Счет)".
std::string ValueTypeText(const TTypedMetaObject& f, const TRefTargets& targets) {
    const TMappingTexts& t = MappingTexts();
    switch (f.ValueKind()) {
    case vkString:
        // A length of zero gives the bare word without brackets.
        return f.Length() > 0 ? t.String + "(" + std::to_string(f.Length()) + ")" : t.String;
    case vkNumber:
        // Without a length the precision is left out too, since "(0,2)" would say nothing useful.
        return f.Length() > 0 ? t.Number + "(" + std::to_string(f.Length()) + "," +
                                    std::to_string(f.Precision()) + ")"
                              : t.Number;
    case vkDate:
        return t.Date;
    case vkReference:
        return ReferenceText(f.RefTypeGuid(), targets);
    case vkBoolean:
        return t.Boolean;
    case vkComposite: {
        std::string parts;
        // Adds a type name when its flag is set, with the comma placed only between names. The
        // calls below therefore fix the order of the text: number, string, date, references,
        // boolean.
        const auto part = [&](std::uint8_t flag, const std::string& name) {
            if (!(f.ValueFlags() & flag)) return;
            parts += (parts.empty() ? "" : ", ") + name;
        };
        part(vfNumber, t.Number);
        part(vfString, t.String);
        part(vfDate, t.Date);
        if (f.ValueFlags() & vfReference) {
            // The known targets, each once; "Ссылка" alone when none is known.
            std::vector<std::string> named;
            // A list of type identifiers separated by commas; an empty list skips the loop and
            // leads to the bare reference word.
            const std::string_view ids = f.CompositeRefTypes();
            for (std::size_t begin = 0; begin < ids.size();) {
                // The minimum turns "no comma found" into the end of the list, so the last
                // identifier needs no comma after it. For "A,B" the ends are 1 and 3, and begin
                // goes 0, 2, 4, which stops the loop.
                const std::size_t end = std::min(ids.find(',', begin), ids.size());
                std::string text = ReferenceText(ids.substr(begin, end - begin), targets);
                // Identifiers that no object makes give the bare word and are skipped here, so
                // they do not show beside known targets. Several identifiers can lead to one
                // object, hence duplicates are recognised by the text and not by the identifier.
                if (text != t.Reference &&
                    std::find(named.begin(), named.end(), text) == named.end())
                    named.push_back(std::move(text));
                begin = end + 1;
            }
            if (named.empty()) named.push_back(t.Reference);
            for (const std::string& text : named)
                parts += (parts.empty() ? "" : ", ") + text;
        }
        part(vfBoolean, t.Boolean);
        // No flags at all leave only the caption. ValueColumns treats the same value as a
        // reference to any object.
        return parts.empty() ? t.Composite : t.Composite + " (" + parts + ")";
    }
    default:
        return {};
    }
}

// `head` and `tail` after it: std::string has no + for a view.
std::string Joined(std::string head, std::string_view tail) {
    head.append(tail);
    return head;
}

// The columns that hold the value of `f` when its database name is `d`.
std::vector<TMappedColumn> ValueColumns(const std::string& d, const TTypedMetaObject& f) {
    const TMappingTexts& t = MappingTexts();
    const std::string name(f.Name());
    if (f.ValueKind() == vkReference) return {{d + "RRef", name}};
    // A value of one simple type sits in a single column named by the field alone. A value of no
    // known kind takes this way too.
    if (f.ValueKind() != vkComposite) return {{d, name}};
    // A composite value has a type column and then one column, or two for a reference, for each
    // type it may hold. "_Fld12" with number and reference flags gives _Fld12_TYPE, _Fld12_N,
    // _Fld12_RTRef and _Fld12_RRRef.
    std::vector<TMappedColumn> columns{{d + "_TYPE", name + t.TypeSuffix}};
    const std::uint8_t flags = f.ValueFlags();
    if (flags & vfNumber) columns.push_back({d + "_N", name + t.NumberSuffix});
    if (flags & vfString) columns.push_back({d + "_S", name + t.StringSuffix});
    if (flags & vfDate) columns.push_back({d + "_T", name + t.DateSuffix});
    if (flags & vfBoolean) columns.push_back({d + "_L", name + t.BooleanSuffix});
    // A reference to any object is a composite type without flags: a reference all the same.
    if ((flags & vfReference) || flags == 0) {
        columns.push_back({d + "_RTRef", name + t.RefTypeSuffix});
        columns.push_back({d + "_RRRef", name + t.RefSuffix});
    }
    return columns;
}

// The standard columns of one table beyond, or short of, those every table of its kind has:
// what the object's properties tell from 8.1 on. Nothing where they are unknown.
struct TLayoutChange {
    // Takes effect only for names that kStandardColumns knows for the table's kind. The column's
    // place comes from that list, not from the order here. The views point at string literals, so
    // nothing has to be kept alive.
    std::vector<std::string_view> Add;
    // Wins over both the standard layout and Add.
    std::vector<std::string_view> Drop;

    static bool Has(const std::vector<std::string_view>& names, std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

// A code or description of length zero has no column in the table, although the standard layout of
// the kind lists one.
void DropEmpty(TLayoutChange& change, std::int32_t code, std::int32_t description) {
    if (code == 0) change.Drop.push_back("_Code");
    if (description == 0) change.Drop.push_back("_Description");
}

// An unknown layout gives an empty change, which means the standard layout. A known one with
// PredefinedById, a hierarchy without folders and a description of length 0 gives _IDRRef,
// _Version, _Marked, _PredefinedID, _ParentIDRRef and _Code. Owner columns are not added here;
// ColumnAlias still translates them.
TLayoutChange LayoutOf(const TMetaReference& ref) {
    TLayoutChange change;
    if (!ref.LayoutKnown()) return change;
    // The table has one of the two columns, never both; they share one alias.
    change.Add.push_back(ref.PredefinedById() ? "_PredefinedID" : "_IsMetadata");
    if (ref.Hierarchical()) change.Add.push_back("_ParentIDRRef");
    if (ref.Folders()) change.Add.push_back("_Folder");
    DropEmpty(change, ref.CodeLength(), ref.DescriptionLength());
    return change;
}

// Only the two lengths are read. The columns for predefined items are not added to the table's
// list, but ColumnAlias knows them for this kind.
TLayoutChange LayoutOf(const TMetaExchangePlan& plan) {
    TLayoutChange change;
    if (plan.LayoutKnown()) DropEmpty(change, plan.CodeLength(), plan.DescriptionLength());
    return change;
}

// A periodic number adds "_NumberPrefix", which kStandardColumns places right before "_Number". A
// number length of zero drops "_Number" itself; the two conditions are tested apart from each
// other.
TLayoutChange LayoutOf(const TMetaDoc& doc) {
    TLayoutChange change;
    if (!doc.LayoutKnown()) return change;
    if (doc.NumberLength() == 0) change.Drop.push_back("_Number");
    if (doc.NumberPeriodic()) change.Add.push_back("_NumberPrefix");
    return change;
}

// AddOwner calls LayoutOf for whatever type it is given, so a plan needs an overload even though
// no property of it is read.
TLayoutChange LayoutOf(const TMetaCharPlan&) {
    return {};
}

// Their headers' numbers are not read: the standard layout of the kind.
TLayoutChange LayoutOf(const TMetaRoutedObject&) {
    return {};
}

// Accounting and calculation registers come through unchanged. For the other two the kind decides
// which properties matter, so it has to be the kind the table will be added with.
TLayoutChange LayoutOf(const TMetaReg& reg, TTableKind kind) {
    TLayoutChange change;
    if (!reg.LayoutKnown()) return change;
    if (kind == TTableKind::InfoReg) {
        // Period and recorder are separate properties: a periodic register without a recorder gets
        // "_Period" alone, and one with neither gets no standard columns.
        if (reg.Periodic()) change.Add.push_back("_Period");
        if (reg.ByRecorder())
            change.Add.insert(change.Add.end(), {"_RecorderRRef", "_LineNo", "_Active"});
    } else if (kind == TTableKind::AccumReg && !reg.Turnovers()) {
        // A register of balances tells receipts from expenses by this column; a turnovers register
        // has no such distinction.
        change.Add.push_back("_RecordKind");
    }
    return change;
}

} // namespace

// The kind has to be below kMapKindCount, as the index is not checked. The reference stays valid
// until the program ends.
const std::string& MapKindCaption(TMapKind kind) {
    return MappingTexts().Captions[static_cast<std::size_t>(kind)];
}

// Appends the rows of one configuration to a mapping. AddField writes into the last table added
// unless told otherwise, so the fields of an object have to be added before any other table is;
// the order of the calls in the Add methods rests on this. Apart from targets_ the builder keeps
// only references, so the mapping and the links have to outlive it.
class TMappingBuilder {
public:
    TMappingBuilder(TDBMapping& mapping, const TLinksList& links)
        : m_(mapping), links_(links), t_(MappingTexts()) {}

    void Build(const TMetaConfig& c) {
        const TDBKindWords& words = DBKindWordsOf(c.FormatVersion());
        m_.configName_ = c.Name();
        // Targets of every kind are gathered before the first field, because AddField writes the
        // type text at once: an attribute of a catalog may refer to a document whose row comes
        // much later.
        AddTargets(c.ReferenceList(), t_.Catalog);
        AddTargets(c.DocList(), t_.Document);
        AddTargets(c.EnumList(), t_.Enum);
        AddTargets(c.CharPlanList(), t_.CharPlan);
        AddTargets(c.ExchangePlanList(), t_.ExchangePlan);
        AddTargets(c.BusinessProcessList(), t_.BusinessProcess);
        AddTargets(c.TaskList(), t_.BusinessTask);
        AddConstants(c.ConstList(), words.Later);
        for (const TMetaReference& ref : c.ReferenceList())
            AddOwner(ref, TMapKind::Catalog, kReferenceWord, t_.Catalog, TTableKind::Catalog,
                     TMapKind::CatalogAttribute, TMapKind::CatalogPart, &ref.TabularParts());
        for (const TMetaEnum& e : c.EnumList())
            AddTableObject(TMapKind::Enum, Joined(t_.Enum, e.Name()), e, kEnumWord,
                           TTableKind::Enum);
        // A sequence gets an object row with its database name but no table row, so FindTable and
        // FindByDBName do not find it by that name.
        for (const TMetaSequence& s : c.SequenceList())
            AddObject(TMapKind::Sequence, Joined(t_.Sequence, s.Name()), s,
                      Resolve(s.Guid(), words.Sequence));
        for (const TMetaDoc& doc : c.DocList())
            AddOwner(doc, TMapKind::Document, kDocumentWord, t_.Document, TTableKind::Document,
                     TMapKind::DocumentAttribute, TMapKind::DocumentPart, &doc.TabularParts());
        AddRegisters(&c.InfoRegList(), TMapKind::InfoReg, t_.InfoReg, TTableKind::InfoReg, words);
        AddRegisters(&c.AccumRegList(), TMapKind::AccumReg, t_.AccumReg, TTableKind::AccumReg,
                     words);
        AddRegisters(c.AccntRegList(), TMapKind::AccntReg, t_.AccntReg, TTableKind::AccntReg,
                     words);
        AddRegisters(c.CalcRegList(), TMapKind::CalcReg, t_.CalcReg, TTableKind::CalcReg, words);
        for (const TMetaCharPlan& plan : c.CharPlanList())
            AddOwner(plan, TMapKind::CharPlan, words.CharPlan, t_.CharPlan, TTableKind::CharPlan,
                     TMapKind::CharPlanAttribute, TMapKind::CharPlanPart, plan.TabularParts());
        for (const TMetaExchangePlan& plan : c.ExchangePlanList())
            AddOwner(plan, TMapKind::ExchangePlan, kExchangePlanWord, t_.ExchangePlan,
                     TTableKind::ExchangePlan, TMapKind::ExchangePlanAttribute,
                     TMapKind::ExchangePlanPart, &plan.TabularParts());
        for (const TMetaBusinessProcess& process : c.BusinessProcessList())
            AddOwner(process, TMapKind::BusinessProcess, kBusinessProcessWord, t_.BusinessProcess,
                     TTableKind::BusinessProcess, TMapKind::BusinessProcessAttribute,
                     TMapKind::BusinessProcessPart, &process.TabularParts());
        for (const TMetaTask& task : c.TaskList()) {
            // Both positions are taken before AddOwner, which puts the task's own row and table
            // there first and its tabular parts after them.
            const std::size_t row = m_.objects_.size();
            const std::size_t table = m_.tables_.size();
            AddOwner(task, TMapKind::BusinessTask, kTaskWord, t_.BusinessTask,
                     TTableKind::BusinessTask, TMapKind::BusinessTaskAttribute,
                     TMapKind::BusinessTaskPart, &task.TabularParts());
            // Columns of the task's own table, as its attributes are; their rows follow its
            // tabular parts, as the tree shows them.
            const std::string owner = m_.objects_[row].FullName;
            // The table is passed explicitly: if the task has tabular parts, the last table added
            // is by now the last of those parts.
            for (const auto& a : task.AddressingAttributes())
                AddField(TMapKind::BusinessTaskAttribute, Joined(owner + t_.Addressing, a.Name()),
                         a, table);
        }
    }

private:
    // An object is entered under its own identifier and under each type identifier, all leading to
    // a name such as "Справочник.Валюты". The first entry for an identifier stays, as emplace does
    // not overwrite.
    template <class TList> void AddTargets(const TList& list, const std::string& prefix) {
        for (const auto& o : list) {
            const std::string name = Joined(prefix, o.Name());
            targets_.emplace(AsciiUpperCase(o.Guid()), name);
            // Type identifiers go in as they come, unlike the object's own, so TypeIds has to give
            // them in upper case for ReferenceText to find them.
            for (const std::string& id : o.TypeIds())
                targets_.emplace(id, name);
        }
    }

    // Builds a database name from the link of an object: the word "Reference" with number 12 gives
    // "_Reference12". The word is part of the search because one object can have several links, as
    // a tabular part has "VT" and "LineNo". Without a link the result is empty, and callers then
    // mark their row as not linked.
    std::optional<std::string> Resolve(std::string_view guid, std::string_view kind) const {
        const int i = links_.IndexOfLink(guid, kind);
        if (i < 0) return std::nullopt;
        std::string name = "_";
        name.append(kind).append(links_[static_cast<std::size_t>(i)].Number);
        return name;
    }

    // Returns the index of the new row rather than a reference, which the next push_back could
    // invalidate.
    std::size_t AddObject(TMapKind kind, std::string fullName, const TBaseMetaObject& o,
                          const std::optional<std::string>& table) {
        TMappedObject row;
        row.Kind = kind;
        row.FullName = std::move(fullName);
        row.Name = o.Name();
        row.Synonym = o.Synonym();
        row.Guid = o.Guid();
        // The placeholder is for display; code that needs to know whether the table exists tests
        // Linked.
        row.Table = table ? *table : std::string(kNoLink);
        row.Linked = table.has_value();
        m_.objects_.push_back(std::move(row));
        return m_.objects_.size() - 1;
    }

    // An object that is a table of its own, with the standard layout of its kind.
    std::size_t AddTableObject(TMapKind kind, std::string fullName, const TBaseMetaObject& o,
                               std::string_view dbKind, TTableKind tableKind,
                               const TLayoutChange& layout = {}) {
        const std::optional<std::string> name = Resolve(o.Guid(), dbKind);
        const std::size_t row = AddObject(kind, std::move(fullName), o, name);
        // The full name was moved into the object row, so it is read back from there. AddTable
        // appends only to the tables, which leaves this reference valid.
        AddTable(tableKind, name, m_.objects_[row].FullName, row, layout);
        return row;
    }

    void AddTable(TTableKind kind, const std::optional<std::string>& name,
                  const std::string& viewName, std::size_t object,
                  const TLayoutChange& layout = {}) {
        TMappedTable table;
        table.Kind = kind;
        table.Name = name ? *name : std::string(kNoLink);
        table.Linked = name.has_value();
        table.ViewName = viewName;
        // The position of the owning object row, or npos when the table belongs to no single
        // object, as with the shared table of constants.
        table.Object = object;
        // Runs by index because the alias is found at the same position in StandardAliases.
        for (std::size_t i = 0; i < std::size(kStandardColumns); ++i) {
            const TStandardColumn& c = kStandardColumns[i];
            const bool known = c.Known & Bit(kind);
            // A column is taken if it is in the standard layout, or known for the kind and asked
            // for, and in both cases not dropped. For a document, "_NumberPrefix" passes only by
            // way of Add, while "_Number" passes by itself until Drop names it.
            if (((c.Layout & Bit(kind)) || (known && TLayoutChange::Has(layout.Add, c.Name))) &&
                !TLayoutChange::Has(layout.Drop, c.Name))
                table.Columns.push_back({c.Name, t_.StandardAliases[i]});
        }
        m_.tables_.push_back(std::move(table));
    }

    // An attribute, dimension, resource or constant, in the table `tableIndex` (by default
    // the last table added); the row's index.
    std::size_t AddField(TMapKind kind, std::string fullName, const TTypedMetaObject& f,
                         std::size_t tableIndex = std::string::npos) {
        // By default this needs at least one table added before. The reference stays good through
        // the method, since only the list of objects grows below.
        TMappedTable& table =
            tableIndex == std::string::npos ? m_.tables_.back() : m_.tables_[tableIndex];
        const std::optional<std::string> d = Resolve(f.Guid(), "Fld");
        std::optional<std::string> tableName;
        // The row of a field shows the table that holds it, not a table of its own, and stays
        // without one when that table is not linked.
        if (table.Linked) tableName = table.Name;
        const std::size_t row = AddObject(kind, std::move(fullName), f, tableName);
        TMappedObject& object = m_.objects_[row];
        object.ValueType = ValueTypeText(f, targets_);
        // Set again after AddObject, which looked only at the table: a field counts as linked when
        // both its table and its own column name are known.
        object.Linked = table.Linked && d;
        if (!d) {
            // The object row still gets one entry to show, but the table gets no column, as there
            // is no name to list.
            object.Columns.emplace_back(kNoLink);
            return row;
        }
        object.Field = *d;
        for (TMappedColumn& column : ValueColumns(*d, f)) {
            // The name is copied before the next line moves the column into the table.
            object.Columns.push_back(column.DBName);
            table.Columns.push_back(std::move(column));
        }
        return row;
    }

    // 8.0 and 8.2 keep every constant in one table _Consts; 8.3 gives each a table of its
    // own (_Const107 with its value in _Fld108).
    void AddConstants(const TMetaConstList& constants, bool later) {
        // The shared table is made when the first constant needs it, so a base where each constant
        // has its own table gets no _Consts row. Its index is kept because tables for single
        // constants may be added in between.
        std::size_t shared = std::string::npos;
        for (const TMetaConst& k : constants) {
            const std::string fullName = Joined(t_.Constant, k.Name());
            // The version alone does not decide: 8.2 also counts as later, but its constants have
            // no "Const" link and so fall through to the shared table.
            if (const std::optional<std::string> own =
                    later ? Resolve(k.Guid(), kConstantWord) : std::nullopt) {
                // The table has to exist before AddField can put the value column into it, so it
                // starts without an object and gets the constant's row just after.
                AddTable(TTableKind::Constants, own, fullName, std::string::npos);
                const std::size_t table = m_.tables_.size() - 1;
                m_.tables_[table].Object = AddField(TMapKind::Constant, fullName, k);
                continue;
            }
            if (shared == std::string::npos) {
                // The name is fixed and needs no link, so the table counts as linked from the
                // start.
                AddTable(TTableKind::Constants, std::string("_Consts"), t_.Constants,
                         std::string::npos);
                shared = m_.tables_.size() - 1;
            }
            // The index is passed because the last table added may be that of a single constant.
            AddField(TMapKind::Constant, fullName, k, shared);
        }
    }

    // A catalog, document or plan with its attributes and tabular parts.
    template <class TObject, class TParts>
    void AddOwner(const TObject& o, TMapKind kind, std::string_view dbKind,
                  const std::string& prefix, TTableKind tableKind, TMapKind attributeKind,
                  TMapKind partKind, const TParts* parts) {
        const std::size_t row =
            AddTableObject(kind, Joined(prefix, o.Name()), o, dbKind, tableKind, LayoutOf(o));
        // A copy, not a reference: AddField appends to the objects, which may move the row this
        // name sits in.
        const std::string owner = m_.objects_[row].FullName;
        // Stays empty when the owner has no link; its tabular parts then get no table name either,
        // even if their own link is known.
        std::optional<std::string> ownerTable;
        if (m_.objects_[row].Linked) ownerTable = m_.objects_[row].Table;
        for (const auto& a : o.Attributes())
            AddField(attributeKind, Joined(owner + t_.Attribute, a.Name()), a);
        // The parts come as a pointer, and null means an owner without any.
        if (!parts) return;
        for (const auto& part : *parts) {
            const std::optional<std::string> vt = Resolve(part.Guid(), "VT");
            std::optional<std::string> name;
            // The name of a part's table is the owner's name followed by its own: "_Document34"
            // and "_VT56" give "_Document34_VT56".
            if (ownerTable && vt) name = *ownerTable + *vt;
            const std::string partName = Joined(owner + t_.TabularPart, part.Name());
            const std::size_t partRow = AddObject(partKind, partName, part, name);
            AddTable(TTableKind::TabularPart, name, partName, partRow);
            std::vector<TMappedColumn>& columns = m_.tables_.back().Columns;
            // The column that ties a row to its owner carries the owner's table name, as in
            // "_Document34_IDRRef", so it cannot stand in kStandardColumns. It goes first, before
            // "_KeyField".
            if (ownerTable)
                columns.insert(columns.begin(), {*ownerTable + "_IDRRef", t_.Reference});
            // The line number column of a part ends in a number of its own, such as "_LineNo57",
            // so it is found through a link, too.
            if (const std::optional<std::string> line = Resolve(part.Guid(), "LineNo"))
                columns.push_back({*line, t_.LineNo});
            // These land in the part's table, which is the last one until the next turn of the
            // loop.
            for (const auto& a : part.Attributes())
                AddField(attributeKind, Joined(partName + t_.Attribute, a.Name()), a);
        }
    }

    void AddRegisters(const TMetaRegList* list, TMapKind kind, const std::string& prefix,
                      TTableKind tableKind, const TDBKindWords& words) {
        // A null list adds nothing.
        if (!list) return;
        // The word follows the kind stored in the list, while the table kind comes from the
        // caller; the two have to describe the same sort of register.
        const std::string_view word = words.Register(list->Kind().Kind);
        for (const TMetaReg& reg : *list) {
            const std::size_t row = AddTableObject(kind, Joined(prefix, reg.Name()), reg, word,
                                                   tableKind, LayoutOf(reg, tableKind));
            const std::string owner = m_.objects_[row].FullName;
            for (const auto& d : reg.Dimensions())
                AddField(TMapKind::RegisterDimension, Joined(owner + t_.Dimension, d.Name()), d);
            for (const auto& r : reg.Resources())
                AddField(TMapKind::RegisterResource, Joined(owner + t_.Resource, r.Name()), r);
            for (const auto& a : reg.Attributes())
                AddField(TMapKind::RegisterAttribute, Joined(owner + t_.Attribute, a.Name()), a);
            // Comes after all fields: it adds tables, and a field added later by default would
            // land in the last of them.
            if (tableKind == TTableKind::AccumReg) AddTotals(reg, row, words);
        }
    }

    // The totals (_AccumRgT41) and turnovers (_AccumRgTn99) tables of an accumulation
    // register, with its dimensions and resources, where DBnames names them.
    void AddTotals(const TMetaReg& reg, std::size_t row, const TDBKindWords& words) {
        const std::string owner = m_.objects_[row].FullName;
        const std::pair<std::string_view, const std::string*> kinds[] = {
            {words.AccumTotals, &t_.Totals}, {words.AccumTurnovers, &t_.Turnovers}};
        // Both tables are optional and independent: a register may have either, both or none.
        for (const auto& [word, suffix] : kinds) {
            // 8.0 has no words for these tables, and an empty word skips the search.
            const std::optional<std::string> name =
                word.empty() ? std::nullopt : Resolve(reg.Guid(), word);
            if (!name) continue;
            // Both tables point at the register's row, so FindByDBName gives the register for
            // either name. They share one kind, whose only standard column is "_Period".
            AddTable(TTableKind::AccumTotals, name, owner + *suffix, row);
            std::vector<TMappedColumn>& columns = m_.tables_.back().Columns;
            // Adds columns only. The dimensions and resources already have object rows from the
            // main table, and a second row would list them twice. A field without a link is passed
            // over.
            auto add = [&](const TTypedMetaObject& f) {
                if (const std::optional<std::string> d = Resolve(f.Guid(), "Fld"))
                    for (TMappedColumn& column : ValueColumns(*d, f))
                        columns.push_back(std::move(column));
            };
            for (const auto& d : reg.Dimensions())
                add(d);
            for (const auto& r : reg.Resources())
                add(r);
        }
    }

    TDBMapping& m_;
    const TLinksList& links_;
    const TMappingTexts& t_;
    // Filled at the start of Build and only read afterwards.
    TRefTargets targets_;
};

TDBMapping::TDBMapping(const TMetaConfig& config, const TLinksList& links) {
    TMappingBuilder(*this, links).Build(config);
}

// Appends an extension's rows after those already here. Pointers obtained earlier from the Find
// methods may no longer be valid afterwards, as both vectors grow.
void TDBMapping::AddExtension(const std::string& extension, const TMetaConfig& config,
                              const TLinksList& links) {
    // A mapping of its own gives the extension indexes that start at zero and reference texts
    // drawn from its own objects only. The name of the main configuration also stays as it was.
    TDBMapping own;
    TMappingBuilder(own, links).Build(config);
    const std::string prefix = extension + ": ";
    // Taken before the loop appends anything. With 100 objects already here, an extension's table
    // that points at object 3 ends up pointing at 103.
    const std::size_t firstObject = objects_.size();
    for (TMappedObject& object : own.objects_) {
        // Only the full name gets the prefix; Name stays bare, and with it the aliases made by
        // FieldAlias.
        object.FullName.insert(0, prefix);
        objects_.push_back(std::move(object));
    }
    for (TMappedTable& table : own.tables_) {
        table.ViewName.insert(0, prefix);
        // npos has to stay npos: adding to it would wrap round to a small number that looks like a
        // real row.
        if (table.Object != std::string::npos) table.Object += firstObject;
        tables_.push_back(std::move(table));
    }
    // The main configuration's objects keep their lookups: an index is filled first come.
    indexed_ = false;
    // Emptied together with the flag, so the next lookup fills them again over the longer lists.
    byGuid_.clear();
    byField_.clear();
    byTable_.clear();
}

// Called by each lookup that uses an index and costs one test after the first time. The indexes
// hold positions in objects_ and tables_, so code that changes those lists has to reset them as
// AddExtension does.
void TDBMapping::BuildIndexes() const {
    if (indexed_) return;
    byGuid_.reserve(objects_.size());
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        // emplace keeps the entry already there, so of two rows with the same key the earlier one
        // is found.
        byGuid_.emplace(Folded(objects_[i].Guid), i);
        if (!objects_[i].Field.empty()) byField_.emplace(Folded(objects_[i].Field), i);
    }
    // Tables without a link are left out: they all bear the same placeholder, which is no name to
    // search by.
    for (std::size_t i = 0; i < tables_.size(); ++i)
        if (tables_[i].Linked) byTable_.emplace(Folded(tables_[i].Name), i);
    indexed_ = true;
}

// Null when no row has the identifier. The pointer leads into objects_ and is good until that list
// changes.
const TMappedObject* TDBMapping::FindByGuid(std::string_view guid) const {
    BuildIndexes();
    const auto it = byGuid_.find(Folded(guid));
    return it == byGuid_.end() ? nullptr : &objects_[it->second];
}

const TMappedTable* TDBMapping::FindTable(std::string_view name) const {
    BuildIndexes();
    const auto it = byTable_.find(Folded(name));
    return it == byTable_.end() ? nullptr : &tables_[it->second];
}

// Takes the name of a table or of a field's column. Tables are tried first, and a hit there
// settles the answer even when it is null.
const TMappedObject* TDBMapping::FindByDBName(std::string_view name) const {
    // The shared table of constants has npos here, which fails the comparison and gives null
    // instead of an index out of range.
    if (const TMappedTable* table = FindTable(name))
        return table->Object < objects_.size() ? &objects_[table->Object] : nullptr;
    if (!StartsNoCase(name, "_Fld")) return nullptr;
    // Skips "_Fld" and then the digits, as the index holds names without suffixes: "_Fld12RRef" is
    // searched as "_FLD12".
    std::size_t end = 4;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9')
        ++end;
    const auto it = byField_.find(Folded(name.substr(0, end)));
    // The alias is asked for only to test the rest of the name: "_Fld12RRef" is a column of the
    // field, while "_Fld12abc" is not and gives null.
    if (it == byField_.end() || FieldAlias(name).empty()) return nullptr;
    return &objects_[it->second];
}

// Translates a column by its name alone, without knowing its table. If field 12 is called "Сумма",
// "_Fld12_N" gives "Сумма_Число". The result is empty when the field is unknown or the ending is
// not one of the listed suffixes.
std::string TDBMapping::FieldAlias(std::string_view column) const {
    if (!StartsNoCase(column, "_Fld")) return {};
    std::size_t end = 4;
    while (end < column.size() && column[end] >= '0' && column[end] <= '9')
        ++end;
    // "_Fld" without a number names no field.
    if (end == 4) return {};
    BuildIndexes();
    const auto it = byField_.find(Folded(column.substr(0, end)));
    if (it == byField_.end()) return {};
    const TMappingTexts& t = MappingTexts();
    std::string alias = objects_[it->second].Name;
    std::string_view rest = column.substr(end);
    // Debit or credit comes off before the suffixes are compared, as it stands in front of them:
    // "_Fld12DtRRef" leaves "RRef" and adds "Дт" to the name.
    if (StartsNoCase(rest, "Dt") || StartsNoCase(rest, "Ct")) {
        alias += StartsNoCase(rest, "Dt") ? t.Debit : t.Credit;
        rest.remove_prefix(2);
    }
    for (std::size_t i = 0; i < std::size(kValueSuffixes); ++i)
        if (SameAsciiNoCase(rest, kValueSuffixes[i].Suffix)) return alias + t.SuffixAliases[i];
    return {};
}

// Goes from the most certain source to the least: the columns listed for the table, the standard
// columns its kind may have, numbered line columns, and last any field of the mapping. Empty when
// none fits.
std::string TDBMapping::ColumnAlias(const TMappedTable& table, std::string_view column) const {
    for (const TMappedColumn& c : table.Columns)
        if (SameAsciiNoCase(c.DBName, column)) return c.Alias;
    const TMappingTexts& t = MappingTexts();
    // Finds columns that were not listed because the properties were unknown or not read, such as
    // "_OwnerIDRRef" of a catalog. The test of the kind picks the right one of two rows with the
    // same name, as with "_Period".
    for (std::size_t i = 0; i < std::size(kStandardColumns); ++i)
        if ((kStandardColumns[i].Known & Bit(table.Kind)) &&
            SameAsciiNoCase(kStandardColumns[i].Name, column))
            return t.StandardAliases[i];
    // Only the beginning is compared because a number may follow, so a part's line column is
    // translated even when it had no link to be listed by.
    if ((table.Kind == TTableKind::TabularPart || (Bit(table.Kind) & kRegisters)) &&
        StartsNoCase(column, "_LineNo"))
        return t.LineNo;
    // Also serves the debit and credit columns of accounting registers, which ValueColumns does
    // not list.
    return FieldAlias(column);
}

} // namespace mirovar
