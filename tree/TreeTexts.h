#pragma once
// The fixed texts of the metadata trees, in Windows-1251, converted once: the labels of an
// object's rows ("Синоним: ", "Тип: "...) and the captions of the sections. One home for
// every tree that shows them.

#include <string>

namespace mirovar {

struct TTreeTexts {
    std::string Metadata;
    std::string Task;
    std::string Synonym;
    std::string Comment;
    std::string ShortComment;
    std::string Brief;
    std::string Detailed;
    std::string Vendor;
    std::string Version;
    std::string Type;
    std::string Length;
    std::string Precision;
    std::string TypeField;
    std::string NumberField;
    std::string StringField;
    std::string DateField;
    std::string RefField;
    std::string BooleanField;
    std::string Constants;
    std::string Journals;
    std::string Columns;
    std::string Catalogs;
    std::string Attributes;
    std::string TabularParts;
    std::string Enums;
    std::string Values;
    std::string Documents;
    std::string Sequences;
    std::string InfoRegs;
    std::string AccumRegs;
    std::string AccntRegs;
    std::string CalcRegs;
    std::string Dimensions;
    std::string Resources;
    std::string Reports;
    std::string Processors;
    std::string AcctPlans;
    std::string CalcPlans;
    std::string Numerators;
    std::string Common;
    std::string Roles;
    std::string Forms;
    std::string Interfaces;
    std::string Modules;
    std::string Pictures;
    std::string CharPlans;
    std::string ExchangePlans; // 8.1 and later
    std::string BusinessProcesses;
    std::string Tasks;
    std::string Addressing; // a task's "Реквизиты адресации"
    // The value kinds by number: unknown, string, number, date, reference, composite.
    std::string KindNames[6];
    std::string Boolean; // the kind of {"B"} in 8.1 and later
};

const TTreeTexts& TreeTexts();

} // namespace mirovar
