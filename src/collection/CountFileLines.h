#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The lines of a count file as the import takes them.
//
// A line is complete when a line break (CR, LF or CR LF) ends it. A counter's upload that breaks off leaves
// a last line cut short ("…,09:45,g,1" for "…,09:45,g,12,4"), which must never become a count; yet some
// counters end their last line without a line break, and that line must not be lost either. So the complete
// lines of a file are read at once, and only a last line without line break (the open line) waits: it is
// taken once the file has stayed unchanged for UnterminatedSettleMinutes (a counter that was cut off, or that
// keeps sending its growing day file, sends it again long before). Where the FTP server knows that an upload
// broke off, it cuts the file back to its complete lines at once (KeepCompleteLines), so such a line never
// waits to be taken; it does so only while that upload is the file's one writer, so a newer upload of the same
// file is never cut.
//
// Text: a byte-order mark decides the encoding of the whole file; without one, each line on its own is
// read as UTF-8 when its bytes are valid UTF-8 and as Windows-1252 otherwise, so one damaged line cannot
// change how the others read.
class CountFileLines {
public:
    static constexpr int UnterminatedSettleMinutes = 10;

    struct Result {
        QStringList lines;
        // The last line has no line break and was left out of the lines: it waits.
        bool lastLineOpen = false;
        // That line's text, for what its start tells of the lines before it; never a count of its own.
        QString openLine;
    };

    // The file's lines; a last line without line break is one of them only when takeOpenLastLine is set.
    static Result Split(const QByteArray& bytes, bool takeOpenLastLine);
    // The length of the file's complete lines: up to and with its last line break (0 when it has none).
    static qsizetype CompleteLength(const QByteArray& bytes);
    // Cuts a file back to its complete lines, or removes it when it has none. Bytes before keepFrom were
    // there before the broken-off upload began (an append, a resumed upload) and stay, whatever they end
    // with; the file is removed only when keepFrom is 0. True when the file now holds what it should (or is
    // gone); errorText says why not.
    static bool KeepCompleteLines(const QString& path, QString& errorText, qint64 keepFrom = 0);
};
