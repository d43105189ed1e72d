#include "container/FileProcessor.h"

#include "base/Errors.h"
#include "base/Files.h"
#include "container/BlockHeaders.h"

#include <cerrno>
#include <sys/stat.h>

namespace mirovar {

TFileReader::TFileReader(std::string fileName) : fileName_(std::move(fileName)) {
    struct stat info {};
    // Only absence is reported here; other reasons surface from Load with their cause.
    if (::stat(fileName_.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
        Fail("Не найден файл: " + fileName_);
}

void TFileReader::Load() {
    // The old table points into the old memory: both go before anything can fail.
    paragraphs_.reset();
    if (loaded_) memory_.Clear();
    loaded_ = false;
    containerOffset_ = 0;
    wide_ = false;
    memory_.Assign(ReadWholeFile(fileName_));
    size_ = memory_.Size();
    const TContainerPlace place = LocateContainer(memory_.Bytes());
    const ByteSpan container = memory_.Bytes().subspan(place.Offset);
    paragraphs_ =
        std::make_unique<TFileParagraphList>(container, place.Layout->FileHeaderSize, place.Layout);
    containerOffset_ = place.Offset;
    wide_ = place.Layout->Wide;
    loaded_ = true;
}

void TFileReader::Unload() {
    paragraphs_.reset();
    memory_.Clear();
    loaded_ = false;
    containerOffset_ = 0;
}

bool TFileReader::HasContainerHeader() const {
    return mirovar::HasContainerHeader(memory_.Bytes());
}

const TFileParagraphList& TFileReader::Paragraphs() const {
    if (!loaded_ || !paragraphs_) Fail("Файл не загружен");
    return *paragraphs_;
}

} // namespace mirovar
