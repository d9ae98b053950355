#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class FTPServerSettingsClass;

// A text of the FTP server for the message log: what it runs on when it cannot run on what is stored, and
// whom its whitelist turned away. It carries its text number, so that the shell can give it in the
// operator's language, and its English text with "{0}", "{1}" … standing for the arguments.
struct FtpServerNotice {
    // Begins the message of the server's event that carries a notice: what the server runs on when it
    // cannot run on what is stored (said each time it reads its settings), and an address the whitelist
    // turned away (said once per address until the whitelist changes).
    static inline const QString EventPrefix = QStringLiteral("Notice,");

    int Code = 0;
    QString English;
    QStringList Arguments;

    // The English text with its arguments put in.
    QString Filled() const;

    // What the server cannot take as stored, found when it reads its settings:
    // - a section that could not be read whole (readFailure, the reader's reason, non-empty): the keys from
    //   the one it could not read on run on their defaults, which are named with the values in use;
    // - a stored root folder (storedRoot, as the file holds it) that can be neither found nor created, so
    //   that uploads go to another folder (inUse.RootDirectory);
    // - whitelist entries that can match no address.
    // Nothing when the stored settings switch the server off: only a switch that could not be read is said.
    static QList<FtpServerNotice> ForSettings(const QString& readFailure, const FTPServerSettingsClass& inUse,
        const QString& storedRoot, const QStringList& whiteList);
    // A login turned away by the whitelist.
    static FtpServerNotice WhiteListRefusal(const QString& address, const QString& userName);
};
