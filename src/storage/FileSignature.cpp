#include "storage/FileSignature.h"

#include <QFile>

#include <algorithm>
#include <atomic>

#include <sys/stat.h>
#include <time.h>

namespace pelm {

namespace {

    // The file-system clock of Linux advances in ticks of at most 10 ms; file systems that keep whole
    // seconds (or two, as FAT does) are covered by two seconds.
    constexpr int FineGrainMs = 100;
    constexpr int WholeSecondsGrainMs = 2000;
    std::atomic<int> g_testGrainMs { 0 };

    constexpr int64_t NsPerSecond = 1'000'000'000;

    int64_t nanosecondsOf(const timespec& t) { return int64_t(t.tv_sec) * NsPerSecond + t.tv_nsec; }

}

FileSignature FileSignature::of(const QString& path)
{
    FileSignature signature;
    struct stat info { };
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
    int grainMs = g_testGrainMs.load();
    if (grainMs <= 0)
        grainMs = modifiedNs % NsPerSecond != 0 || changedNs % NsPerSecond != 0 ? FineGrainMs : WholeSecondsGrainMs;
    return std::max(modifiedNs, changedNs) + int64_t(grainMs) * 1'000'000 < readAtNs;
}

int FileSignature::timestampGrainMs()
{
    const int test = g_testGrainMs.load();
    return test > 0 ? test : WholeSecondsGrainMs;
}

void FileSignature::setTimestampGrainMs(int ms) { g_testGrainMs.store(std::max(0, ms)); }

int64_t FileSignature::nowNs()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanosecondsOf(now);
}

} // namespace pelm
