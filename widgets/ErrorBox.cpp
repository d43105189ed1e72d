/*
 * Turns a failure in a window's handler into one message for the user. RunGuarded catches what the
 * handler throws, and ShowCurrentException throws it again to learn its type. ExceptionMessage
 * then makes the text, which ShowErrorBox gives to the presenter or, when none is set, to a
 * message box.
 */
#include "widgets/ErrorBox.h"

#include "widgets/QtText.h"

#include <new>

#include "base/Encoding.h"
#include "base/Errors.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

namespace mirovar {

namespace {

TErrorPresenter& Presenter() {
    static TErrorPresenter presenter;
    return presenter;
}

// The box belongs to the active window, or to the frame when none is active.
QWidget* BoxParent() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(widget)) return widget;
    return nullptr;
}

} // namespace

QString ErrorBoxText(const QString& message) {
    // The empty message is tested first, as back() needs a character. A final "!" (0x21) sorts
    // before "." (0x2E) and stays as it is; a final letter gets the full stop.
    if (message.isEmpty() || message.back() <= QLatin1Char('.')) return message;
    return message + QLatin1Char('.');
}

QString ExceptionMessage(const std::exception& error) {
    // The hint takes a second line only when there is one.
    if (const auto* own = dynamic_cast<const EMirovarError*>(&error))
        return own->Hint().empty()
                   ? FromWin1251(own->what())
                   : FromWin1251(own->what()) + QLatin1Char('\n') + FromWin1251(own->Hint());
    // Running out of memory is what a damaged or huge input leads to: said as the core says it.
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QString::fromUtf8(
            "Файл слишком велик или повреждён: не хватает памяти для его чтения");
    return QString::fromLocal8Bit(error.what());
}

void SetErrorPresenter(TErrorPresenter presenter) {
    Presenter() = std::move(presenter);
}

void ShowErrorBox(const QString& message) {
    const QString text = ErrorBoxText(message);
    if (Presenter()) {
        Presenter()(text);
        return;
    }
    QMessageBox::critical(BoxParent(), QString::fromLatin1(kApplicationTitle), text);
}

void ShowCurrentException() {
    try {
        // A bare throw with no exception being handled would end the program through
        // std::terminate.
        throw;
    } catch (const std::exception& error) {
        ShowErrorBox(ExceptionMessage(error));
    } catch (...) {
        ShowErrorBox(QString::fromUtf8("Неизвестная ошибка"));
    }
}

void RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        ShowCurrentException();
    }
}

} // namespace mirovar
