#include "collection/FtpServerNotice.h"

#include "collection/FTPServerSettingsClass.h"
#include "collection/FtpWhiteList.h"
#include "core/FormatMessageText.h"
#include "platform/Paths.h"

namespace {

constexpr int SettingsNotReadWhole = 14031;
constexpr int RootFolderOutOfReach = 14032;
constexpr int WhiteListEntryMatchesNothing = 14033;
constexpr int RefusedByWhiteList = 14034;

// Keys of the FTPServer section in the order the reader takes them, with the value in use as the log shows
// it (secrets as "****").
QList<std::pair<QString, QString>> keysInUse(const FTPServerSettingsClass& s)
{
    const QString hidden = QStringLiteral("****");
    return {
        { QStringLiteral("Active"), s.Active ? QStringLiteral("Y") : QStringLiteral("N") },
        { QStringLiteral("Address"), s.Address },
        { QStringLiteral("Port"), s.Port },
        { QStringLiteral("Username"), s.Username },
        { QStringLiteral("Password"), hidden },
        { QStringLiteral("SslCertFile"), s.SslCertFile },
        { QStringLiteral("SslPrivKeyFile"), s.SslPrivKeyFile },
        { QStringLiteral("SslPassPhrase"), hidden },
        { QStringLiteral("RootDirectory"), s.RootDirectory },
    };
}

} // namespace

QString FtpServerNotice::Filled() const { return pelm::fillPlaceholders(English, Arguments); }

QList<FtpServerNotice> FtpServerNotice::ForSettings(const QString& readFailure, const FTPServerSettingsClass& inUse,
    const QString& storedRoot, const QStringList& whiteList)
{
    QList<FtpServerNotice> notices;
    // The reader names the element it stopped at; from that key on the defaults are in force. A file that
    // could not be read at all names none: every key is at its default.
    const auto keys = keysInUse(inUse);
    qsizetype first = 0;
    for (qsizetype i = 0; !readFailure.isEmpty() && i < keys.size(); ++i) {
        if (readFailure.contains(QStringLiteral("Brindlecot:") + keys.at(i).first)) {
            first = i;
            break;
        }
    }
    // A server the operator switched off stores nothing and admits nobody: nothing to say. One that is off
    // because its switch could not be read is.
    if (!inUse.Active && (readFailure.isEmpty() || first > 0))
        return notices;
    if (!readFailure.isEmpty()) {
        QStringList values;
        for (qsizetype i = first; i < keys.size(); ++i)
            values << keys.at(i).first + QLatin1Char(' ') + keys.at(i).second;
        notices << FtpServerNotice { SettingsNotReadWhole,
            QStringLiteral("The FTP server settings in PelmPull.xml could not be read whole ({0}). The FTP Server "
                           "runs on these values instead: {1}. Correct them in the FTP Server settings (Dizuruz "
                           "Units, FTP Server)."),
            { readFailure, values.join(QStringLiteral(", ")) } };
    } else if (pelm::toLocalPath(storedRoot) != inUse.RootDirectory) {
        notices << FtpServerNotice { RootFolderOutOfReach,
            QStringLiteral("The FTP root folder {0} stored in PelmPull.xml can be neither found nor created. The FTP "
                           "Server stores uploads in {1} instead, until it is started again with the folder in "
                           "reach."),
            { storedRoot, inUse.RootDirectory } };
    }
    for (const QString& entry : whiteList) {
        if (!entry.isEmpty() && !pelm::ftpwhitelist::canMatch(entry))
            notices << FtpServerNotice { WhiteListEntryMatchesNothing,
                QStringLiteral("The FTP whitelist entry {0} can match no address, so it admits no counter. Correct "
                               "it in the FTP Server settings (Dizuruz Units, FTP Server, Whitelist): an entry is an "
                               "address such as 192.168.0.20, with * for any part, or a range of two whole "
                               "addresses such as 192.168.0.10-192.168.0.20."),
                { entry } };
    }
    return notices;
}

FtpServerNotice FtpServerNotice::WhiteListRefusal(const QString& address, const QString& userName)
{
    return FtpServerNotice { RefusedByWhiteList,
        QStringLiteral("The FTP Server turned away a login from {0} (user {1}): the address is not on the FTP "
                       "whitelist, so nothing it uploads is received. If it is one of your counters, add it to the "
                       "whitelist (Dizuruz Units, FTP Server, Whitelist)."),
        { address, userName } };
}
