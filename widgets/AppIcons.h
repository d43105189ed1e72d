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

// The pictures of the SQL window's tree, by index: 0 a red circle with a white cross, 1 a
// grey-green box with a white strip over a grid of small squares (a table).
enum TTreePicture : int { PicTreeMarked = 0, PicTreeTable, TreePictureCount };
QIcon TreePicture(int index);

// A magnifying glass, for the small buttons that open a picker.
QIcon BrowseIcon();
// A gear, for the button that starts a processing run.
QIcon ProcessIcon();
// A green tick, for buttons that confirm a choice.
QIcon CheckMarkIcon();
// A red cross, for buttons that cancel a choice.
QIcon CancelCrossIcon();

} // namespace mirovar
