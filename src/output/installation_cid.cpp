/*
 * Supplies the CID that names this installation to E1.31 receivers. ReadKept() classifies what is
 * at the path, and LoadOrMakeCid() either returns the CID found there or makes a random one and
 * tries to store it. InstallationCid() runs that load once per process and remembers the result,
 * so one run keeps one CID even when the file could not be written. A note about a replaced CID
 * waits in pending_note, under note_mutex, until TakeInstallationCidNote() collects it.
 */
#include "output/installation_cid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace np {
namespace {

constexpr std::size_t kMaxCidFileBytes = 64;

// toRfc4122() gives the 16 bytes in the order in which the text form prints them, so a file
// starting "00112233-" yields a CID starting 00 11 22 33.
TCid FromUuid(const QUuid& uuid) {
    const QByteArray bytes = uuid.toRfc4122();
    TCid cid{};
    std::copy(bytes.begin(), bytes.begin() + 16, cid.begin());
    return cid;
}

enum class TKept { Good, Missing, Unusable, NotRegular };

struct TKeptCid {
    TKept state = TKept::Good;
    TCid cid{};
    std::string reason;  // why it cannot serve
};

// The kept CID, or why there is none. Non-blocking open: a FIFO must not hang the program.
TKeptCid ReadKept(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return {TKept::Missing, {}, {}};
        return {TKept::Unusable, {}, std::string("cannot be read (") + std::strerror(errno) + ")"};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {TKept::NotRegular, {}, "is not a regular file"};
    }
    // One byte more than the limit: a longer file fills all 65 bytes and is told apart from one of
    // exactly 64.
    char text[kMaxCidFileBytes + 1];
    std::size_t got = 0;
    while (got < sizeof text) {
        const ssize_t n = ::read(fd, text + got, sizeof text - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    ::close(fd);
    if (got > kMaxCidFileBytes)
        return {
            TKept::Unusable, {}, "is longer than " + std::to_string(kMaxCidFileBytes) + " bytes"};
    const QUuid kept =
        QUuid::fromString(QString::fromLatin1(QByteArray(text, qsizetype(got)).trimmed()));
    // Text that is no UUID parses to the null UUID, so a stored all-zero UUID counts as no CID
    // too.
    if (kept.isNull()) return {TKept::Unusable, {}, "holds no CID"};
    return {TKept::Good, FromUuid(kept), {}};
}

std::mutex note_mutex;
std::string pending_note;

}  // namespace

TCidLoad LoadOrMakeCid(const std::string& path) {
    const TKeptCid kept = ReadKept(path);
    if (kept.state == TKept::Good) return {kept.cid, {}};
    const QUuid made = QUuid::createUuid();
    TCidLoad load{FromUuid(made), {}};
    if (kept.state != TKept::Missing) load.note = "the E1.31 CID file " + path + " " + kept.reason;
    if (kept.state == TKept::NotRegular) {
        // Writing could block on a FIFO as reading would; the thing there is left alone.
        load.note += "; a new CID serves this run";
        return load;
    }
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    const int fd =
        ::open(path.c_str(),
               O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
    struct stat st {};
    bool written = false;
    if (fd >= 0) {
        // Checked again on the descriptor just opened, as the path may name something else since
        // ReadKept() closed its own.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            const QByteArray text = made.toString(QUuid::WithoutBraces).toLatin1() + "\n";
            // 36 characters and the newline make 37 bytes, within the limit ReadKept() sets. A
            // short write counts as not written.
            written = ::write(fd, text.data(), std::size_t(text.size())) == text.size();
        }
        ::close(fd);
    }
    if (!load.note.empty())
        load.note +=
            written ? "; a new CID was made and kept there" : "; a new CID serves this run";
    return load;
}

std::string InstallationCidPath() {
    return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            "/neonplay/e131-cid")
        .toStdString();
}

TCid InstallationCid() {
    static std::once_flag once;
    static TCid cid;
    // Threads that arrive during the load wait here; afterwards cid no longer changes and is read
    // without a lock.
    std::call_once(once, [] {
        TCidLoad load = LoadOrMakeCid(InstallationCidPath());
        cid = load.cid;
        std::lock_guard lock(note_mutex);
        pending_note = std::move(load.note);
    });
    return cid;
}

TCid InstallationCidFor(const std::vector<TOutputSettings>& outputs) {
    const bool e131 = std::any_of(outputs.begin(), outputs.end(), [](const TOutputSettings& s) {
        return s.protocol == TLampProtocol::E131;
    });
    return e131 ? InstallationCid() : TCid{};
}

std::string TakeInstallationCidNote() {
    std::lock_guard lock(note_mutex);
    return std::exchange(pending_note, std::string());
}

}  // namespace np
