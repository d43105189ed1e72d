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
    ByteSpan Memory() const { return memory_.Bytes(); }
    std::size_t Size() const { return memory_.Size(); }
    // The table of contents; only after a successful Load.
    const TFileParagraphList& Paragraphs() const;

private:
    std::string fileName_;
    TMemoryStream memory_;
    bool loaded_ = false;
    std::unique_ptr<TFileParagraphList> paragraphs_;
};

// Reads a whole file; fails with the system's reason when it cannot be opened or read.
TBytes ReadWholeFile(const std::string& fileName);

// Writes the file whole or not at all: a temporary file beside it, renamed into place, so
// a failure leaves the old file (or none). `mode` is the new file's permission bits.
void WriteWholeFile(const std::string& fileName, ByteSpan bytes, unsigned mode = 0644);

// Creates the folder and its missing parents, the new ones readable by the owner only.
void MakePrivateFolder(const std::string& dir);

} // namespace mirovar
