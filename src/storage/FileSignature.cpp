#include "storage/FileSignature.h"

#include <QFile>

#include <algorithm>
#include <atomic>

#include <sys/stat.h>
#include <time.h>

namespace pelm {

namespace {

    // Coarse file-system clocks advance in ticks of a few milliseconds; some file systems keep whole
    // seconds or two. Two seconds covers them all.
    std::atomic<int> g_grainMs { 2000 };

    int64_t nanosecondsOf(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}

FileSignature FileSignature::of(const QString& path)
{
    FileSignature signature;
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &info) != 0)
        return signature;
    signature.exists = true;
    signature.device = uint64_t(info.st_dev);
    signature.inode = uint64_t(info.st_ino);
    signature.size = int64_t(info.st_size);
    signature.modifiedNs = nanosecondsOf(info.st_mtim);
    signature.changedNs = nanosecondsOf(info.st_ctim);
    return signature;
}

bool FileSignature::isSettled(int64_t readAtNs) const
{
    // A missing file has no timestamp to go wrong: it shows up as existing once it is made.
    if (!exists)
        return true;
    return std::max(modifiedNs, changedNs) + int64_t(g_grainMs.load()) * 1'000'000 < readAtNs;
}

int FileSignature::timestampGrainMs() { return g_grainMs.load(); }

void FileSignature::setTimestampGrainMs(int ms) { g_grainMs.store(std::max(0, ms)); }

int64_t FileSignature::nowNs()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanosecondsOf(now);
}

} // namespace pelm
