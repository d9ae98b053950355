#pragma once

#include <QString>
#include <cstdint>

namespace pelm {

// What the file system tells about a file without reading it: which file (device and inode), its size and
// its change times. A cache of something read from a file keeps the signature of the file it read and
// trusts its copy only while the file still shows the same signature. Every file the program rewrites is
// replaced by a rename (a new inode, a new change time), and a write in place changes the size or the
// modification time; a change made within the file system's timestamp grain of the read is caught by
// isSettled.
struct FileSignature {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;

    // The signature of the file at the path now; exists is false when there is no such file.
    static FileSignature of(const QString& path);

    bool operator==(const FileSignature&) const = default;

    // Whether a copy read at readAtNs (wall-clock nanoseconds, as nowNs gives them) can be trusted while the
    // signature stays the same: the file's last change lies far enough before the read that a later write
    // gets a later timestamp. A file changed just before or during the read could be changed again
    // within the same timestamp and keep its signature, so such a copy is read again next time.
    // "Far enough" is the timestamp grain: 100 ms where the file's times carry fractions of a second (the
    // file system's clock advances in ticks of a few milliseconds), 2 seconds where they are whole seconds.
    bool isSettled(int64_t readAtNs) const;

    // The wall-clock time, in the nanoseconds of the file times.
    static int64_t nowNs();

    // The grain for times in whole seconds, and tests' way to set one grain for every file (0 goes back to
    // the grains above), so that kept copies are used soon after a change.
    static int timestampGrainMs();
    static void setTimestampGrainMs(int ms);
};

} // namespace pelm
