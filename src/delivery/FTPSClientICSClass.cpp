/*
 * Runs FTP and FTPS commands through libcurl for a caller that must keep its own events flowing.
 * Each public command passes the m_busy guard of beginOperation and endOperation, rebuilds one
 * request on the session's single curl handle with prepare(), and runs it with perform() on a
 * worker thread while the calling thread pumps events. Connect creates the Session and must
 * succeed before the other commands do anything. The session keeps the site settings, their byte
 * forms for curl, the server folder it tracks and the buffers the callbacks fill. Listing text is
 * split into fields and read as FTPFileItemClass entries, with yearless dates placed relative to
 * the current time, while each command's messages collect in m_errors and m_information.
 */
#include "delivery/FTPSClientICSClass.h"

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <array>
#include <atomic>
#include <curl/curl.h>
#include <limits>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <optional>
#include <thread>

namespace {

// A listing larger than this is refused rather than held in memory.
constexpr qsizetype MaximumListingBytes = 64 * 1024 * 1024;
// How often a waiting caller looks whether the library is done; the thread's events run in between.
constexpr int PollMilliseconds = 10;

// The function-local static makes curl_global_init run only on the first call; later constructions
// skip it.
void initialiseLibrary()
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

// The library blocks while it waits for the server, and some of its waits (the answer after a transfer,
// the answer to QUIT) cannot be split into steps. So it works on a thread of its own while the caller's
// thread keeps its events running, which also lets a server on the caller's thread answer.
void runAside(const std::function<void()>& work)
{
    // Atomic because the worker thread writes it while the waiting thread reads it.
    std::atomic<bool> done { false };
    // work and done are captured by reference; both outlive the thread because it is joined before
    // this function returns.
    std::thread worker([&] {
        work();
        done = true;
    });
    // The limit is the largest int, so the wait ends only when work returns; done is checked every
    // 10 ms, with the thread's events running in between.
    pelm::waitPumping([&] { return done.load(); }, std::numeric_limits<int>::max(), PollMilliseconds);
    // Joining after done is seen also makes everything work wrote, such as perform's result,
    // visible here.
    worker.join();
}

// The host goes into a URL; anything but a host name or an address could change what the URL means.
bool isAcceptableHost(const QString& host)
{
    // 253 characters is the longest host name in dotted text form.
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        // The colon admits IPv6 literals, which baseUrl wraps in brackets. '/', '@', '?', '#' and
        // brackets are refused, so "example.com/x" fails at the '/' while "ftp.example.org"
        // passes.
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.'
            || u == u'-' || u == u'_' || u == u':';
        if (!ok)
            return false;
    }
    return true;
}

// Server paths are sent whole: every character of the path, slashes included, is escaped, so the URL
// parser of the library never reads dot segments or separators of its own into it.
QByteArray escapedPath(const QString& path) { return QUrl::toPercentEncoding(path); }

QString withTrailingSlash(const QString& folder)
{
    // Example: "/pub" becomes "/pub/", and "/pub/" stays as it is.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The folder named in the last "257" reply of the request: the text between the first quote and its
// partner, a doubled quote standing for one.
bool directoryFromReplies(const QByteArray& replies, QString& directory)
{
    // Lines are walked from last to first, so a 257 reply that arrives later wins over earlier
    // ones. Example: 257 "/a ""b""" is taken as /a "b".
    const QList<QByteArray> lines = replies.split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QByteArray line = it->trimmed();
        if (!line.startsWith("257"))
            continue;
        const qsizetype open = line.indexOf('"');
        // A 257 line without a quote, or whose quote is never closed, ends the search with false
        // rather than looking further back.
        if (open < 0)
            return false;
        QByteArray name;
        for (qsizetype i = open + 1; i < line.size(); ++i) {
            if (line[i] == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    name.append('"');
                    ++i;
                    continue;
                }
                directory = QString::fromUtf8(name);
                return true;
            }
            name.append(line[i]);
        }
        return false;
    }
    return false;
}

// Only the first three letters of the listing's month are compared, so "march" matches "mar" as
// well.
const std::array<const char*, 12> MonthNames
    = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };

std::optional<int> decimal(const QString& text)
{
    // At most nine digits keeps toInt below 2,147,483,647. The check for 127 rejects digits from
    // other scripts, which isDigit accepts.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (const QChar c : text) {
        if (!c.isDigit() || c.unicode() > 127)
            return std::nullopt;
    }
    return text.toInt();
}

// "12 Mar 2024" or "12 Mar 2024 10:15" (seconds optional); month names in English, short or long.
bool parseListingDate(const QString& text, pelm::DateTime& result)
{
    // Example: "12 Mar 2024 10:15" splits into 12, Mar, 2024 and 10:15.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 3 && parts.size() != 4)
        return false;
    const std::optional<int> day = decimal(parts[0]);
    const std::optional<int> year = decimal(parts[2]);
    const QString monthText = parts[1].toLower();
    int month = 0;
    for (size_t i = 0; i < MonthNames.size(); ++i) {
        // Example: "september" is cut to "sep" and gives month 9.
        if (monthText.size() >= 3 && QString::fromLatin1(MonthNames[i]) == monthText.left(3)) {
            month = int(i) + 1;
            break;
        }
    }
    // Ranges are left to tryEncodeDateTime, so day 31 of February fails there rather than here.
    if (!day || !year || month == 0)
        return false;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (parts.size() == 4) {
        const QStringList clock = parts[3].split(QLatin1Char(':'));
        if (clock.size() < 2 || clock.size() > 3)
            return false;
        const std::optional<int> h = decimal(clock[0]);
        const std::optional<int> m = decimal(clock[1]);
        // A time without seconds counts them as 0: "10:15" gives 10, 15, 0.
        const std::optional<int> s = clock.size() == 3 ? decimal(clock[2]) : std::optional<int>(0);
        if (!h || !m || !s)
            return false;
        hour = *h;
        minute = *m;
        second = *s;
    }
    return pelm::DateTime::tryEncodeDateTime(*year, month, *day, hour, minute, second, 0, result);
}

// Receives the server's reply lines from the control connection; returning the full count tells
// curl to go on.
size_t collectReply(char* data, size_t size, size_t count, void* userData)
{
    static_cast<QByteArray*>(userData)->append(data, qsizetype(size * count));
    return size * count;
}

size_t collectBody(char* data, size_t size, size_t count, void* userData)
{
    auto* body = static_cast<QByteArray*>(userData);
    const size_t bytes = size * count;
    // Returning fewer bytes than were offered makes curl end the listing once it would pass 64
    // MiB.
    if (body->size() + qsizetype(bytes) > MaximumListingBytes)
        return 0; // ends the transfer with a write error
    body->append(data, qsizetype(bytes));
    return bytes;
}

size_t readUpload(char* buffer, size_t size, size_t count, void* userData)
{
    // A return of 0 at end of file ends the upload; a read error aborts it.
    const qint64 read = static_cast<QFile*>(userData)->read(buffer, qint64(size * count));
    return read < 0 ? CURL_READFUNC_ABORT : size_t(read);
}

// The authorities of "root.pem" are trusted besides the system's; a file that is there but unreadable
// fails the handshake rather than being passed over.
CURLcode addProgramAuthorities(CURL*, void* sslContext, void* userData)
{
    // userData is the session's caFile, passed in prepare. An empty or missing file leaves only
    // the system's authorities.
    const auto* caFile = static_cast<const QByteArray*>(userData);
    if (caFile->isEmpty() || !QFileInfo::exists(QString::fromLocal8Bit(*caFile)))
        return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    // X509_STORE_load_file returns 1 on success; anything else fails the handshake.
    if (!store || X509_STORE_load_file(store, caFile->constData()) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

}

// Ties one curl handle to one site. The curl callbacks get the addresses of replies, body,
// errorBuffer and caFile, so those fields must live as long as the handle does.
struct FTPSClientICSClass::Session {
    Session()
        : easy(curl_easy_init())
    {
    }
    // The cleanup goes through runAside because it waits on the server's answer to QUIT.
    ~Session()
    {
        // Closing the handle's connection sends QUIT to the server and waits for its answer.
        if (easy)
            runAside([this] { curl_easy_cleanup(easy); });
    }
    // A copy would share the handle, and both destructors would clean it up.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    QByteArray baseUrl() const
    {
        // The ftps scheme means TLS from the first byte; otherwise the connection starts plain and
        // the CURLOPT_USE_SSL setting in prepare asks for TLS.
        const QString scheme = settings.ImplicitSSL ? QStringLiteral("ftps") : QStringLiteral("ftp");
        const QString host = settings.Address.contains(QLatin1Char(':'))
            ? QLatin1Char('[') + settings.Address + QLatin1Char(']')
            : settings.Address;
        return (scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(settings.Port)).toUtf8();
    }
    QByteArray folderUrl(const QString& folder) const
    {
        // Example: folder "/pub" gives the base URL followed by "/%2Fpub%2F", since escapedPath
        // encodes the slashes too.
        return baseUrl() + '/' + escapedPath(withTrailingSlash(folder));
    }

    // Every request starts from the same options, so the pool's connection fits each one and is reused.
    void prepare(const QByteArray& url)
    {
        // The reset clears every option of the previous request, such as NOBODY, UPLOAD or
        // POSTQUOTE, while the cached connection stays open for reuse.
        curl_easy_reset(easy);
        replies.clear();
        body.clear();
        // Emptied so that errorText falls back to curl_easy_strerror when curl writes no detail
        // for this request.
        errorBuffer[0] = '\0';
        urlText = url;
        curl_easy_setopt(easy, CURLOPT_URL, urlText.constData());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
        // The request runs on a worker thread, where the library must not use signals for its
        // timeouts.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(CommandTimeoutSeconds));
        curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(CommandTimeoutSeconds));
        curl_easy_setopt(easy, CURLOPT_ACCEPTTIMEOUT_MS, long(CommandTimeoutSeconds) * 1000L);
        // A transfer slower than 1 byte per second for CommandTimeoutSeconds is abandoned as
        // stalled.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(CommandTimeoutSeconds));
        // The login of a site lasts until it is disconnected, however long it sits idle in between.
        curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 24L * 3600L);
        // Keeps only the one logged-in connection in the handle's pool.
        curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, 1L);
        // Sends the whole folder path in one CWD rather than one CWD per path segment.
        curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
        // replies gathers the server's reply lines, which Connect and directoryFromReplies read;
        // body gathers listing data.
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &collectReply);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &replies);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collectBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        // Without a username no login is set, and curl uses its own default login.
        if (!settings.Username.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_USERNAME, username.constData());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, password.constData());
        }
        // Active mode: "-" lets curl choose the local address for the data connection.
        if (!settings.Passive)
            curl_easy_setopt(easy, CURLOPT_FTPPORT, "-");
        if (settings.ImplicitSSL || settings.SSLTLS) {
            // An FTPS site that refuses TLS is not used at all: nothing goes over it in the clear.
            curl_easy_setopt(easy, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
            // AuthenticationType 2 asks for AUTH SSL first; any other value asks for AUTH TLS
            // first.
            curl_easy_setopt(
                easy, CURLOPT_FTPSSLAUTH, long(settings.AuthenticationType == 2 ? CURLFTPAUTH_SSL : CURLFTPAUTH_TLS));
            curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
            // With the CA cache turned off, each connection builds its store afresh, and the
            // context callback adds root.pem to it.
            curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
            curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &addProgramAuthorities);
            curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &caFile);
            if (!certificateFile.isEmpty())
                curl_easy_setopt(easy, CURLOPT_SSLCERT, certificateFile.constData());
            if (!keyFile.isEmpty())
                curl_easy_setopt(easy, CURLOPT_SSLKEY, keyFile.constData());
            if (!keyPassword.isEmpty())
                curl_easy_setopt(easy, CURLOPT_KEYPASSWD, keyPassword.constData());
        }
    }

    // Runs the prepared request to its end while the thread's events keep flowing.
    CURLcode perform()
    {
        // Written by the worker thread; runAside joins that thread before the value is read.
        CURLcode result = CURLE_OK;
        runAside([&] { result = curl_easy_perform(easy); });
        return result;
    }

    QString errorText(CURLcode code) const
    {
        // curl's own message for the failed request, when it wrote one.
        const QString detail = QString::fromUtf8(errorBuffer).trimmed();
        return detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail;
    }

    // The byte forms are made here, once per site, and prepare passes their data to curl on every
    // request.
    void setSettings(const FTPSettingsClass& site)
    {
        settings = site;
        username = site.Username.toUtf8();
        password = site.Password.toUtf8();
        certificateFile = QFile::encodeName(site.CertificateFilename);
        keyFile = QFile::encodeName(site.SSHPrivateKeyFile);
        keyPassword = site.CertificatePassword.toUtf8();
        caFile = QFile::encodeName(ProgramCaFile());
    }

    CURL* easy;
    FTPSettingsClass settings;
    QByteArray username;
    QByteArray password;
    QByteArray certificateFile;
    QByteArray keyFile;
    QByteArray keyPassword;
    QByteArray caFile;
    QByteArray urlText;
    // The server's current folder; each request first changes there.
    QString directory = QStringLiteral("/");
    QByteArray replies;
    QByteArray body;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

FTPSClientICSClass::FTPSClientICSClass() { initialiseLibrary(); }

FTPSClientICSClass::~FTPSClientICSClass() = default;

QString FTPSClientICSClass::ProgramCaFile() { return pelm::programFolder() + QStringLiteral("root.pem"); }

// perform pumps events while it waits, so an event handler can call another command; the flag
// turns that call away instead of reusing the handle in the middle of a request.
bool FTPSClientICSClass::beginOperation()
{
    if (m_busy) {
        // The waiting call's messages stay; this one only adds why it did not run.
        m_errors.append(QStringLiteral("Another command is still waiting for the server"));
        return false;
    }
    ClearMessages();
    m_busy = true;
    return true;
}

void FTPSClientICSClass::endOperation() { m_busy = false; }

// Destroying the Session sends QUIT and waits for the server's answer.
void FTPSClientICSClass::closeSession()
{
    m_session.reset();
    m_connected = false;
    m_information.append(QStringLiteral("Successfully disconnected."));
}

bool FTPSClientICSClass::Connect(const FTPSettingsClass& settings)
{
    if (!beginOperation())
        return false;
    ClearFileList();
    // Only the address, port, username and password are compared; when all four match, the
    // existing login is kept.
    if (m_connected) {
        const FTPSettingsClass& current = m_session->settings;
        if (current.Address == settings.Address && current.Port == settings.Port
            && current.Username == settings.Username && current.Password == settings.Password) {
            m_information.append(QStringLiteral("Already connected."));
        } else {
            m_information.append(QStringLiteral("Already connected. Disconnecting..."));
            m_information.append(QStringLiteral("Attempting disconnect..."));
            closeSession();
            if (OnDisconnected)
                OnDisconnected();
        }
    }
    if (!m_connected) {
        const QString endpoint = settings.Address + QLatin1Char(':') + QString::number(settings.Port);
        m_information.append(QStringLiteral("Connecting to ") + endpoint);
        // Checked before the values go into a URL.
        if (!isAcceptableHost(settings.Address) || settings.Port < 1 || settings.Port > 65535) {
            m_errors.append(QStringLiteral("Not connected. The address is not valid: ") + endpoint);
        } else {
            auto session = std::make_unique<Session>();
            if (!session->easy) {
                m_errors.append(QStringLiteral("Not connected. The FTP library could not be started"));
            } else {
                session->setSettings(settings);
                // NOBODY on the root URL makes curl connect and log in without transferring
                // anything.
                session->prepare(session->baseUrl() + '/');
                curl_easy_setopt(session->easy, CURLOPT_NOBODY, 1L);
                const CURLcode result = session->perform();
                if (result == CURLE_OK) {
                    m_information.append(QStringLiteral("Successfully connected."));
                    m_information.append(QStringLiteral("Connected"));
                    char* entry = nullptr;
                    // Only an absolute entry path replaces the tracked folder; otherwise it stays
                    // "/".
                    if (curl_easy_getinfo(session->easy, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry
                        && *entry == '/')
                        session->directory = QString::fromUtf8(entry);
                    m_session = std::move(session);
                    m_connected = true;
                } else {
                    // No reply at all: the connection itself never came up.
                    if (session->replies.isEmpty())
                        m_errors.append(QStringLiteral("Not connected. Error ") + QString::number(int(result)));
                    else
                        m_information.append(QStringLiteral("Successfully connected."));
                    // curl's detail is added whether or not the server answered at all.
                    m_errors.append(session->errorText(result));
                }
            }
        }
        // Called for an address refused by the checks above as well as for a failed login.
        if (!m_connected && OnConnectionError)
            OnConnectionError();
    }
    if (m_connected) {
        m_information.append(QStringLiteral("Logged in"));
        if (OnLoggedIn)
            OnLoggedIn();
        // Uses the inner changeDirectory, which does not pass the busy guard; m_busy is already
        // set by this call.
        if (!settings.Directory.isEmpty() && settings.Directory != QLatin1String("/"))
            changeDirectory(settings.Directory);
    }
    endOperation();
    return m_connected;
}

bool FTPSClientICSClass::Disconnect()
{
    if (!beginOperation())
        return false;
    if (!m_connected) {
        m_errors.append(QStringLiteral("Not connected"));
        endOperation();
        return false;
    }
    m_information.append(QStringLiteral("Attempting disconnect..."));
    closeSession();
    m_information.append(QStringLiteral("Successfully disconnected"));
    if (OnDisconnected)
        OnDisconnected();
    endOperation();
    return true;
}

bool FTPSClientICSClass::GetWorkingDirectory(QString& directory)
{
    if (!beginOperation())
        return false;
    bool ok = false;
    if (!m_connected) {
        m_errors.append(QStringLiteral("Not connected"));
    } else {
        Session& s = *m_session;
        s.prepare(s.folderUrl(s.directory));
        curl_easy_setopt(s.easy, CURLOPT_NOBODY, 1L);
        // PWD is sent after the request, so its 257 reply lands in replies for
        // directoryFromReplies.
        curl_slist* commands = curl_slist_append(nullptr, "PWD");
        curl_easy_setopt(s.easy, CURLOPT_POSTQUOTE, commands);
        const CURLcode result = s.perform();
        curl_slist_free_all(commands);
        QString reported;
        if (result == CURLE_OK && directoryFromReplies(s.replies, reported)) {
            s.directory = reported;
            directory = reported;
            ok = true;
        } else {
            m_errors.append(QStringLiteral("Pwd command failed"));
            // A failed quoted PWD is already covered by "Pwd command failed".
            if (result != CURLE_OK && result != CURLE_QUOTE_ERROR)
                m_errors.append(s.errorText(result));
        }
    }
    endOperation();
    return ok;
}

bool FTPSClientICSClass::ChangeDirectory(const QString& directory)
{
    if (!beginOperation())
        return false;
    const bool ok = changeDirectory(directory);
    endOperation();
    return ok;
}

// Does the work without the busy guard, so Connect can call it in the middle of its own operation.
// Example: tracked folder "/pub" and directory "in" give the target "/pub/in".
bool FTPSClientICSClass::changeDirectory(const QString& directory)
{
    if (directory.isEmpty()) {
        m_errors.append(QStringLiteral("Directory name required"));
        return false;
    }
    if (!m_connected) {
        m_errors.append(QStringLiteral("Not connected"));
        return false;
    }
    Session& s = *m_session;
    const QString target
        = directory.startsWith(QLatin1Char('/')) ? directory : withTrailingSlash(s.directory) + directory;
    s.prepare(s.folderUrl(target));
    curl_easy_setopt(s.easy, CURLOPT_NOBODY, 1L);
    curl_slist* commands = curl_slist_append(nullptr, "PWD");
    curl_easy_setopt(s.easy, CURLOPT_POSTQUOTE, commands);
    const CURLcode result = s.perform();
    curl_slist_free_all(commands);
    if (result != CURLE_OK) {
        m_errors.append(QStringLiteral("FTP Cwd Command failed to change directory to ") + directory);
        // When the server refuses the CWD, the first message already says what failed.
        if (result != CURLE_REMOTE_ACCESS_DENIED)
            m_errors.append(s.errorText(result));
        return false;
    }
    QString reported;
    s.directory
        = directoryFromReplies(s.replies, reported) && reported.startsWith(QLatin1Char('/')) ? reported : target;
    return true;
}

bool FTPSClientICSClass::PutFile(const QString& localPath, const QString& remoteName)
{
    if (!beginOperation())
        return false;
    bool ok = false;
    if (localPath.isEmpty() || remoteName.isEmpty()) {
        m_errors.append(QStringLiteral("Source and destination filenames required"));
    } else if (!m_connected) {
        m_errors.append(QStringLiteral("Not connected"));
    } else {
        QFile file(localPath);
        if (!file.open(QIODevice::ReadOnly)) {
            m_errors.append(QStringLiteral("Cannot open ") + localPath + QStringLiteral(": ") + file.errorString());
        } else {
            Session& s = *m_session;
            // The remote name is escaped and appended to the escaped folder URL.
            s.prepare(s.folderUrl(s.directory) + escapedPath(remoteName));
            curl_easy_setopt(s.easy, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(s.easy, CURLOPT_READFUNCTION, &readUpload);
            curl_easy_setopt(s.easy, CURLOPT_READDATA, &file);
            // The size comes from the open file and tells curl how many bytes to send.
            curl_easy_setopt(s.easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
            const CURLcode result = s.perform();
            if (result == CURLE_OK)
                ok = true;
            else
                m_errors.append(s.errorText(result));
        }
    }
    endOperation();
    return ok;
}

bool FTPSClientICSClass::ListDirectory()
{
    if (!beginOperation())
        return false;
    // The old list is cleared even when the listing then fails.
    ClearFileList();
    bool ok = false;
    if (!m_connected) {
        m_errors.append(QStringLiteral("Not connected"));
    } else {
        Session& s = *m_session;
        s.prepare(s.folderUrl(s.directory));
        // Without NOBODY, the request on the folder URL fetches the listing, and collectBody
        // stores it in body.
        const CURLcode result = s.perform();
        if (result != CURLE_OK) {
            m_errors.append(QStringLiteral("Dir command failed"));
            m_errors.append(s.errorText(result));
        } else {
            QString error;
            // The current time lets ParseListing give a year to entries that show only a time.
            ok = ParseListing(QString::fromUtf8(s.body), pelm::now(), m_fileList, error);
            if (!ok)
                m_errors.append(error);
        }
    }
    endOperation();
    return ok;
}

QString FTPSClientICSClass::GetErrorText() const
{
    QString text;
    for (const QString& error : m_errors)
        text += error + QLatin1Char('\n');
    return text;
}

void FTPSClientICSClass::ClearMessages()
{
    m_errors.clear();
    m_information.clear();
}

void FTPSClientICSClass::ClearFileList() { m_fileList.clear(); }

// Splits on spaces and tabs except inside single or double quotes, keeping the quote marks.
// Example: a "b c" d gives a, "b c" and d.
QStringList FTPSClientICSClass::SplitListingLine(const QString& line)
{
    QStringList fields;
    QString current;
    QChar quote;
    for (const QChar c : line) {
        if (!quote.isNull()) {
            current += c;
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (!current.isEmpty())
                fields.append(current);
            current.clear();
        } else {
            if (c == QLatin1Char('"') || c == QLatin1Char('\''))
                quote = c;
            current += c;
        }
    }
    if (!current.isEmpty())
        fields.append(current);
    return fields;
}

bool FTPSClientICSClass::ParseListing(
    const QString& listing, pelm::DateTime now, QList<FTPFileItemClass>& entries, QString& errorText)
{
    // The empty piece after a final newline is dropped so that it does not become an entry.
    QStringList lines = listing.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QString currentYear = QString::number(now.year());
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        FTPFileItemClass entry;
        const QStringList fields = SplitListingLine(line);
        // Reads the Unix ls -l layout: permissions, links, owner, group, size, month, day, time or
        // year, name. A shorter line still appends an entry with the defaults: KindOther, size 0
        // and no name.
        if (fields.size() >= 9) {
            if (fields[0].startsWith(QLatin1Char('d')))
                entry.Kind = FTPFileItemClass::KindDirectory;
            else if (fields[0].startsWith(QLatin1Char('-')))
                entry.Kind = FTPFileItemClass::KindFile;
            // 0 when the size field is not a number or does not fit.
            entry.Size = pelm::parseIntOr(fields[4], 0);
            // Example: "Mar", "12", "10:15" give "12 Mar 2024 10:15" when the current year is
            // 2024; "Mar", "12", "2023" give "12 Mar 2023".
            QString dateText = fields[6] + QLatin1Char(' ') + fields[5];
            if (fields[7].contains(QLatin1Char(':')))
                dateText += QLatin1Char(' ') + currentYear + QLatin1Char(' ') + fields[7];
            else
                dateText += QLatin1Char(' ') + fields[7];
            pelm::DateTime time;
            if (!parseListingDate(dateText, time)) {
                errorText = QStringLiteral(
                    "Exception thrown whilst loading the directory listing.\n'%1' is not a valid date and time")
                                .arg(dateText);
                return false;
            }
            // A listing gives no year for recent entries; one that would lie ahead is from last year.
            if (time.value() - now.value() > 1.0)
                time = time.addMonths(-12);
            entry.Time = time;
            entry.Name = fields[8];
        }
        // Lines that did not parse are appended too, so the list keeps one entry for each line of
        // the listing.
        entries.append(entry);
    }
    return true;
}
