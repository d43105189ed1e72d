#pragma once
// The opening of a configuration's description: its "root" element names the description
// element, whose parse and the configuration's elements make the model. The configuration-file
// road and the stored-values road open a configuration so, each with a log of its own.

#include "container/ElementSet.h"
#include "meta/MetaConfig.h"
#include "parser/ConfigVersion.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirovar {

// What a line of the opening tells: a step under way, something found, something not found
// or not read.
enum class TOpeningLine { Step, Found, Failure };

struct TOpeningEvents {
    // One line of the log, Windows-1251.
    std::function<void(const std::string& line, TOpeningLine kind)> Log;
    // The description is found and the model is to be built: what an earlier opening left for
    // it can go. The steps before leave it as it was.
    std::function<void()> Building;
    TProgressEvent Progress;
    // Whether a description that does not read says more: a text that is not UTF-8 gets a
    // line of its own, and a parse error names the description.
    bool ExplainDescription = false;
    // The kinds whose objects the model keeps (TMetaConfig).
    TKeptKinds Kept = TKeptKinds::All();
};

// What the openings of one road found, each opening writing into it as it goes.
struct TOpenedConfig {
    std::string DescriptionGuid; // as the "root" element names it
    // The line of the element not found, when the last opening stopped there; else empty.
    std::string StopReason;
    // Replaced by an opening that builds its model; an opening that stops or fails leaves it.
    std::unique_ptr<TMetaConfig> Config;
};

// root -> description identifier -> description element -> parse -> model, over `elements`
// in the layout of `version` (nullopt: 8.0, elements as they are stored). Returns whether it
// built the model; false when an element was not found (logged, in StopReason). Errors pass
// on. The missing and unread objects of the model end the log.
bool OpenConfiguration(const TElementSet& elements, std::optional<TConfigVersion> version,
                       const TOpeningEvents& events, TOpenedConfig& opened);

} // namespace mirovar
