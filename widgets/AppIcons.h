#pragma once
// The program's pictures, drawn in code so that they scale and need no image files.

#include <QIcon>

namespace mirovar {

// The frame's image list, by index: 0 an open folder, 1 an open door, 2 a clipboard with a
// pencil, 3 a blue information sign, 4 a carton with a red arrow pointing up, 5 a green
// arrow pointing right, 6 a yellow folder, 7 an arrow pointing down into a tray.
enum TFramePicture : int {
    PicOpenFolder = 0,
    PicOpenDoor,
    PicClipboard,
    PicInformation,
    PicCartonUp,
    PicArrowRight,
    PicFolder,
    PicTrayDown,
    FramePictureCount
};

QIcon FramePicture(int index);
// The program's own icon: a small tree of metadata.
QIcon ApplicationIcon();
// A black cross, for buttons that close a dialog.
QIcon CloseCrossIcon();

} // namespace mirovar
