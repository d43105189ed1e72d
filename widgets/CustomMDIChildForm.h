#pragma once
// The base of every child window of the frame: a widget shown in its own sub-window of the
// frame's MDI area, destroyed with everything it owns when the user closes it.

#include <QString>
#include <QWidget>

#include <functional>

namespace mirovar {

struct TBaseInfo;

class TfrmCustomMDIChild : public QWidget {
    Q_OBJECT
public:
    explicit TfrmCustomMDIChild(QWidget* parent = nullptr);

    // The frame's status text (its second status panel), repainted at once; empty clears it.
    // Windows reach the frame through this, so they need not know the frame's class.
    static void SetStatusText(const QString& text);
    // Installed by the frame.
    static void SetStatusTextHandler(std::function<void(const QString&)> handler);

    // Puts a new child window into the frame and shows it, its size being its outer size;
    // a window that opens another (the infobase list, say) goes through this.
    static void ShowChild(TfrmCustomMDIChild* child);
    static void SetShowChildHandler(std::function<void(TfrmCustomMDIChild*)> handler);

    // Asks the frame to open the SQL window for a registered infobase, its boxes filled from
    // the record when `fillEdits`; the infobase list goes through this, so it need not know
    // the SQL window. Returns the window opened, or null when no frame is there to open it.
    using TOpenInfobaseHandler = std::function<TfrmCustomMDIChild*(const TBaseInfo&, bool)>;
    static TfrmCustomMDIChild* OpenInfobase(const TBaseInfo& info, bool fillEdits);
    static void SetOpenInfobaseHandler(TOpenInfobaseHandler handler);

    static constexpr int kDefaultWidth = 569;
    static constexpr int kDefaultHeight = 407;
};

} // namespace mirovar
