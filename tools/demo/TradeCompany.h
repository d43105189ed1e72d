#pragma once

#include "tools/configbuilder/ConfigBuilder.h"

namespace mirovar::demo {

// A small trading company: catalogs, documents, registers of every kind, constants of every
// value type and one or more objects of each remaining kind, with Russian names and synonyms.
void DescribeTradeCompany(builder::TConfigBuilder& b);

} // namespace mirovar::demo
