#pragma once
// A configuration file read whole into memory, with its table of contents.

#include "MemoryStream.h"
#include "Paragraphs.h"

#include "base/Files.h"

#include <memory>
#include <string>

namespace mirovar {

class TFileReader {
public:
    // `fileName` is a path in the system's encoding (UTF-8). Fails when the file is absent.
    // `from` says what Load reads: a regular file only (the windows), or also standard input
    // ("-") and pipes (the command line).
    explicit TFileReader(std::string fileName, TReadFrom from = TReadFrom::RegularFile);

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
    TReadFrom from_;
    TMemoryStream memory_;
    bool loaded_ = false;
    std::size_t size_ = 0;
    std::size_t containerOffset_ = 0;
    bool wide_ = false;
    std::unique_ptr<TFileParagraphList> paragraphs_;
};

} // namespace mirovar
