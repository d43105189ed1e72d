#pragma once
// The stored configuration of an SQL infobase, already inflated into memory.

#include "ElementSet.h"
#include "MemoryStream.h"
#include "Paragraphs.h"

namespace mirovar {

class TSQLReader {
public:
    // Copies the source's bytes from its start, checks the header, reads the table of contents.
    explicit TSQLReader(const TMemoryStream& source);
    // The same, taking the bytes over instead of copying them.
    explicit TSQLReader(TMemoryStream&& source);
    explicit TSQLReader(TBytes&& bytes);
    // The elements read the reader's own bytes and list.
    TSQLReader(const TSQLReader&) = delete;
    TSQLReader& operator=(const TSQLReader&) = delete;

    bool HasContainerHeader() const;
    ByteSpan Memory() const { return memory_.Bytes(); }
    const TFileParagraphList& Paragraphs() const { return paragraphs_; }
    const TElementSet& Elements() const { return elements_; }

private:
    static const TMemoryStream& Checked(const TMemoryStream& memory);

    TMemoryStream memory_;
    TFileParagraphList paragraphs_;
    TContainerElements elements_;
};

} // namespace mirovar
