#pragma once

#include "delivery/FTPFileItemClass.h"
#include "delivery/FTPSettingsClass.h"
#include "platform/DateTime.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The client that talks to one FTP site: logs in with a site's settings (plain FTP, FTPS with AUTH TLS
// on the control connection, or implicit TLS from the first byte), changes and reports the server's
// directory, lists it and uploads files in image type.
//
// Each call waits for the server on the caller's thread but keeps the thread's events flowing meanwhile,
// so windows stay responsive; every command gives up after 15 seconds without an answer. A call that comes
// in through those events while another is still waiting is refused rather than run on the busy session.
//
// No exception leaves the class. Every operation but GetErrorText and the clears first empties the
// message lists, so the lists describe the last operation only; failures leave their messages in the
// error list and answer false.
//
// TLS is 1.2 or later with the library's default ciphers, and the server's certificate must be signed by
// one of the system's authorities or by one in "root.pem" of the program folder, and name the host. A
// site marked FTPS never falls back to plain FTP.
class FTPSClientICSClass {
public:
    static constexpr int CommandTimeoutSeconds = 15;

    FTPSClientICSClass();
    ~FTPSClientICSClass();

    FTPSClientICSClass(const FTPSClientICSClass&) = delete;
    FTPSClientICSClass& operator=(const FTPSClientICSClass&) = delete;

    // Connects, logs in and, when the settings name one, changes to the site's folder. True when logged in.
    bool Connect(const FTPSettingsClass& settings);
    // Sends QUIT and closes the connection; false when there was none.
    bool Disconnect();
    // Lists the server's current directory into the file list.
    bool ListDirectory();
    bool GetWorkingDirectory(QString& directory);
    bool ChangeDirectory(const QString& directory);
    // Uploads a local file under the remote name into the server's current directory.
    bool PutFile(const QString& localPath, const QString& remoteName);

    // Each error message followed by a line break.
    QString GetErrorText() const;
    void ClearMessages();
    void ClearFileList();

    const QList<FTPFileItemClass>& FileList() const { return m_fileList; }
    const QStringList& ErrorList() const { return m_errors; }
    const QStringList& InformationList() const { return m_information; }
    bool IsConnected() const { return m_connected; }
    // True while a call waits for the server.
    bool IsBusy() const { return m_busy; }

    // Optional notifications: after a login, after a failed connection, after a disconnect.
    std::function<void()> OnLoggedIn;
    std::function<void()> OnConnectionError;
    std::function<void()> OnDisconnected;

    // The entries of a LIST answer, line by line, in the way every listing of this client is read. Dates
    // without a year take the year of `now`, and a date more than a day after `now` is taken from the year
    // before. A line whose date cannot be read ends the reading: the entries before it stay, the error
    // text says why and the answer is false.
    static bool ParseListing(
        const QString& listing, pelm::DateTime now, QList<FTPFileItemClass>& entries, QString& errorText);
    // One line split at runs of blanks; quoted text stays in one field with its quotes.
    static QStringList SplitListingLine(const QString& line);

    // The extra certificate authorities the client trusts: "root.pem" of the program folder.
    static QString ProgramCaFile();

private:
    struct Session;

    bool beginOperation();
    void endOperation();
    bool changeDirectory(const QString& directory);
    void closeSession();

    std::unique_ptr<Session> m_session;
    QStringList m_errors;
    QStringList m_information;
    QList<FTPFileItemClass> m_fileList;
    bool m_connected = false;
    bool m_busy = false;
};
