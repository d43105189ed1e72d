#pragma once
// An infobase's tables kept as folders, one file per row named by its `filename`:
// DIR/config/<filename> (its `binarydata` as stored, parts joined) and DIR/params/DBNames
// (8.0: DBnames). Names are found ignoring the case of ASCII letters, as a server's usual
// collation finds its rows; two files of one name in different case are an error.

#include "sqlbase/stored/InfobaseSource.h"

#include <string>
#include <vector>

namespace mirovar {

// A missing `metadata` or `DBNames` file is an empty value, as a missing row is.
class TInfobaseFolderSource : public TInfobaseSource {
public:
    explicit TInfobaseFolderSource(std::string dir);

    // Fails when DIR/config is not a folder.
    void Connect() override;
    bool Connected() const override { return connected_; }
    void Disconnect() override { connected_ = false; }
    TBytes ReadConfigValue() override;
    TBytes ReadDBNamesValue() override;
    std::vector<TConfigElement> ReadConfigElements() override;
    std::vector<std::string> ListDatabases() override { return {}; }

private:
    std::string dir_;
    bool connected_ = false;
};

} // namespace mirovar
