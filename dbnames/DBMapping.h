#pragma once
// The mapping of a configuration onto its SQL tables and columns: every object that has a
// database name, with its full 1C name (Справочник.Номенклатура.Реквизит.Артикул), and
// every table with its columns named as 1C names them. Built once from the model and the
// DBnames links; the export, the views script and the translation of queries read it.
// All text Windows-1251.

#include "dbnames/MetaLinks.h"
#include "meta/MetaConfig.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mirovar {

// The kinds of objects, in the order of their captions.
enum class TMapKind : std::uint8_t {
    Task,
    Catalog,
    Document,
    InfoReg,
    Enum,
    Constant,
    CharPlan,
    Sequence,
    CatalogPart,
    CharPlanPart,
    DocumentPart,
    EnumValue,
    CatalogAttribute,
    DocumentAttribute,
    RegisterAttribute,
    RegisterResource,
    RegisterDimension,
    CharPlanAttribute,
    CalcReg,
    AccumReg,
    AccntReg,
    // 8.1 and later
    ExchangePlan,
    ExchangePlanPart,
    ExchangePlanAttribute,
    BusinessProcess,
    BusinessProcessPart,
    BusinessProcessAttribute,
    // The objects of the kind "Задача", not the configuration's own row above.
    BusinessTask,
    BusinessTaskPart,
    BusinessTaskAttribute,
};
inline constexpr std::size_t kMapKindCount = 30;

// "Задача", "Справочник", "Документ", ... "РегистрБухгалтерии", then "План обмена", "Табл.
// часть плана обмена", "Реквизит плана обмена", "Бизнес-процесс", "Табл. часть
// бизнес-процесса", "Реквизит бизнес-процесса", "Задачи", "Табл. часть задачи", "Реквизит
// задачи".
const std::string& MapKindCaption(TMapKind kind);

// What stands in place of a table or column name that DBnames does not give.
inline constexpr std::string_view kNoLink = "? ";

// One object with a database name of its own.
struct TMappedObject {
    TMapKind Kind = TMapKind::Task;
    std::string FullName; // "Документ.Реализация.ТабличнаяЧасть.Товары.Реквизит.Цена"
    std::string Name;
    std::string Synonym;
    std::string Guid; // as the model holds it
    // The table that holds it: its own for a catalog, document, tabular part, register...,
    // its owner's for an attribute, "_Consts" for a constant (8.3: its own, "_Const107");
    // kNoLink without a link.
    std::string Table;
    // The columns of its value (every column of a composite type); kNoLink alone without a
    // link; none for an object that is a table.
    std::vector<std::string> Columns;
    // "Строка(25)", "Число(15,2)", "Дата", "Ссылка: Справочник.Валюты" (the bare "Ссылка"
    // when no object makes its type), "Составной тип (Число, Строка)"; empty for an object
    // without a value type.
    std::string ValueType;
    // Both its table and its columns are known.
    bool Linked = false;
    // The database name its value columns are made of ("_Fld34"); empty for a table or
    // without a link.
    std::string Field;
};

// The tables a view is made for, by the columns they have.
enum class TTableKind : std::uint8_t {
    Constants,
    Catalog,
    Document,
    Enum,
    CharPlan,
    TabularPart,
    InfoReg,
    AccumReg,
    AccntReg,
    CalcReg,
    // The totals and turnovers of an accumulation register (8.1 and later name them).
    AccumTotals,
    ExchangePlan,
    BusinessProcess,
    BusinessTask,
};

struct TMappedColumn {
    std::string DBName; // "_Fld34RRef", "_IDRRef"
    std::string Alias;  // "Склад", "Ссылка", "Значение_Тип"
};

struct TMappedTable {
    TTableKind Kind = TTableKind::Catalog;
    std::string Name; // "_Reference12"; kNoLink when DBnames does not name it
    // The full 1C name of its object; "Константы" for _Consts; a register's name with
    // ".Остатки" or ".Обороты" for its totals and turnovers.
    std::string ViewName;
    bool Linked = false;
    // The row of its object in Objects(); npos for _Consts.
    std::size_t Object = std::string::npos;
    // The standard columns of its kind that such a table has (from 8.1 on as its object's
    // properties say: code, description, hierarchy, number, periodicity, recorders...), then
    // the value columns of its attributes, dimensions and resources in the model's order.
    std::vector<TMappedColumn> Columns;
};

class TDBMapping {
public:
    // Names resolved as the tree with database names resolves them; the model and the links
    // are read only here.
    TDBMapping(const TMetaConfig& config, const TLinksList& links);

    // Appends the objects and tables of a configuration extension named `extension`, their
    // names resolved in the infobase's `links` ("? " where none), every full name and view
    // name led by "<extension>: " so that none is taken for one of the main configuration.
    void AddExtension(const std::string& extension, const TMetaConfig& config,
                      const TLinksList& links);

    const std::string& ConfigName() const { return configName_; }
    // In the order of the tree: constants, catalogs, enumerations, sequences, documents,
    // registers, plans of characteristic types; each object followed by its attributes,
    // tabular parts and their attributes, dimensions and resources.
    const std::vector<TMappedObject>& Objects() const { return objects_; }
    // Constants, catalogs and their tabular parts, enumerations, documents and their
    // tabular parts, registers, plans and their tabular parts.
    const std::vector<TMappedTable>& Tables() const { return tables_; }

    // Ignoring the case of ASCII letters; nullptr when none.
    const TMappedObject* FindByGuid(std::string_view guid) const;
    // The object whose table ("_Reference12") or value column ("_Fld34", "_Fld34_TYPE",
    // "_Fld34RRef") this is, ignoring the case of ASCII letters; nullptr when none.
    const TMappedObject* FindByDBName(std::string_view name) const;
    const TMappedTable* FindTable(std::string_view name) const;

    // The 1C name of a column of `table` as a database has it: its own columns, the other
    // standard columns of its kind (a parent, an owner, a recorder...), line numbers, and
    // the columns of any attribute with the suffixes of the database layout. Empty when
    // unknown.
    std::string ColumnAlias(const TMappedTable& table, std::string_view column) const;

private:
    friend class TMappingBuilder;
    TDBMapping() = default;
    // The alias of "_Fld" + digits + a known suffix; empty when it is none.
    std::string FieldAlias(std::string_view column) const;
    // The lookups are built at their first use: the export and the views from the standard
    // layout need none, and building them costs as much as the rows themselves.
    void BuildIndexes() const;

    std::string configName_;
    std::vector<TMappedObject> objects_;
    std::vector<TMappedTable> tables_;
    // Keys with ASCII letters in upper case.
    mutable bool indexed_ = false;
    mutable std::unordered_map<std::string, std::size_t> byGuid_;
    mutable std::unordered_map<std::string, std::size_t> byField_; // "_FLD34" -> object
    mutable std::unordered_map<std::string, std::size_t> byTable_; // "_REFERENCE12" -> table
};

} // namespace mirovar
