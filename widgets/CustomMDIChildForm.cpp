/*
 * Lets child windows call on the frame through three process-wide handlers. Each static call
 * forwards to its handler if one is set and otherwise falls back: status text is dropped, a child
 * is shown by itself, and opening an infobase yields null. The handlers have no lock, so setting
 * and calling them belongs on one thread.
 */
#include "widgets/CustomMDIChildForm.h"

namespace mirovar {

namespace {

// Built on first use, so a handler can be installed whatever the order of static initialisation.
std::function<void(const QString&)>& StatusHandler() {
    static std::function<void(const QString&)> handler;
    return handler;
}

std::function<void(TfrmCustomMDIChild*)>& ShowChildHandler() {
    static std::function<void(TfrmCustomMDIChild*)> handler;
    return handler;
}

TfrmCustomMDIChild::TOpenInfobaseHandler& OpenInfobaseHandler() {
    static TfrmCustomMDIChild::TOpenInfobaseHandler handler;
    return handler;
}

} // namespace

TfrmCustomMDIChild::TfrmCustomMDIChild(QWidget* parent) : QWidget(parent) {
    setObjectName("frmCustomMDIChild");
    setWindowTitle("frmCustomMDIChild");
    // Closing deletes the object, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kDefaultWidth, kDefaultHeight);
}

void TfrmCustomMDIChild::SetStatusText(const QString& text) {
    if (StatusHandler()) StatusHandler()(text);
}

void TfrmCustomMDIChild::ShowChild(TfrmCustomMDIChild* child) {
    if (ShowChildHandler())
        ShowChildHandler()(child);
    else
        child->show(); // no frame: a window of its own
}

void TfrmCustomMDIChild::SetShowChildHandler(std::function<void(TfrmCustomMDIChild*)> handler) {
    ShowChildHandler() = std::move(handler);
}

TfrmCustomMDIChild* TfrmCustomMDIChild::OpenInfobase(const TBaseInfo& info, bool fillEdits) {
    return OpenInfobaseHandler() ? OpenInfobaseHandler()(info, fillEdits) : nullptr;
}

void TfrmCustomMDIChild::SetOpenInfobaseHandler(TOpenInfobaseHandler handler) {
    OpenInfobaseHandler() = std::move(handler);
}

void TfrmCustomMDIChild::SetStatusTextHandler(std::function<void(const QString&)> handler) {
    StatusHandler() = std::move(handler);
}

} // namespace mirovar
