#pragma once
// The one exception type of the system. Its message is Windows-1251 text, like every
// string inside the core; the edges (CLI, windows) convert it for display.

#include <stdexcept>
#include <string>
#include <string_view>

namespace mirovar {

// Every message is one line: control bytes in it are written escaped (EscapeControls), so
// bytes taken from a file cannot break it up or reach a terminal. Layers that know where an
// error arose (which element, which offset) add it after the message: "message — where".
class EMirovarError : public std::runtime_error {
public:
    explicit EMirovarError(const std::string& message);

    const char* what() const noexcept override { return text_.c_str(); }
    // The message as raised, without the places added to it.
    const std::string& Message() const { return message_; }
    bool HasWhere() const { return text_.size() != message_.size(); }
    // Appends a place (Windows-1251): innermost first, the places joined by ", ".
    void AddWhere(std::string_view where);

private:
    std::string message_;
    std::string text_;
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

// Inside a catch block: an EMirovarError goes on as it is; std::bad_alloc and any other
// exception become an EMirovarError of one Russian line saying that the input is too large or
// damaged, so that no raw internal message reaches the user.
[[noreturn]] void RethrowAsMirovarError();

// Runs `action`; an EMirovarError leaving it gets the place that `where` () returns
// (Windows-1251, built only then) added to its places.
template <class TAction, class TWhere> decltype(auto) WithWhere(TWhere&& where, TAction&& action) {
    try {
        return action();
    } catch (EMirovarError& e) {
        e.AddWhere(where());
        throw;
    }
}

} // namespace mirovar
