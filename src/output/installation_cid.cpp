/*
 * Gives the process one 16-byte CID: the first InstallationCid() call reads it from the file at
 * InstallationCidPath(), or makes a new one and tries to store it there, and later calls return
 * the same value.
 */
#include "output/installation_cid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>
#include <mutex>

namespace np {
namespace {

TCid FromUuid(const QUuid& uuid) {
    const QByteArray bytes = uuid.toRfc4122();
    TCid cid{};
    std::copy(bytes.begin(), bytes.begin() + 16, cid.begin());
    return cid;
}

TCid LoadOrMake() {
    const QString path = QString::fromStdString(InstallationCidPath());
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QUuid kept = QUuid::fromString(QString::fromLatin1(file.readAll().trimmed()));
        // Text that is no UUID parses as null, so an empty or damaged file is treated like a
        // missing one and overwritten below.
        if (!kept.isNull()) return FromUuid(kept);
    }
    const QUuid made = QUuid::createUuid();
    // Opening for writing creates the file but not its folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(made.toString(QUuid::WithoutBraces).toLatin1() + "\n");
    return FromUuid(made);
}

}  // namespace

std::string InstallationCidPath() {
    return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            "/neonplay/e131-cid")
        .toStdString();
}

TCid InstallationCid() {
    static std::once_flag once;
    static TCid cid;
    std::call_once(once, [] { cid = LoadOrMake(); });
    return cid;
}

}  // namespace np
