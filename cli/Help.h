#pragma once
// The help of mirovar-cli: the whole text, or one command's, in Russian under a Russian
// locale and in English otherwise.

#include <string>
#include <string_view>

namespace mirovar::cli {

// Whether the locale of the messages (LC_ALL, LC_MESSAGES, LANG, in this order) is Russian.
bool RussianLocale();

// The help of every command.
std::string HelpText(bool russian);
// The help of `command`; empty for a command there is none of.
std::string CommandHelp(std::string_view command, bool russian);

// "mirovar-cli VERSION".
std::string VersionText();

} // namespace mirovar::cli
