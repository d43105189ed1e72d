#pragma once
// .1CD files for the window tests: a file infobase of 8.0 holding two stored values, the demo
// configuration's among them, and a configuration repository, which is no infobase.

#include "container/Inflate.h"
#include "tools/configbuilder/ConfigBuilder.h"
#include "tools/fixtures/StoredValues.h"
#include "tools/onecdwriter/OneCDWriter.h"

#include <QFile>
#include <QString>

namespace mirovar::test {

// A file infobase of 8.0: `config` as CONFIG's `metadata`, `dbnames` as PARAMS' `DBnames`.
inline TBytes InfobaseFile(const TBytes& config, const TBytes& dbnames) {
    onecdwriter::TOneCDWriter w({.Later = false, .Version = {8, 0, 3, 0}});
    w.AddStoredFile(w.StoredFileTable("CONFIG", false), "metadata", config);
    w.StoredFileTable("CONFIGSAVE", false);
    w.AddStoredFile(w.StoredFileTable("PARAMS", false), "DBnames", dbnames);
    return w.Build();
}

// The demo configuration as its infobase keeps it.
inline const TBytes& DemoInfobaseFile() {
    static const TBytes file = InfobaseFile(DemoStoredValues().Config, DemoStoredValues().DBNames);
    return file;
}

// The tables of a configuration repository.
inline TBytes RepositoryFile() {
    onecdwriter::TOneCDWriter w;
    for (const char* table : {"DEPOT", "USERS", "OBJECTS", "VERSIONS", "HISTORY"})
        w.Table(table, {{"ID", "N", 10}});
    return w.Build();
}

inline bool WriteBytes(const QString& path, const TBytes& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

} // namespace mirovar::test
