#include "SQLConfigProcessor.h"

#include "BlockHeaders.h"

namespace mirovar {

const TMemoryStream& TSQLReader::Checked(const TMemoryStream& memory) {
    CheckContainerFile(memory.Bytes());
    return memory;
}

TSQLReader::TSQLReader(const TMemoryStream& source)
    : memory_(source.Data()), paragraphs_(Checked(memory_).Bytes(), kFileHeaderSize) {}

TSQLReader::TSQLReader(TMemoryStream&& source) : TSQLReader(source.Take()) {}

TSQLReader::TSQLReader(TBytes&& bytes)
    : memory_(std::move(bytes)), paragraphs_(Checked(memory_).Bytes(), kFileHeaderSize) {}

bool TSQLReader::HasContainerHeader() const {
    return mirovar::HasContainerHeader(Memory());
}

} // namespace mirovar
