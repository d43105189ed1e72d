#pragma once
// The words the database names of objects are formed from ("_" + word + number), as an
// infobase's DBnames writes them. 8.1 renamed the registers and the plans of
// characteristic types; catalogs, documents, enumerations and journals kept theirs.

#include "meta/MetaBaseObj.h"

#include "parser/ConfigVersion.h"

#include <string_view>

namespace mirovar {

struct TDBKindWords {
    std::string_view CharPlan;
    std::string_view Sequence;
    std::string_view InfoReg;
    std::string_view AccumReg;
    std::string_view AccntReg;
    std::string_view CalcReg;
    // An accumulation register's totals and turnovers tables; 8.0's DBnames names none.
    std::string_view AccumTotals;
    std::string_view AccumTurnovers;
    // 8.0's tree puts a register's kind word before its name and "_Chrs" before a plan's
    // (InfoReg_InfoReg5, _Chrs_Chrs12); later versions show the table names as they are.
    bool Later;

    std::string_view Register(TMetaKind kind) const {
        switch (kind) {
        case TMetaKind::InfoReg:
            return InfoReg;
        case TMetaKind::AccumReg:
            return AccumReg;
        case TMetaKind::AccntReg:
            return AccntReg;
        default:
            return CalcReg;
        }
    }
};

inline constexpr std::string_view kReferenceWord = "Reference";
inline constexpr std::string_view kDocumentWord = "Document";
inline constexpr std::string_view kEnumWord = "Enum";
inline constexpr std::string_view kJournalWord = "DocumentJournal";
// An exchange plan's table (8.1 and later), its tabular parts "VT" after it.
inline constexpr std::string_view kExchangePlanWord = "Node";
// A business process's and a task's tables (8.1 and later), their tabular parts "VT" after.
inline constexpr std::string_view kBusinessProcessWord = "BPr";
inline constexpr std::string_view kTaskWord = "Task";
// A constant's own table (8.3); its value is its "Fld" column there.
inline constexpr std::string_view kConstantWord = "Const";

inline const TDBKindWords& DBKindWordsOf(TConfigVersion version) {
    static constexpr TDBKindWords v80{"Chrs",    "Sequence", "InfoReg", "AccumReg", "AccntReg",
                                      "CalcReg", "",         "",        false};
    // The sequence's word was not met in the infobases at hand; "Seq" is what their tables
    // are named by.
    static constexpr TDBKindWords later{"Chrc", "Seq",      "InfoRg",    "AccumRg", "AccRg",
                                        "CRg",  "AccumRgT", "AccumRgTn", true};
    return version == TConfigVersion::V80 ? v80 : later;
}

} // namespace mirovar
