#pragma once
// The stored configuration of an SQL infobase, already inflated into memory.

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

    bool HasContainerHeader() const;
    ByteSpan Memory() const { return memory_.Bytes(); }
    const TFileParagraphList& Paragraphs() const { return paragraphs_; }

private:
    static const TMemoryStream& Checked(const TMemoryStream& memory);

    TMemoryStream memory_;
    TFileParagraphList paragraphs_;
};

} // namespace mirovar
