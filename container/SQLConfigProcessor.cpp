/*
 * Loads an SQL configuration container into memory: each constructor takes in the bytes, checks
 * them, parses the table of contents and then builds the elements on both.
 */
#include "SQLConfigProcessor.h"

#include "BlockHeaders.h"

namespace mirovar {

// Hands its argument back so the check fits inside the initializer list, after memory_ is filled
// and before paragraphs_ reads it.
const TMemoryStream& TSQLReader::Checked(const TMemoryStream& memory) {
    CheckContainerFile(memory.Bytes());
    return memory;
}

TSQLReader::TSQLReader(const TMemoryStream& source)
    : memory_(TBytes(source.Bytes().begin(), source.Bytes().end())),
      paragraphs_(Checked(memory_).Bytes(), kFileHeaderSize), elements_(paragraphs_, Memory()) {}

TSQLReader::TSQLReader(TMemoryStream&& source)
    : memory_(std::move(source)), paragraphs_(Checked(memory_).Bytes(), kFileHeaderSize),
      elements_(paragraphs_, Memory()) {
    memory_.SetPosition(0);
    source.Clear();
}

TSQLReader::TSQLReader(TBytes&& bytes)
    : memory_(std::move(bytes)), paragraphs_(Checked(memory_).Bytes(), kFileHeaderSize),
      elements_(paragraphs_, Memory()) {}

bool TSQLReader::HasContainerHeader() const {
    return mirovar::HasContainerHeader(Memory());
}

} // namespace mirovar
