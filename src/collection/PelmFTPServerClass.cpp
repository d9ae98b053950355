#include "collection/PelmFTPServerClass.h"

#include "collection/CollectionDefaults.h"
#include "collection/CountFileLines.h"
#include "collection/CounterIdCheck.h"
#include "collection/FTPServerSettingsClass.h"
#include "collection/FtpWhiteList.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "collection/UploaderListFile.h"
#include "net/ftp/FtpServer.h"
#include "platform/Clock.h"
#include "platform/ComInit.h"
#include "platform/EventPump.h"
#include "platform/Paths.h"
#include "storagefactory/StorageFactory.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <exception>
#include <limits>

namespace {

constexpr int kStepMs = 100;
constexpr int kStartDelayMs = 1000;
const QString kBanner = QStringLiteral("220 Pelm FTP Server Ready");
const QString kException = QStringLiteral("SslFtpServerException,");

// A certificate or key named without a folder lies in the program folder; an empty name stands for the
// default file there; a name of a file that does not exist leaves the server without it.
QString tlsFile(const QString& stored, const QString& defaultName)
{
    const QString name = stored.trimmed().isEmpty() ? defaultName : stored;
    QString path = name;
    if (!name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('/')))
        path = pelm::joinPath(pelm::programFolder(), name);
    else
        path = pelm::toLocalPath(name);
    return QFileInfo(path).isFile() ? path : QString();
}

}

PelmFTPServerClass::PelmFTPServerClass(const QString& applicationName)
    : m_applicationName(applicationName)
    , m_defaultPassPhrase(CollectionDefaults::TlsPassPhrase())
    , m_server(std::make_unique<pelm::ftp::FtpServer>())
    , m_rootDirectory(FTPServerSettingsClass::DefaultRootDirectory())
{
    int handler = 0;
    QString errorText;
    m_storage
        = StorageFactory::CreateFromSettings(pelm::programFolder(), 0, StorageFactory::NoStorage, handler, errorText);
    m_thread.reset(QThread::create([this] { Execute(); }));
    connectServerEvents();
}

PelmFTPServerClass::~PelmFTPServerClass()
{
    Terminate();
    // The worker may be waiting for the GUI thread: keep serving it until the worker has ended.
    while (!WaitUntilFinished(std::numeric_limits<int>::max())) { }
    if (m_thread)
        m_thread->wait();
    // Nobody is told about a server that goes with its owner.
    m_server->blockSignals(true);
    m_server->disconnectAll();
    m_server->deactivate();
}

void PelmFTPServerClass::connectServerEvents()
{
    using pelm::ftp::FtpClientInfo;
    using pelm::ftp::FtpServer;
    FtpServer* server = m_server.get();
    QObject::connect(server, &FtpServer::started, server, [this] {
        QString port;
        {
            QMutexLocker lock(&m_stateMutex);
            port = m_portText;
        }
        PostEvent(1, EventSource, EventCode, QStringLiteral("FTP Server is starting on port ") + port, QString());
    });
    QObject::connect(server, &FtpServer::stopped, server,
        [this] { PostEvent(1, EventSource, EventCode, QStringLiteral("FTP Server is stopping"), QString()); });
    QObject::connect(server, &FtpServer::clientConnected, server, [this](const FtpClientInfo& client) {
        PostEvent(0, EventSource, EventCode, QStringLiteral("Client Connect: ") + client.peerAddress, client.text());
    });
    // The server has not answered yet when the command arrives, so the answer part stays empty.
    QObject::connect(server, &FtpServer::commandReceived, server,
        [this](const FtpClientInfo& client, const QString& keyword, const QString& parameters) {
            PostEvent(0, EventSource, EventCode,
                QStringLiteral("Client Command: ") + keyword + QLatin1Char(' ') + parameters + QStringLiteral(" = "),
                client.text());
        });
    QObject::connect(
        server, &FtpServer::answerSent, server, [this](const FtpClientInfo& client, const QString& answer) {
            PostEvent(0, EventSource, EventCode,
                QStringLiteral("Answer To Client: ") + client.peerAddress + QLatin1Char(' ') + answer, client.text());
        });
    // An uploader that writes a temporary name and renames it when complete delivers the file under its
    // final name: the notice (and the uploader list) see that name, as if it had been uploaded so.
    QObject::connect(server, &FtpServer::fileRenamed, server,
        [this](const FtpClientInfo& client, const QString&, const QString& to) {
            if (QFileInfo(to).isFile())
                ServerValidatePut(client, to);
        });
    QObject::connect(server, &FtpServer::uploadFinished, server,
        [this](const FtpClientInfo& client, const QString& localPath, qint64, bool complete, qint64 writtenFrom,
            bool soleWriter) { ServerUploadFinished(client, localPath, complete, writtenFrom, soleWriter); });
    QObject::connect(server, &FtpServer::backgroundError, server,
        [this](const QString& message) { PostEvent(3, EventSource, EventCode, kException + message, QString()); });
    QObject::connect(server, &FtpServer::logText, server,
        [this](const QString& text) { PostEvent(0, EventSource, EventCode, text, QString()); });
}

void PelmFTPServerClass::Start()
{
    if (m_started || !m_thread)
        return;
    m_started = true;
    m_thread->start();
}

void PelmFTPServerClass::Terminate() { m_terminated = true; }

bool PelmFTPServerClass::Finished() const { return !m_started || m_thread->isFinished(); }

bool PelmFTPServerClass::WaitUntilFinished(int timeoutMs)
{
    return pelm::waitPumping([this] { return Finished(); }, timeoutMs, 5);
}

void PelmFTPServerClass::lockConfigure()
{
    if (!pelm::isGuiThread()) {
        m_configureMutex.lock();
        return;
    }
    while (!m_configureMutex.tryLock()) {
        pelm::processMessages();
        QThread::msleep(1);
    }
}

void PelmFTPServerClass::Execute()
{
    // The one-second start delay; a program that closes meanwhile never opens the port.
    for (int waited = 0; waited < kStartDelayMs && !Terminated(); waited += kStepMs)
        QThread::msleep(kStepMs);
    pelm::ComScope com;

    if (!Terminated()) {
        lockConfigure();
        QString failure;
        bool ok = false;
        try {
            const bool active = Configure();
            pelm::runOnGuiThreadBlocking([&] {
                if (active) {
                    ok = m_server->activate();
                    if (!ok)
                        failure = m_server->lastError();
                } else {
                    m_server->deactivate();
                    ok = true;
                }
            });
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        } catch (...) {
            failure = QStringLiteral("unknown failure");
        }
        if (ok)
            Running = true;
        m_configureMutex.unlock();
        postPendingNotices();
        if (!ok)
            PostEvent(3, EventSource, EventCode, kException + failure, QString());
    }

    while (!Terminated() && Running)
        QThread::msleep(kStepMs);

    lockConfigure();
    // A Restart on the GUI thread may have switched the server on again after this loop saw it off; the
    // server then stays on without the worker, as Restart intends. Asked to terminate, it always goes off.
    if (Terminated() || !Running) {
        pelm::runOnGuiThreadBlocking([this] {
            m_server->disconnectAll();
            m_server->deactivate();
        });
        Running = false;
    }
    m_configureMutex.unlock();
}

bool PelmFTPServerClass::Restart()
{
    lockConfigure();
    bool active = false;
    QString failure;
    try {
        m_server->disconnectAll();
        m_server->deactivate();
        if (Configure() && !m_server->activate())
            failure = m_server->lastError();
        active = m_server->isActive();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    Running = active;
    m_configureMutex.unlock();
    postPendingNotices();
    if (!failure.isEmpty())
        PostEvent(3, EventSource, EventCode, kException + failure, QString());
    return active;
}

bool PelmFTPServerClass::Configure()
{
    FTPServerSettingsClass settings;
    FTPServerSettingsClass stored;
    QStringList whiteList;
    QString readFailure;
    {
        PelmCollectConfigManagerClass manager;
        // What the reader cannot read stays at its default; an unreadable whitelist stays empty.
        if (!manager.ReadFTPServerSettings(settings)
            && manager.LastError().code == PelmCollectConfigManagerClass::ErrorRead)
            readFailure = manager.LastError().message;
        else
            manager.ReadStoredFTPServerSettings(stored);
        if (!manager.ReadFTPServerWhiteList(whiteList))
            whiteList.clear();
    }
    const QList<FtpServerNotice> notices
        = FtpServerNotice::ForSettings(readFailure, settings, stored.RootDirectory, whiteList);

    m_server->setAddress(settings.Address);
    m_server->setBanner(kBanner);
    m_server->setPort(settings.Port);
    m_server->setRootFolder(settings.RootDirectory);
    m_server->setTlsCertificateFile(tlsFile(settings.SslCertFile, FTPServerSettingsClass::DefaultSslCertFile()));
    m_server->setTlsPrivateKeyFile(tlsFile(settings.SslPrivKeyFile, FTPServerSettingsClass::DefaultSslPrivKeyFile()));
    m_server->setTlsPassPhrase(settings.SslPassPhrase.isEmpty() ? m_defaultPassPhrase : settings.SslPassPhrase);
    m_server->setAuthenticator([this](const pelm::ftp::FtpClientInfo& client, const QString& user,
                                   const QString& password) { return ServerAuthenticate(client, user, password); });
    m_server->setUploadValidator([this](const pelm::ftp::FtpClientInfo& client, const QString& localPath) {
        return ServerValidatePut(client, localPath);
    });

    {
        QMutexLocker lock(&m_stateMutex);
        // A changed whitelist may turn away addresses it let in before: each is said again.
        if (whiteList != m_whiteList)
            m_refusalsSaid.clear();
        m_whiteList = whiteList;
        m_rootDirectory = settings.RootDirectory;
        m_username = settings.Username;
        m_password = settings.Password;
        m_portText = settings.Port;
        m_pendingNotices = notices;
    }
    noteUploadFolder(settings.RootDirectory, true);
    return settings.Active;
}

void PelmFTPServerClass::postPendingNotices()
{
    QList<FtpServerNotice> notices;
    {
        QMutexLocker lock(&m_stateMutex);
        notices.swap(m_pendingNotices);
    }
    for (const FtpServerNotice& notice : notices)
        postNotice(notice);
}

void PelmFTPServerClass::postNotice(const FtpServerNotice& notice)
{
    // The translator belongs to the GUI thread.
    QString text;
    pelm::runOnGuiThreadBlocking([&] { text = TranslateNotice ? TranslateNotice(notice) : notice.Filled(); });
    PostEvent(3, EventSource, EventCode, FtpServerNotice::EventPrefix + text, QString());
}

void PelmFTPServerClass::PostEvent(int level, int source, int code, const QString& message, const QString& clientText)
{
    PelmFTPServerEvent event;
    event.ClientText = clientText;
    event.Message = message;
    event.Code = code;
    event.Source = source;
    event.Level = level;
    // Each event travels by value; the handlers belong to the GUI thread and run there only.
    pelm::runOnGuiThreadBlocking([this, event] {
        if (OnEvent)
            OnEvent(*this, event);
        if (OnDebugText)
            OnDebugText(*this, event.Message);
    });
}

bool PelmFTPServerClass::IsWhiteListed(const QString& peerAddress) const
{
    QStringList whiteList;
    {
        QMutexLocker lock(&m_stateMutex);
        whiteList = m_whiteList;
    }
    return pelm::ftpwhitelist::admits(whiteList, peerAddress);
}

int PelmFTPServerClass::GetFileType(const QString& fileName, QString& siteId, QString& deviceId)
{
    siteId.clear();
    deviceId.clear();
    if (fileName.size() >= 25 && fileName.startsWith(QLatin1String("C_")) && fileName.count(QLatin1Char('_')) == 4) {
        const QStringList parts = fileName.split(QLatin1Char('_'));
        siteId = parts.at(1);
        deviceId = parts.at(2);
        return KindCountFile;
    }
    if (fileName.size() > 9 && fileName.startsWith(QLatin1String("DF")))
        return KindDfFile;
    return 0;
}

pelm::ftp::FtpAuthResult PelmFTPServerClass::ServerAuthenticate(
    const pelm::ftp::FtpClientInfo& client, const QString& userName, const QString& password)
{
    pelm::ftp::FtpAuthResult result;
    if (!IsWhiteListed(client.peerAddress)) {
        PostEvent(3, EventSource, EventCode,
            QStringLiteral("Excluded by whitelist: ") + client.peerAddress + QStringLiteral(" user=") + userName,
            QString());
        // A sensor tries again and again: the message log hears of each address once per whitelist.
        bool firstTime = false;
        {
            QMutexLocker lock(&m_stateMutex);
            firstTime = !m_refusalsSaid.contains(client.peerAddress);
            if (firstTime)
                m_refusalsSaid.insert(client.peerAddress);
        }
        if (firstTime)
            postNotice(FtpServerNotice::WhiteListRefusal(client.peerAddress, userName));
        return result;
    }
    bool match = false;
    bool noPassword = false;
    {
        QMutexLocker lock(&m_stateMutex);
        // An empty password (settings written while the defaults file was missing) would let anyone on the
        // whitelist in: it never matches.
        noPassword = m_password.isEmpty();
        match = !noPassword && userName == m_username && password == m_password;
        if (match)
            result.homeFolder = m_rootDirectory;
    }
    if (noPassword) {
        PostEvent(3, EventSource, EventCode,
            QStringLiteral("Login refused: no password is set in the FTP server settings: ") + client.peerAddress
                + QStringLiteral(" user=") + userName,
            QString());
        return result;
    }
    if (!match) {
        PostEvent(3, EventSource, EventCode,
            QStringLiteral("Incorrect user/pass: ") + client.peerAddress + QStringLiteral(" user=") + userName,
            QString());
        return result;
    }
    result.accepted = true;
    return result;
}

bool PelmFTPServerClass::ServerValidatePut(const pelm::ftp::FtpClientInfo& client, const QString& localPath)
{
    const QString name = pelm::fileNameOf(localPath);
    QString siteId;
    QString deviceId;
    const int kind = GetFileType(name, siteId, deviceId);
    if (kind == KindCountFile || kind == KindDfFile) {
        PostEvent(0, EventSource, EventCode,
            QStringLiteral("FileRX,") + client.peerAddress + QLatin1Char(',') + localPath + QLatin1Char(',')
                + QString::number(kind),
            client.text());
    } else {
        PostEvent(3, EventSource, EventCode,
            QStringLiteral("UnknownFileType,") + client.peerAddress + QLatin1Char(',') + name, client.text());
    }
    if (kind == KindCountFile)
        noteUploadFolder(pelm::folderOf(localPath), false);
    if (!siteId.isEmpty() && !deviceId.isEmpty()) {
        // The ids come from the sensor; one that could not serve in a path, or that would add fields to
        // the list's line, is not recorded.
        if (!pelm::isPathSafeCounterId(siteId) || !pelm::isPathSafeCounterId(deviceId)
            || siteId.contains(QLatin1Char(',')) || deviceId.contains(QLatin1Char(','))) {
            PostEvent(3, EventSource, EventCode,
                QStringLiteral("Counter id refused, uploader list not updated: ") + client.peerAddress
                    + QLatin1Char(',') + name,
                client.text());
        } else {
            // A list that cannot be written never stops the upload.
            QString errorText;
            UploaderListFile::Update(
                UploaderListFile::FilePath(), client.peerAddress, siteId, deviceId, pelm::now(), errorText);
        }
    }
    return true;
}

QString PelmFTPServerClass::RootDirectory() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_rootDirectory;
}

void PelmFTPServerClass::ServerUploadFinished(const pelm::ftp::FtpClientInfo& client, const QString& localPath,
    bool complete, qint64 writtenFrom, bool soleWriter)
{
    QString siteId;
    QString deviceId;
    if (complete || GetFileType(pelm::fileNameOf(localPath), siteId, deviceId) != KindCountFile
        || !QFileInfo(localPath).isFile())
        return;
    // The file now holds what another upload wrote (the counter's re-send, which may already have been told
    // it arrived): it is that upload's, exactly as sent.
    if (!soleWriter) {
        PostEvent(3, EventSource, EventCode,
            QStringLiteral("Upload broken off, the file is left as a newer upload wrote it: ") + client.peerAddress
                + QLatin1Char(',') + localPath,
            client.text());
        return;
    }
    // The counter was told the upload failed and sends the file again; till then its last line, cut short
    // where the transfer stopped, must not be read as a count. Its complete lines may be imported meanwhile.
    // What the file held before this upload began writing (an APPE, a resumed upload) is not its to cut.
    QString errorText;
    if (CountFileLines::KeepCompleteLines(localPath, errorText, writtenFrom))
        PostEvent(3, EventSource, EventCode,
            QStringLiteral("Upload broken off, only its complete lines are kept: ") + client.peerAddress
                + QLatin1Char(',') + localPath,
            client.text());
    else
        PostEvent(3, EventSource, EventCode,
            QStringLiteral("Upload broken off, its cut line could not be removed: ") + client.peerAddress
                + QLatin1Char(',') + localPath + QStringLiteral(": ") + errorText,
            client.text());
}

void PelmFTPServerClass::noteUploadFolder(const QString& folder, bool isRoot)
{
    // Enough for every root an operator tries in one run and the sub-folders counters upload to; the
    // registered counters' own folders are searched besides.
    constexpr qsizetype kMaxFolders = 64;
    const QString entry = pelm::includeTrailingDelimiter(pelm::toLocalPath(folder));
    if (folder.isEmpty())
        return;
    QMutexLocker lock(&m_stateMutex);
    if (!isRoot && m_uploadFolders.contains(entry))
        return;
    m_uploadFolders.removeAll(entry);
    m_uploadFolders.insert(isRoot || m_uploadFolders.isEmpty() ? 0 : 1, entry);
    while (m_uploadFolders.size() > kMaxFolders)
        m_uploadFolders.removeLast();
}

QStringList PelmFTPServerClass::UploadFolders() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_uploadFolders;
}

QString PelmFTPServerClass::Username() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_username;
}

QStringList PelmFTPServerClass::WhiteList() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_whiteList;
}
