#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "show/show_summary.h"

namespace np {

class TShowDocument;

// Reads a show file into a document by its name's kind.
using TShowLoader = std::function<void(TShowDocument&, const std::string& path)>;
// Reads what a show file says of itself by its name's kind, for the list.
using TShowDescriber = std::function<TShowSummary(const std::string& path)>;

struct TShowEntry {
    std::string name;  // file name inside the folder, never a path
    bool scene = false;
    bool sequence = false;  // an FSEQ sequence, listed with its near-square grid
    std::int64_t file_size = 0;
    // Read from the file; all 0 with `error` set when it cannot be read.
    std::int32_t frames = 0;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::string error;
};

// The show files of one folder. Clients name a show by its file name only; a name resolves
// when it is exactly one of the listed files, so no text from a client ever becomes a path.
// Safe to use from several threads.
class TShowLibrary {
  public:
    // An empty folder name means no folder: the list is empty.
    TShowLibrary(const QString& folder, TShowDescriber describe);

    bool HasFolder() const { return !folder_.isEmpty(); }
    const QString& Folder() const { return folder_; }

    // Grid and scene files and FSEQ sequences directly in the folder, sorted by name; links that
    // lead outside the folder are left out. Each file is read once while its size and time stay the
    // same, and only as far as its header: a list costs no show's memory.
    std::vector<TShowEntry> List();

    // The path of the listed show called `name`, or nothing.
    std::optional<std::string> Resolve(const std::string& name);

  private:
    struct Cached {
        std::int64_t size = 0;
        QDateTime modified;
        TShowEntry entry;
    };
    struct File {
        std::string name;
        QString path;
        std::int64_t size;
        QDateTime modified;
    };
    std::vector<File> Files() const;

    QString folder_;  // canonical
    TShowDescriber describe_;
    std::mutex mutex_;  // guards cache_ and the reading of the folder
    std::map<std::string, Cached> cache_;
};

bool IsShowFileName(const QString& name);

}  // namespace np
