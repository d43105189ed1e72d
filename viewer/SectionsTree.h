#pragma once
// The tree of every section of a configuration, in the order of the tree with database
// names: the task with its properties, constants, journals, catalogs, enumerations,
// documents with their sequences, registers of the four kinds, reports, data processors,
// charts, numerators, the common objects and the plans of characteristic types. With a
// resolver each object carries its database text; without one the same tree carries none.
//
// The window builds it into display nodes; the command line prints it straight as lines.
// Both run the one builder here over a node type that takes rows (TRowOf), so that what they
// show cannot differ.

#include "base/Encoding.h"
#include "dbnames/DBKindWords.h"
#include "meta/MetaConfig.h"
#include "tree/DisplayTree.h"
#include "tree/TreeTexts.h"

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace mirovar {

struct TSectionsTreeNames {
    // The database name of an object for a kind ("Fld", "Reference"...); unset: the tree
    // has no database names. Called from several threads at once.
    std::function<std::string(std::string_view guid, std::string_view kind)> Resolve;
    // The log line before a section (UTF-8 source text).
    std::function<void(std::string_view utf8)> Log;
    // identifier "=" database text, for constants, catalogs, enumerations, documents,
    // plans of characteristic types and registers, in tree order.
    std::function<void(std::string line)> NameLine;
};

// A configuration extension as its tree shows it; texts in Windows-1251.
struct TExtensionTree {
    std::string Name;
    std::string Synonym; // the first language's text
    std::string Version;
    std::string Purpose;
    const TMetaConfig* Config = nullptr; // null when its elements could not be read
};

// Adds "Расширения" under `top` with a node per extension: its synonym, version and
// purpose, then its sections as AddSectionsToTree shows them. Nothing without extensions.
void AddExtensionsToTree(const std::vector<TExtensionTree>& extensions, TDisplayNode& top,
                         const TSectionsTreeNames& names);

// Adds "Задача: " + name with the properties, then every section, under `top`.
void AddSectionsToTree(const TMetaConfig& config, TDisplayNode& top,
                       const TSectionsTreeNames& names);

// Database texts of one tree: none at all without a resolver.
class TSectionsNamer {
public:
    // With `lines` the name lines gather there, for the caller to hand on in order.
    explicit TSectionsNamer(const TSectionsTreeNames& names,
                            std::vector<std::string>* lines = nullptr)
        : names_(names), lines_(lines) {}
    bool Named() const { return static_cast<bool>(names_.Resolve); }
    std::string Name(std::string_view guid, std::string_view kind) const {
        return Named() ? names_.Resolve(guid, kind) : std::string();
    }
    // Whether the object has a link of `kind`: a resolved name starts with "_", a missing
    // one with "? ".
    bool Linked(std::string_view guid, std::string_view kind) const {
        return Named() && Name(guid, kind).starts_with('_');
    }
    // `text` when the tree has names; the empty text otherwise.
    std::string Text(std::string text) const { return Named() ? std::move(text) : std::string(); }
    void Log(std::string_view utf8) const {
        if (names_.Log) names_.Log(utf8);
    }
    // The object's node: with its database text, or, without names, its name alone. The
    // object's own type decides its rows.
    template <class TObject, class TNode>
    TRowOf<TNode> Add(const TObject& object, TNode& parent, std::string_view dbText) const {
        if (Named()) return object.AddToTree(parent, dbText);
        return object.AddToTreeWithoutNames(parent);
    }
    void Line(std::string_view guid, std::string_view text) const {
        if (!names_.NameLine || !Named()) return;
        std::string line;
        line.reserve(guid.size() + 1 + text.size());
        line.append(guid).append(1, '=').append(text);
        if (lines_)
            lines_->push_back(std::move(line));
        else
            names_.NameLine(std::move(line));
    }
    // Hands on the lines gathered for a run of objects, in their order.
    static void HandOn(const TSectionsTreeNames& names, std::vector<std::string>& lines) {
        for (std::string& line : lines)
            names.NameLine(std::move(line));
        lines = {};
    }

private:
    const TSectionsTreeNames& names_;
    std::vector<std::string>* lines_;
};

// Adds the sections of `c` below `top`. each(group, list, add, taken) calls add(parent,
// object, lines) for every object of `list`, `parent` being `group` or a node that prints or
// joins as it would, and `lines` gathering the name lines of a run of objects; once a run's
// nodes have joined the group, in order, it calls taken(lines). The caller may so build a
// long list in runs side by side.
template <class TNode, class TEach>
void AddSections(const TMetaConfig& c, TNode& top, const TSectionsTreeNames& names, TEach&& each) {
    using TNamer = TSectionsNamer;
    const TTreeTexts& t = TreeTexts();
    const TNamer namer(names);
    const TDBKindWords& words = DBKindWordsOf(c.FormatVersion());
    const auto fld = [](const TNamer& n, const TBaseMetaObject& o) {
        return n.Name(o.Guid(), "Fld");
    };
    // A row `caption` below `node`, with a row per field of `list` below it, each named by its
    // column.
    const auto fields = [&](const TNamer& n, auto&& node, std::string_view caption,
                            const auto& list) {
        auto&& group = node.AddChild(caption);
        for (const auto& f : list)
            n.Add(f, group, fld(n, f));
    };
    // Each object with a namer of its run.
    const auto objects = [&](auto&& group, const auto& list, auto&& add) {
        each(
            group, list,
            [&](auto& parent, const auto& object, std::vector<std::string>& lines) {
                const TNamer n(names, &lines);
                add(n, parent, object);
            },
            [&](std::vector<std::string>& lines) { TNamer::HandOn(names, lines); });
    };
    // Objects without database names of their own.
    const auto plain = [&](auto&& group, const auto* list) {
        if (!list) return;
        for (const auto& object : *list)
            namer.Add(object, group, "");
    };
    // A register: its dimensions, resources and attributes. The kind before the name: an
    // information register of 8.0 shows InfoReg_InfoReg5.
    const auto registers = [&](const TMetaRegList* list, auto&& group, std::string_view kind) {
        if (!list) return;
        const bool kindBeforeName = !words.Later;
        objects(group, *list, [&](const TNamer& n, auto& parent, const TMetaReg& reg) {
            const std::string text = n.Text((kindBeforeName ? std::string(kind) : std::string()) +
                                            n.Name(reg.Guid(), kind));
            n.Line(reg.Guid(), text);
            auto&& node = n.Add(reg, parent, text);
            fields(n, node, t.Dimensions, reg.Dimensions());
            fields(n, node, t.Resources, reg.Resources());
            fields(n, node, t.Attributes, reg.Attributes());
        });
    };
    // An exchange plan, a business process or a task: its attributes and tabular parts, each
    // part with its attributes.
    const auto withParts =
        [&](const TNamer& n, auto& parent, const auto& o,
            std::string_view word) -> TRowOf<std::remove_reference_t<decltype(parent)>> {
        const std::string p = n.Name(o.Guid(), word);
        n.Line(o.Guid(), p);
        TRowOf<std::remove_reference_t<decltype(parent)>> node = n.Add(o, parent, p);
        fields(n, node, t.Attributes, o.Attributes());
        auto&& parts = node.AddChild(t.TabularParts);
        for (const auto& part : o.TabularParts())
            fields(n, n.Add(part, parts, n.Text(p + n.Name(part.Guid(), "VT"))), t.Attributes,
                   part.Attributes());
        return node;
    };

    {
        auto&& task = top.AddJoinedChild({t.Task, c.Name()});
        c.AddPropertiesToTree(task);
    }

    namer.Log("Информация о константах");
    objects(top.AddChild(t.Constants), c.ConstList(),
            [&](const TNamer& n, auto& parent, const TMetaConst& k) {
                // 8.3 gives a constant a table of its own; 8.0 and 8.2 keep them all in
                // _Consts.
                const std::string table = words.Later && n.Linked(k.Guid(), kConstantWord)
                                              ? n.Name(k.Guid(), kConstantWord)
                                              : std::string("_Consts");
                const std::string field = fld(n, k);
                n.Line(k.Guid(), table + "." + field);
                n.Add(k, parent, n.Text("[" + table + "." + field + "]"));
            });

    namer.Log("Информация о журналах");
    {
        auto&& journals = top.AddChild(t.Journals);
        for (const TMetaJournal& j : c.JournalList()) {
            // 8.0's tree names no journal table; later versions show it.
            auto&& journal = [&]() -> TRowOf<std::remove_reference_t<decltype(journals)>> {
                if (words.Later && namer.Named())
                    return namer.Add(j, journals, namer.Name(j.Guid(), kJournalWord));
                return journals.AddChild(j.Name());
            }();
            auto&& columns = journal.AddChild(t.Columns);
            for (const std::string& column : j.Columns())
                columns.AddChild(column);
        }
    }

    namer.Log("Информация о справочниках");
    objects(top.AddChild(t.Catalogs), c.ReferenceList(),
            [&](const TNamer& n, auto& parent, const TMetaReference& ref) {
                const std::string p = n.Name(ref.Guid(), kReferenceWord);
                n.Line(ref.Guid(), p);
                auto&& node = n.Add(ref, parent, p);
                fields(n, node, t.Attributes, ref.Attributes());
                auto&& parts = node.AddChild(t.TabularParts);
                for (const auto& part : ref.TabularParts()) {
                    // A catalog's tabular part holds its attributes directly, a document's
                    // under "Реквизиты": the tree has always shown them so; keep both.
                    auto&& partNode = n.Add(part, parts, n.Text(p + n.Name(part.Guid(), "VT")));
                    for (const auto& a : part.Attributes())
                        n.Add(a, partNode, fld(n, a));
                }
            });

    namer.Log("Информация о перечислениях");
    objects(top.AddChild(t.Enums), c.EnumList(),
            [&](const TNamer& n, auto& parent, const TMetaEnum& e) {
                const std::string name = n.Name(e.Guid(), kEnumWord);
                n.Line(e.Guid(), name);
                auto&& node = n.Add(e, parent, name);
                auto&& values = node.AddChild(t.Values);
                for (const std::string& value : e.Values())
                    values.AddChild(value);
            });

    namer.Log("Информация о документах");
    {
        auto&& documents = top.AddChild(t.Documents);
        {
            auto&& sequences = documents.AddChild(t.Sequences);
            for (const TMetaSequence& s : c.SequenceList())
                namer.Add(s, sequences, namer.Name(s.Guid(), words.Sequence));
        }
        objects(documents, c.DocList(), [&](const TNamer& n, auto& parent, const TMetaDoc& doc) {
            const std::string p = n.Name(doc.Guid(), kDocumentWord);
            n.Line(doc.Guid(), p);
            auto&& node = n.Add(doc, parent, p);
            for (const auto& a : doc.Attributes())
                n.Add(a, node, fld(n, a));
            auto&& parts = node.AddChild(t.TabularParts);
            for (const auto& part : doc.TabularParts())
                fields(n, n.Add(part, parts, n.Text(p + n.Name(part.Guid(), "VT"))), t.Attributes,
                       part.Attributes());
        });
    }

    namer.Log("Информация о регистрах");
    registers(&c.InfoRegList(), top.AddChild(t.InfoRegs), words.InfoReg);
    registers(&c.AccumRegList(), top.AddChild(t.AccumRegs), words.AccumReg);
    registers(c.AccntRegList(), top.AddChild(t.AccntRegs), words.AccntReg);
    registers(c.CalcRegList(), top.AddChild(t.CalcRegs), words.CalcReg);

    namer.Log("Информация об отчетах");
    plain(top.AddChild(t.Reports), &c.ReportList());
    namer.Log("Информация об обработках");
    plain(top.AddChild(t.Processors), &c.CalcVarList());
    namer.Log("Информация о планах счетов");
    plain(top.AddChild(t.AcctPlans), c.AcctPlanList());
    namer.Log("Информация о планах видов расчета");
    plain(top.AddChild(t.CalcPlans), c.CalcPlanList());
    namer.Log("Информация о Нумераторах");
    plain(top.AddChild(t.Numerators), &c.NumList());
    namer.Log("Информация о Ролях");
    {
        auto&& common = top.AddChild(t.Common);
        plain(common.AddChild(t.Roles), &c.RoleList());
        namer.Log("Информация об общих формах");
        plain(common.AddChild(t.Forms), &c.GlobalFormList());
        namer.Log("Информация об интерфейсах");
        plain(common.AddChild(t.Interfaces), &c.InterfaceList());
        namer.Log("Информация об общих модулях");
        plain(common.AddChild(t.Modules), &c.CommonModuleList());
        namer.Log("Информация об общих картинках");
        plain(common.AddChild(t.Pictures), &c.CommonPictureList());
    }

    namer.Log("Информация о планах видов характеристик");
    {
        auto&& plans = top.AddChild(t.CharPlans);
        for (const TMetaCharPlan& plan : c.CharPlanList()) {
            const std::string p = namer.Name(plan.Guid(), words.CharPlan);
            namer.Line(plan.Guid(), p);
            // "_Chrs" before the plan's name and "_VT" before its part's give _Chrs_Chrs12 and
            // _Chrs12_VT_VT34: the tree of 8.0 has always shown them so; keep them there.
            const std::string partPrefix = words.Later ? p : p + "_VT";
            auto&& node = namer.Add(plan, plans, namer.Text(words.Later ? p : "_Chrs" + p));
            fields(namer, node, t.Attributes, plan.Attributes());
            if (!plan.TabularParts()) continue;
            auto&& parts = node.AddChild(t.TabularParts);
            for (const auto& part : *plan.TabularParts())
                fields(
                    namer,
                    namer.Add(part, parts, namer.Text(partPrefix + namer.Name(part.Guid(), "VT"))),
                    t.Attributes, part.Attributes());
        }
    }

    // 8.0 has none of these, and its tree stays as it always was.
    if (c.FormatVersion() == TConfigVersion::V80) return;
    namer.Log("Информация о планах обмена");
    objects(top.AddChild(t.ExchangePlans), c.ExchangePlanList(),
            [&](const TNamer& n, auto& parent, const TMetaExchangePlan& plan) {
                withParts(n, parent, plan, kExchangePlanWord);
            });
    namer.Log("Информация о бизнес-процессах");
    objects(top.AddChild(t.BusinessProcesses), c.BusinessProcessList(),
            [&](const TNamer& n, auto& parent, const TMetaBusinessProcess& process) {
                withParts(n, parent, process, kBusinessProcessWord);
            });
    namer.Log("Информация о задачах");
    objects(top.AddChild(t.Tasks), c.TaskList(),
            [&](const TNamer& n, auto& parent, const TMetaTask& task) {
                fields(n, withParts(n, parent, task, kTaskWord), t.Addressing,
                       task.AddressingAttributes());
            });
}

// Adds "Расширения" under `top` as AddExtensionsToTree does, each extension's sections with
// AddSections and `each`.
template <class TNode, class TEach>
void AddExtensions(const std::vector<TExtensionTree>& extensions, TNode& top,
                   const TSectionsTreeNames& names, TEach&& each) {
    if (extensions.empty()) return;
    const TTreeTexts& t = TreeTexts();
    static const std::string caption = Utf8ToWin1251("Расширения");
    static const std::string purpose = Utf8ToWin1251("Назначение: ");
    // The main tree's log and name lines stay its own.
    TSectionsTreeNames quiet;
    quiet.Resolve = names.Resolve;
    auto&& group = top.AddChild(caption);
    for (const TExtensionTree& e : extensions) {
        auto&& node = group.AddChild(e.Name);
        node.AddJoinedChild({t.Synonym, e.Synonym});
        node.AddJoinedChild({t.Version, e.Version});
        node.AddJoinedChild({purpose, e.Purpose});
        if (e.Config) AddSections(*e.Config, node, quiet, each);
    }
}

} // namespace mirovar
