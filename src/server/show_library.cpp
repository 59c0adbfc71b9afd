/*
 * Lists the show files of one folder and turns a client's file name into a path. List and Resolve
 * both scan the folder afresh through Files, which decides what counts as a show, so a name
 * resolves by the same rules that list it. List keeps each file's description in a cache and calls
 * the describer only for new or changed files. One mutex covers both, so a slow description makes
 * other callers wait.
 */
#include "server/show_library.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "core/error_wording.h"

namespace np {

bool IsShowFileName(const QString& name) {
    return name.endsWith(".pxg", Qt::CaseInsensitive) ||
           name.endsWith(".pxa", Qt::CaseInsensitive) ||
           name.endsWith(".fseq", Qt::CaseInsensitive);
}

// The canonical path of a folder that does not exist is empty, which then counts as having no
// folder.
TShowLibrary::TShowLibrary(const QString& folder, TShowDescriber describe)
    : folder_(folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath()),
      describe_(std::move(describe)) {}

std::vector<TShowLibrary::File> TShowLibrary::Files() const {
    std::vector<File> files;
    if (folder_.isEmpty()) return files;
    const QDir dir(folder_);
    const QFileInfoList infos = dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& info : infos) {
        if (!IsShowFileName(info.fileName())) continue;
        // A link may point anywhere; only what really lies in the folder is served.
        const QString real = info.canonicalFilePath();
        // Both sides are canonical, so comparing text is enough. With the folder /shows, a link to
        // /tmp/a.pxg gives /tmp and is skipped; a broken link gives an empty path.
        if (real.isEmpty() || QFileInfo(real).absolutePath() != folder_) continue;
        files.push_back({info.fileName().toStdString(), real, info.size(), info.lastModified()});
    }
    return files;
}

std::vector<TShowEntry> TShowLibrary::List() {
    const std::lock_guard lock(mutex_);
    std::vector<TShowEntry> entries;
    std::map<std::string, Cached> kept;
    for (const File& file : Files()) {
        auto it = cache_.find(file.name);
        // A failed description is cached too: the file is tried again only once its size or time
        // changes.
        if (it == cache_.end() || it->second.size != file.size ||
            it->second.modified != file.modified) {
            TShowEntry entry;
            entry.name = file.name;
            entry.scene = file.path.endsWith(".pxa", Qt::CaseInsensitive);
            entry.file_size = file.size;
            try {
                const TShowSummary summary = describe_(file.path.toStdString());
                entry.scene = summary.scene;
                entry.sequence = summary.sequence;
                entry.frames = summary.frames;
                entry.rows = summary.rows;
                entry.cols = summary.cols;
            } catch (const std::exception& e) {
                entry.error = ChineseErrorText(e);
            }
            it = cache_.insert_or_assign(file.name, Cached{file.size, file.modified, entry}).first;
        }
        kept.insert(*it);
        entries.push_back(it->second.entry);
    }
    // Only files seen in this scan are kept, so entries of deleted files do not pile up.
    cache_ = std::move(kept);
    return entries;
}

std::optional<std::string> TShowLibrary::Resolve(const std::string& name) {
    // Under the same lock as List: reading a file's time sets up the C library's time zone,
    // whose state the two would otherwise share unguarded as far as the thread checker sees.
    const std::lock_guard lock(mutex_);
    for (const File& file : Files())
        if (file.name == name) return file.path.toStdString();
    return std::nullopt;
}

}  // namespace np
