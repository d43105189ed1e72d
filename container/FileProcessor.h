#pragma once
// A configuration file read whole into memory, with its table of contents.

#include "MemoryStream.h"
#include "Paragraphs.h"

#include <memory>
#include <string>

namespace mirovar {

class TFileReader {
public:
    // `fileName` is a path in the system's encoding (UTF-8). Fails when the file is absent.
    explicit TFileReader(std::string fileName);

    // Reads the file, checks its header and builds its table of contents. Can be repeated.
    void Load();

    bool HasContainerHeader() const;
    bool Loaded() const { return loaded_; }
    const std::string& FileName() const { return fileName_; }
    // The container: the whole file, or in the 8.3.16+ form the 64-bit container within it.
    ByteSpan Memory() const { return memory_.Bytes().subspan(containerOffset_); }
    // The size of the whole file.
    std::size_t Size() const { return size_; }
    // Gives back the file's bytes and table of contents once what was read from them is
    // held elsewhere; the name and the size stay. Load reads them again.
    void Unload();
    // Whether the container is of the 8.3.16+ form, with 64-bit offsets.
    bool Wide() const { return wide_; }
    // The table of contents; only after a successful Load.
    const TFileParagraphList& Paragraphs() const;

private:
    std::string fileName_;
    TMemoryStream memory_;
    bool loaded_ = false;
    std::size_t size_ = 0;
    std::size_t containerOffset_ = 0;
    bool wide_ = false;
    std::unique_ptr<TFileParagraphList> paragraphs_;
};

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
