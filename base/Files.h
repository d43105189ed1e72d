#pragma once
// Files read whole and files written safely: whole or not at all, links and other users'
// files treated as cp and the shell treat them, private files for the user alone.

#include "base/Bytes.h"

#include <string>

namespace mirovar {

// Reads a whole file; fails with the system's reason when it cannot be opened or read.
TBytes ReadWholeFile(const std::string& fileName);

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
