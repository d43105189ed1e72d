#pragma once
// The one exception type of the system. Its message is Windows-1251 text, like every
// string inside the core; the edges (CLI, windows) convert it for display.

#include <stdexcept>
#include <string>
#include <string_view>

namespace mirovar {

class EMirovarError : public std::runtime_error {
public:
    explicit EMirovarError(const std::string& message) : std::runtime_error(message) {}
};

// A failed internal invariant: the message is a GUID in braces, with unit name and line.
class EAssertionFailed : public EMirovarError {
public:
    EAssertionFailed(std::string_view message, std::string_view unit, int line);
};

// Throws EMirovarError with a message written in UTF-8 source text.
[[noreturn]] void Fail(std::string_view utf8Message);
// Throws EMirovarError with a message that is Windows-1251 already.
[[noreturn]] void FailW(std::string message);

} // namespace mirovar
