#pragma once
// The DBnames text an infobase would hold for a built configuration: one line per table or
// column, numbered in the order the objects were created, as 1C:Enterprise numbers them.
// The identifiers are not in key order, like those of real streams. A later format writes
// the kind words of 8.1 and later (InfoRg, AccumRg with its totals and turnovers, Chrc...)
// and, from 8.3 on, a table of its own for each constant; TextOfLaterFormat gives the text
// as such an infobase keeps it before it is deflated (UTF-8 behind a byte-order mark).

#include "ConfigBuilder.h"

#include "parser/ConfigVersion.h"

#include <string>
#include <string_view>

namespace mirovar::builder {

class TDBNamesWriter {
public:
    explicit TDBNamesWriter(TConfigVersion format = TConfigVersion::V80) : format_(format) {}

    // Adds the lines of every object of `b`, in its order.
    void AddConfiguration(const TConfigBuilder& b) {
        for (const TObject& o : b.Objects())
            AddObject(o);
    }

    void Add(std::string_view guid, std::string_view kind) {
        lines_ += "{" + std::string(guid) + ",\"" + std::string(kind) + "\"," +
                  std::to_string(++number_) + "},\r\n";
        ++count_;
    }

    std::size_t Count() const { return count_; }

    // The whole text: a count line, the entries, a closing line.
    std::string Text() const {
        std::string entries = lines_;
        if (entries.size() >= 3) entries.erase(entries.size() - 3, 1); // no comma after the last
        return "{" + std::to_string(count_) + ",\r\n" + entries + "}\r\n";
    }
    std::string TextOfLaterFormat() const { return "\xEF\xBB\xBF" + Text(); }

private:
    void AddMembers(const std::deque<TMember>& members) {
        for (const TMember& m : members)
            Add(m.Id(), "Fld");
    }
    void AddParts(const TObject& o) {
        for (const TTablePart& part : o.TabularParts()) {
            Add(part.Id(), "VT");
            Add(part.Id(), "LineNo");
            AddMembers(part.Attributes());
        }
    }
    void AddObject(const TObject& o) {
        switch (o.Kind()) {
        case TKind::Constant:
            if (format_ == TConfigVersion::V83) Add(o.Id(), "Const");
            Add(o.Id(), "Fld");
            break;
        case TKind::Enum:
            Add(o.Id(), "Enum");
            break;
        case TKind::Catalog:
            Add(o.Id(), "Reference");
            AddMembers(o.Attributes());
            AddParts(o);
            break;
        case TKind::Document:
            Add(o.Id(), "Document");
            AddMembers(o.Attributes());
            AddParts(o);
            break;
        case TKind::CharPlan:
            Add(o.Id(), later() ? "Chrc" : "Chrs");
            AddMembers(o.Attributes());
            AddParts(o);
            break;
        case TKind::InfoReg:
        case TKind::AccumReg:
        case TKind::AccntReg:
        case TKind::CalcReg: {
            const char* word = o.Kind() == TKind::InfoReg    ? (later() ? "InfoRg" : "InfoReg")
                               : o.Kind() == TKind::AccumReg ? (later() ? "AccumRg" : "AccumReg")
                               : o.Kind() == TKind::AccntReg ? (later() ? "AccRg" : "AccntReg")
                                                             : (later() ? "CRg" : "CalcReg");
            Add(o.Id(), word);
            if (later() && o.Kind() == TKind::AccumReg) {
                Add(o.Id(), "AccumRgT");
                Add(o.Id(), "AccumRgTn");
            }
            AddMembers(o.Dimensions());
            AddMembers(o.Resources());
            AddMembers(o.Attributes());
            break;
        }
        case TKind::Sequence:
            Add(o.Id(), later() ? "Seq" : "Sequence");
            break;
        case TKind::Journal:
            Add(o.Id(), "DocumentJournal");
            break;
        case TKind::AcctPlan:
            Add(o.Id(), "Acc");
            break;
        case TKind::CalcPlan:
            Add(o.Id(), "CKinds");
            break;
        default: // reports, forms, modules and the like have no tables
            break;
        }
    }

    bool later() const { return format_ != TConfigVersion::V80; }

    TConfigVersion format_;
    std::string lines_;
    std::size_t count_ = 0;
    int number_ = 0;
};

} // namespace mirovar::builder
