#include "container/FileProcessor.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "base/Files.h"
#include "container/BlockHeaders.h"

#include <cerrno>
#include <sys/stat.h>

namespace mirovar {

namespace {

// What the file seems to be when it is no container: the line after the message.
std::string NotContainerHint(const std::string& fileName, ByteSpan bytes) {
    std::string seems;
    if (bytes.empty())
        seems = "файл пуст";
    else if (bytes[0] == '{' || (bytes.size() > 3 && bytes[0] == 0xEF && bytes[3] == '{'))
        seems = "это текст в скобочной записи 1С, а не контейнер";
    else if (bytes.size() > 1 && bytes[0] == 'P' && bytes[1] == 'K')
        seems = "это архив ZIP, а не контейнер";
    else
        seems = "это не контейнер 1С:Предприятия 8";
    return Utf8ToWin1251Lossy("Файл " + fileName + ": " + seems +
                              "; откройте файл конфигурации (*.cf), внешней обработки "
                              "(*.epf) или отчёта (*.erf)");
}

// Runs `read` over the file's bytes; an error of a file too short for its table of contents
// says the container is empty, of one that is no container what it seems to be.
template <class TRead> auto Explained(const std::string& fileName, ByteSpan bytes, TRead&& read) {
    try {
        return read();
    } catch (EMirovarError& e) {
        if (bytes.size() <= 16 && HasContainerHeader(bytes))
            e.SetHint(Utf8ToWin1251Lossy("Файл " + fileName +
                                         " — пустой контейнер: в нём нет ни одного элемента, "
                                         "открывать нечего; сохраните конфигурацию заново"));
        else if (!HasContainerHeader(bytes))
            e.SetHint(NotContainerHint(fileName, bytes));
        throw;
    }
}

} // namespace

TFileReader::TFileReader(std::string fileName, TReadFrom from)
    : fileName_(std::move(fileName)), from_(from) {
    if (from_ == TReadFrom::AnyStream && fileName_ == "-") return;
    struct stat info {};
    // Only absence is reported here; other reasons surface from Load with their cause.
    if (::stat(fileName_.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
        FailMissingFile(fileName_);
}

void TFileReader::Load() {
    // The old table points into the old memory: both go before anything can fail.
    paragraphs_.reset();
    if (loaded_) memory_.Clear();
    loaded_ = false;
    containerOffset_ = 0;
    wide_ = false;
    memory_.Assign(ReadWholeFile(fileName_, from_));
    size_ = memory_.Size();
    const ByteSpan bytes = memory_.Bytes();
    const TContainerPlace place =
        Explained(fileName_, bytes, [&] { return LocateContainer(bytes); });
    const ByteSpan container = bytes.subspan(place.Offset);
    paragraphs_ = Explained(fileName_, bytes, [&] {
        return std::make_unique<TFileParagraphList>(container, place.Layout->FileHeaderSize,
                                                    place.Layout);
    });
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
