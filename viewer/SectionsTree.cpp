#include "viewer/SectionsTree.h"

#include "base/Encoding.h"
#include "dbnames/DBKindWords.h"
#include "tree/ParallelTree.h"
#include "tree/TreeTexts.h"

namespace mirovar {

namespace {

// Database texts of one tree: none at all without a resolver.
class TNamer {
public:
    // With `lines` the name lines gather there, for the caller to hand on in order.
    explicit TNamer(const TSectionsTreeNames& names, std::vector<std::string>* lines = nullptr)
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
    // The object's node: with its database text, or, without names, its name alone.
    TDisplayNode& Add(const TBaseMetaObject& object, TDisplayNode& parent,
                      std::string_view dbText) const {
        return Named() ? object.AddToTree(parent, dbText) : object.AddToTreeWithoutNames(parent);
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

private:
    const TSectionsTreeNames& names_;
    std::vector<std::string>* lines_;
};

// Adds the nodes of every object of `list` to `group` with add(namer, parent, object), large
// lists in ranges side by side; the name lines follow in the order of the objects.
template <class TList, class Add>
void AddObjects(TWorkers& workers, const TSectionsTreeNames& names, TDisplayNode& group,
                const TList& list, Add&& add) {
    std::vector<std::vector<std::string>> lines;
    AddInRanges(
        workers, group, list.Count(), [&](std::size_t ranges) { lines.resize(ranges); },
        [&](TDisplayNode& parent, std::size_t i, std::size_t range) {
            const TNamer namer(names, &lines[range]);
            add(namer, parent, list.Items(i));
        },
        [&](std::size_t range) {
            for (std::string& line : lines[range])
                names.NameLine(std::move(line));
            lines[range] = {};
        });
}

// Objects without database names of their own.
template <class TList> void AddPlain(const TNamer& namer, TDisplayNode& group, const TList* list) {
    if (!list) return;
    for (const auto& object : *list)
        namer.Add(object, group, "");
}

} // namespace

namespace {

void AddRegisters(TWorkers& workers, const TMetaRegList* list, TDisplayNode& group,
                  std::string_view kind, const TSectionsTreeNames& names, bool kindBeforeName) {
    if (!list) return;
    const TTreeTexts& t = TreeTexts();
    AddObjects(workers, names, group, *list,
               [&](const TNamer& namer, TDisplayNode& parent, const TMetaReg& reg) {
                   // The kind before the name: an information register of 8.0 shows
                   // InfoReg_InfoReg5.
                   const std::string text =
                       namer.Text((kindBeforeName ? std::string(kind) : std::string()) +
                                  namer.Name(reg.Guid(), kind));
                   namer.Line(reg.Guid(), text);
                   TDisplayNode& node = namer.Add(reg, parent, text);
                   TDisplayNode& dims = node.AddChild(t.Dimensions);
                   for (const auto& d : reg.Dimensions())
                       namer.Add(d, dims, namer.Name(d.Guid(), "Fld"));
                   TDisplayNode& res = node.AddChild(t.Resources);
                   for (const auto& r : reg.Resources())
                       namer.Add(r, res, namer.Name(r.Guid(), "Fld"));
                   TDisplayNode& attrs = node.AddChild(t.Attributes);
                   for (const auto& a : reg.Attributes())
                       namer.Add(a, attrs, namer.Name(a.Guid(), "Fld"));
               });
}

// A business process or a task: its attributes, tabular parts and, for a task, addressing
// attributes, named as an exchange plan's are.
template <class TObject>
TDisplayNode& AddRouted(const TNamer& n, TDisplayNode& parent, const TObject& o,
                        std::string_view word) {
    const TTreeTexts& t = TreeTexts();
    const std::string p = n.Name(o.Guid(), word);
    n.Line(o.Guid(), p);
    TDisplayNode& node = n.Add(o, parent, p);
    TDisplayNode& attrs = node.AddChild(t.Attributes);
    for (const auto& a : o.Attributes())
        n.Add(a, attrs, n.Name(a.Guid(), "Fld"));
    TDisplayNode& parts = node.AddChild(t.TabularParts);
    for (const auto& part : o.TabularParts()) {
        TDisplayNode& partNode = n.Add(part, parts, n.Text(p + n.Name(part.Guid(), "VT")));
        TDisplayNode& partAttrs = partNode.AddChild(t.Attributes);
        for (const auto& a : part.Attributes())
            n.Add(a, partAttrs, n.Name(a.Guid(), "Fld"));
    }
    return node;
}

void AddRoutedKinds(TWorkers& workers, const TMetaConfig& c, TDisplayNode& top,
                    const TSectionsTreeNames& names) {
    if (c.FormatVersion() == TConfigVersion::V80) return;
    const TTreeTexts& t = TreeTexts();
    TNamer(names).Log("Информация о бизнес-процессах");
    AddObjects(workers, names, top.AddChild(t.BusinessProcesses), c.BusinessProcessList(),
               [&](const TNamer& n, TDisplayNode& parent, const TMetaBusinessProcess& process) {
                   AddRouted(n, parent, process, kBusinessProcessWord);
               });
    TNamer(names).Log("Информация о задачах");
    AddObjects(workers, names, top.AddChild(t.Tasks), c.TaskList(),
               [&](const TNamer& n, TDisplayNode& parent, const TMetaTask& task) {
                   TDisplayNode& node = AddRouted(n, parent, task, kTaskWord);
                   TDisplayNode& attrs = node.AddChild(t.Addressing);
                   for (const auto& a : task.AddressingAttributes())
                       n.Add(a, attrs, n.Name(a.Guid(), "Fld"));
               });
}

void AddExchangePlans(TWorkers& workers, const TMetaConfig& c, TDisplayNode& top,
                      const TSectionsTreeNames& names) {
    // 8.0 has none, and its tree stays as it always was.
    if (c.FormatVersion() == TConfigVersion::V80) return;
    const TTreeTexts& t = TreeTexts();
    TNamer(names).Log("Информация о планах обмена");
    AddObjects(workers, names, top.AddChild(t.ExchangePlans), c.ExchangePlanList(),
               [&](const TNamer& n, TDisplayNode& parent, const TMetaExchangePlan& plan) {
                   const std::string p = n.Name(plan.Guid(), kExchangePlanWord);
                   n.Line(plan.Guid(), p);
                   TDisplayNode& node = n.Add(plan, parent, p);
                   TDisplayNode& attrs = node.AddChild(t.Attributes);
                   for (const auto& a : plan.Attributes())
                       n.Add(a, attrs, n.Name(a.Guid(), "Fld"));
                   TDisplayNode& parts = node.AddChild(t.TabularParts);
                   for (const auto& part : plan.TabularParts()) {
                       TDisplayNode& partNode =
                           n.Add(part, parts, n.Text(p + n.Name(part.Guid(), "VT")));
                       TDisplayNode& partAttrs = partNode.AddChild(t.Attributes);
                       for (const auto& a : part.Attributes())
                           n.Add(a, partAttrs, n.Name(a.Guid(), "Fld"));
                   }
               });
}

} // namespace

void AddSectionsToTree(const TMetaConfig& c, TDisplayNode& top, const TSectionsTreeNames& names) {
    const TTreeTexts& t = TreeTexts();
    const TNamer namer(names);
    const TDBKindWords& words = DBKindWordsOf(c.FormatVersion());
    TWorkers workers;
    auto fld = [](const TNamer& n, const TBaseMetaObject& o) { return n.Name(o.Guid(), "Fld"); };

    c.AddPropertiesToTree(top.AddJoinedChild({t.Task, c.Name()}));

    namer.Log("Информация о константах");
    AddObjects(workers, names, top.AddChild(t.Constants), c.ConstList(),
               [&](const TNamer& n, TDisplayNode& parent, const TMetaConst& k) {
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
    TDisplayNode& journals = top.AddChild(t.Journals);
    for (const TMetaJournal& j : c.JournalList()) {
        // 8.0's tree names no journal table; later versions show it.
        TDisplayNode& journal = words.Later && namer.Named()
                                    ? namer.Add(j, journals, namer.Name(j.Guid(), kJournalWord))
                                    : journals.AddChild(j.Name());
        TDisplayNode& columns = journal.AddChild(t.Columns);
        for (const std::string& column : j.Columns())
            columns.AddChild(column);
    }

    namer.Log("Информация о справочниках");
    AddObjects(workers, names, top.AddChild(t.Catalogs), c.ReferenceList(),
               [&](const TNamer& n, TDisplayNode& parent, const TMetaReference& ref) {
                   const std::string p = n.Name(ref.Guid(), kReferenceWord);
                   n.Line(ref.Guid(), p);
                   TDisplayNode& node = n.Add(ref, parent, p);
                   TDisplayNode& attrs = node.AddChild(t.Attributes);
                   for (const auto& a : ref.Attributes())
                       n.Add(a, attrs, fld(n, a));
                   TDisplayNode& parts = node.AddChild(t.TabularParts);
                   for (const auto& part : ref.TabularParts()) {
                       // A catalog's tabular part holds its attributes directly, a document's
                       // under "Реквизиты": the tree has always shown them so; keep both.
                       TDisplayNode& partNode =
                           n.Add(part, parts, n.Text(p + n.Name(part.Guid(), "VT")));
                       for (const auto& a : part.Attributes())
                           n.Add(a, partNode, fld(n, a));
                   }
               });

    namer.Log("Информация о перечислениях");
    AddObjects(workers, names, top.AddChild(t.Enums), c.EnumList(),
               [&](const TNamer& n, TDisplayNode& parent, const TMetaEnum& e) {
                   const std::string name = n.Name(e.Guid(), kEnumWord);
                   n.Line(e.Guid(), name);
                   TDisplayNode& values = n.Add(e, parent, name).AddChild(t.Values);
                   for (const std::string& value : e.Values())
                       values.AddChild(value);
               });

    namer.Log("Информация о документах");
    TDisplayNode& documents = top.AddChild(t.Documents);
    TDisplayNode& sequences = documents.AddChild(t.Sequences);
    for (const TMetaSequence& s : c.SequenceList())
        namer.Add(s, sequences, namer.Name(s.Guid(), words.Sequence));
    AddObjects(workers, names, documents, c.DocList(),
               [&](const TNamer& n, TDisplayNode& parent, const TMetaDoc& doc) {
                   const std::string p = n.Name(doc.Guid(), kDocumentWord);
                   n.Line(doc.Guid(), p);
                   TDisplayNode& node = n.Add(doc, parent, p);
                   for (const auto& a : doc.Attributes())
                       n.Add(a, node, fld(n, a));
                   TDisplayNode& parts = node.AddChild(t.TabularParts);
                   for (const auto& part : doc.TabularParts()) {
                       TDisplayNode& partNode =
                           n.Add(part, parts, n.Text(p + n.Name(part.Guid(), "VT")));
                       TDisplayNode& attrs = partNode.AddChild(t.Attributes);
                       for (const auto& a : part.Attributes())
                           n.Add(a, attrs, fld(n, a));
                   }
               });

    namer.Log("Информация о регистрах");
    const bool kindBeforeName = !words.Later;
    AddRegisters(workers, &c.InfoRegList(), top.AddChild(t.InfoRegs), words.InfoReg, names,
                 kindBeforeName);
    AddRegisters(workers, &c.AccumRegList(), top.AddChild(t.AccumRegs), words.AccumReg, names,
                 kindBeforeName);
    AddRegisters(workers, c.AccntRegList(), top.AddChild(t.AccntRegs), words.AccntReg, names,
                 kindBeforeName);
    AddRegisters(workers, c.CalcRegList(), top.AddChild(t.CalcRegs), words.CalcReg, names,
                 kindBeforeName);

    namer.Log("Информация об отчетах");
    AddPlain(namer, top.AddChild(t.Reports), &c.ReportList());
    namer.Log("Информация об обработках");
    AddPlain(namer, top.AddChild(t.Processors), &c.CalcVarList());
    namer.Log("Информация о планах счетов");
    AddPlain(namer, top.AddChild(t.AcctPlans), c.AcctPlanList());
    namer.Log("Информация о планах видов расчета");
    AddPlain(namer, top.AddChild(t.CalcPlans), c.CalcPlanList());
    namer.Log("Информация о Нумераторах");
    AddPlain(namer, top.AddChild(t.Numerators), &c.NumList());
    namer.Log("Информация о Ролях");
    TDisplayNode& common = top.AddChild(t.Common);
    AddPlain(namer, common.AddChild(t.Roles), &c.RoleList());
    namer.Log("Информация об общих формах");
    AddPlain(namer, common.AddChild(t.Forms), &c.GlobalFormList());
    namer.Log("Информация об интерфейсах");
    AddPlain(namer, common.AddChild(t.Interfaces), &c.InterfaceList());
    namer.Log("Информация об общих модулях");
    AddPlain(namer, common.AddChild(t.Modules), &c.CommonModuleList());
    namer.Log("Информация об общих картинках");
    AddPlain(namer, common.AddChild(t.Pictures), &c.CommonPictureList());

    namer.Log("Информация о планах видов характеристик");
    TDisplayNode& plans = top.AddChild(t.CharPlans);
    for (const TMetaCharPlan& plan : c.CharPlanList()) {
        const std::string p = namer.Name(plan.Guid(), words.CharPlan);
        namer.Line(plan.Guid(), p);
        // "_Chrs" before the plan's name and "_VT" before its part's give _Chrs_Chrs12 and
        // _Chrs12_VT_VT34: the tree of 8.0 has always shown them so; keep them there.
        const std::string partPrefix = words.Later ? p : p + "_VT";
        TDisplayNode& node = namer.Add(plan, plans, namer.Text(words.Later ? p : "_Chrs" + p));
        TDisplayNode& attrs = node.AddChild(t.Attributes);
        for (const auto& a : plan.Attributes())
            namer.Add(a, attrs, fld(namer, a));
        if (!plan.TabularParts()) continue;
        TDisplayNode& parts = node.AddChild(t.TabularParts);
        for (const auto& part : *plan.TabularParts()) {
            TDisplayNode& partNode =
                namer.Add(part, parts, namer.Text(partPrefix + namer.Name(part.Guid(), "VT")));
            TDisplayNode& partAttrs = partNode.AddChild(t.Attributes);
            for (const auto& a : part.Attributes())
                namer.Add(a, partAttrs, fld(namer, a));
        }
    }

    AddExchangePlans(workers, c, top, names);
    AddRoutedKinds(workers, c, top, names);
}

void AddExtensionsToTree(const std::vector<TExtensionTree>& extensions, TDisplayNode& top,
                         const TSectionsTreeNames& names) {
    if (extensions.empty()) return;
    const TTreeTexts& t = TreeTexts();
    static const std::string caption = Utf8ToWin1251("Расширения");
    static const std::string purpose = Utf8ToWin1251("Назначение: ");
    // The main tree's log and name lines stay its own.
    TSectionsTreeNames quiet;
    quiet.Resolve = names.Resolve;
    TDisplayNode& group = top.AddChild(caption);
    for (const TExtensionTree& e : extensions) {
        TDisplayNode& node = group.AddChild(e.Name);
        node.AddJoinedChild({t.Synonym, e.Synonym});
        node.AddJoinedChild({t.Version, e.Version});
        node.AddJoinedChild({purpose, e.Purpose});
        if (e.Config) AddSectionsToTree(*e.Config, node, quiet);
    }
}

} // namespace mirovar
