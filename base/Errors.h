#pragma once
// The one exception type of the system. Its message is Windows-1251 text, like every
// string inside the core; the edges (CLI, windows) convert it for display.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mirovar {

// What the byte offset of an error's place counts in.
enum class TOffsetIn : std::uint8_t {
    None,          // no offset is known
    TocPage,       // a page of the table of contents, from the start of the container
    TocEntry,      // an entry of the table of contents, from the start of the container
    ElementHeader, // an element's header, from the start of the container
    Compressed,    // the compressed data being inflated, from their start
    Text,          // the brace text being parsed, from its start
};

// Where an error arose, as data: the same the text after the dash says in words, for a
// caller that acts on it. Innermost first: an outer layer fills in only what is still unknown.
struct TErrorPlace {
    // The name of the element (Windows-1251, whole); an element may have an empty name.
    std::optional<std::string> Element = std::nullopt;
    TOffsetIn OffsetIn = TOffsetIn::None;
    std::uint64_t Offset = 0;

    bool operator==(const TErrorPlace&) const = default;
};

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
    const TErrorPlace& Place() const { return place_; }

    // A line that says what the input seems to be and what to do, shown after the message
    // (Windows-1251, control bytes escaped); empty when there is none. The first one set stays.
    const std::string& Hint() const { return hint_; }
    void SetHint(std::string_view hint);

    // Appends a place (Windows-1251) to the text alone: innermost first, the places joined
    // by ", ".
    void AddWhere(std::string_view where);
    // Appends "элемент NAME" (the name cut short in the text) and records the element.
    void AddElement(std::string_view name);
    // Appends the offset in words ("байт 7 сжатых данных", "символ 8" for offset 7...) and
    // records it.
    void AddOffset(TOffsetIn in, std::uint64_t offset);

private:
    std::string message_;
    std::string text_;
    std::string hint_;
    TErrorPlace place_;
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

// Runs `action`; an EMirovarError leaving it arose in the element `name` (AddElement).
template <class TAction> decltype(auto) InElement(std::string_view name, TAction&& action) {
    try {
        return action();
    } catch (EMirovarError& e) {
        e.AddElement(name);
        throw;
    }
}

// Runs `action`; an EMirovarError leaving it arose at `offset` (AddOffset).
template <class TAction>
decltype(auto) AtOffset(TOffsetIn in, std::uint64_t offset, TAction&& action) {
    try {
        return action();
    } catch (EMirovarError& e) {
        e.AddOffset(in, offset);
        throw;
    }
}

} // namespace mirovar
