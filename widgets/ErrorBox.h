#pragma once
// The error box that every window shows for an error that ends one of its handlers.

#include <QString>

#include <exception>
#include <functional>

namespace mirovar {

inline constexpr const char* kApplicationTitle = "Mirovar";

// The text of the error box: the message with a full stop after it, unless it ends in "."
// or in a character that sorts before it (such as "!" or a space), or is empty.
QString ErrorBoxText(const QString& message);
// The message of an exception as the user reads it; the system's own are Windows-1251.
QString ExceptionMessage(const std::exception& error);

// Shows the error box: the stop icon, the application title and ErrorBoxText(message).
// Replaceable, so tests can see what would be shown.
using TErrorPresenter = std::function<void(const QString& text)>;
void SetErrorPresenter(TErrorPresenter presenter);
void ShowErrorBox(const QString& message);

// Shows the exception being handled; call it from a catch block only.
void ShowCurrentException();

// Runs `handler`; whatever it throws ends it and is shown in the error box.
void RunGuarded(const std::function<void()>& handler);

} // namespace mirovar
