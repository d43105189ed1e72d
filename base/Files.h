#pragma once
// Files read whole and files written safely: whole or not at all, links and other users'
// files treated as cp and the shell treat them, private files for the user alone.

#include "base/Bytes.h"

#include <string>

namespace mirovar {

// What a read takes for a file.
enum class TReadFrom {
    // A regular file alone: anything else is refused before a byte is read, and a FIFO or a
    // device is opened non-blocking, so that no name found in a folder or typed into a window
    // can hang the read.
    RegularFile,
    // A path the user gives the command line: "-" is standard input, and pipes, FIFOs and
    // sockets are read to their end as well; devices (/dev/zero never ends) and folders are
    // still refused.
    AnyStream,
};

// Reads a whole file; fails with a Russian reason true to its cause: "Не найден файл: NAME"
// for a missing one, else the file's name and what is wrong.
TBytes ReadWholeFile(const std::string& fileName, TReadFrom from = TReadFrom::RegularFile);

// Fails with "Не найден файл: " + the path, its hint saying which part of the path is missing.
[[noreturn]] void FailMissingFile(const std::string& fileName);

// What the system's error number means, in Russian: "нет прав доступа", "это папка"...
std::string SystemReason(int error);

// Writes OUT as cp and shell redirection treat their target, but safely:
// - a new file, or an existing one with one link, is written whole or not at all: a temporary
//   file beside it, synced, then renamed into place; it is removed again when the write fails
//   or the process is stopped by SIGINT, SIGTERM or SIGHUP. A new file gets `mode` less the
//   umask; an existing one keeps its mode and owner. A file that the user may not write is
//   not replaced, whatever the folder allows;
// - a file with further hard links, or another user's file that the process may write but
//   could not give back, is rewritten in place, so that every link sees the data and the
//   owner stays;
// - a symbolic link is followed and its target written by these rules; a link to nothing is
//   refused;
// - a device, FIFO or other special file is written through, never replaced;
// - a folder is refused.
void WriteWholeFile(const std::string& fileName, ByteSpan bytes, unsigned mode = 0666);

// Creates the folder and its missing parents, the new ones readable by the owner only.
void MakePrivateFolder(const std::string& dir);

// Writes `name` in `dir` for the user alone: the folder is made as MakePrivateFolder does and
// an existing one is closed to others; neither the folder nor the file may be a symbolic link,
// the folder must belong to the user, and the file is written 0600, whole or not at all.
void WritePrivateFile(const std::string& dir, const std::string& name, ByteSpan bytes);

} // namespace mirovar
