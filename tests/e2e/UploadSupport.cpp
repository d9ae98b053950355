/*
 * Helpers for the upload end-to-end tests. run starts an external tool and waits for it, and
 * listening probes a local port. UploadSetup::write puts a self-signed certificate, the FTP server
 * settings and whitelist, and the MQTT switch into the program folder. startServing calls write,
 * starts the program and polls until its ports accept connections. storedCounts reads one
 * counter's 2023-11-24 day document out of its November archive.
 */
#include "UploadSupport.h"

#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "core/Configuration.h"
#include "core/MonthlyArchive.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <pugixml.hpp>

namespace e2eupload {

bool run(const QString& program, const QStringList& arguments, QByteArray* output)
{
    QProcess process;
    // Merged channels, so the captured output holds standard error interleaved with standard
    // output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // After 60 s the process is killed and reaped, and output is left untouched.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    if (output)
        *output = process.readAll();
    // A crash or a nonzero exit code both count as failure.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool listening(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // A connection within 500 ms counts as listening.
    return socket.waitForConnected(500);
}

bool UploadSetup::write(const ProgramUnderTest& program) const
{
    const QString folder = program.Folder().path();
    if (!run(QStringLiteral("openssl"),
            { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                "subjectAltName=IP:127.0.0.1", "-keyout", folder + "PelmKey.pem", "-out", folder + "PelmCert.pem" }))
        return false;
    // The settings writers below resolve their files through this folder, so it is set first and
    // cleared afterwards.
    pelm::setProgramFolder(folder);
    bool ok = true;
    {
        PelmCollectConfigManagerClass manager;
        FTPServerSettingsClass settings;
        settings.Active = true;
        settings.Address = QStringLiteral("127.0.0.1");
        settings.Port = QString::number(ftpPort);
        settings.Username = QStringLiteral("counter");
        settings.Password = password;
        settings.SslCertFile = QStringLiteral("PelmCert.pem");
        settings.SslPrivKeyFile = QStringLiteral("PelmKey.pem");
        settings.RootDirectory = folder + root;
        // Both writers report success by returning false, hence the negations.
        ok = !manager.WriteFTPServerSettings(settings) && !manager.WriteFTPServerWhiteList({ "127.0.0.1" });
    }
    {
        Configuration push(0, folder);
        push.WriteString(QStringLiteral("Server"), QStringLiteral("UseMQTT"), QStringLiteral("Y"));
        push.WriteInteger(QStringLiteral("Server"), QStringLiteral("MQTTport"), mqttPort);
    }
    pelm::setProgramFolder(QString());
    // The FTP root is created last; any earlier failure still makes the result false.
    return ok && QDir().mkpath(folder + root);
}

testing::AssertionResult startServing(ProgramUnderTest& program, const UploadSetup& setup, bool withMqtt)
{
    if (!setup.write(program))
        return testing::AssertionFailure() << "the settings could not be written";
    if (!program.Start())
        return testing::AssertionFailure() << "the program did not start";
    // On timeout the program's own output becomes the failure message.
    if (!testsupport::waitFor(
            [&] { return listening(setup.ftpPort) && (!withMqtt || listening(setup.mqttPort)); }, 30000))
        return testing::AssertionFailure() << program.Output().toStdString();
    return testing::AssertionSuccess();
}

std::vector<StoredCount> storedCounts(
    const QString& dataFolder, QString& errorText, const QString& site, const QString& device)
{
    // For E2ESITE and DOOR01 this reads Data/E2ESITE/DOOR01/202311-E2ESITE-DOOR01.zip, entry
    // 20231124-E2ESITE-DOOR01.xml.
    const QString folder = dataFolder + QStringLiteral("Data/") + site + QLatin1Char('/') + device + QLatin1Char('/');
    const QString archivePath
        = folder + QStringLiteral("202311-") + site + QLatin1Char('-') + device + QStringLiteral(".zip");
    std::vector<StoredCount> counts;
    // Each failure returns an empty vector with errorText set, so a polling caller can simply
    // retry.
    if (!QFileInfo::exists(archivePath)) {
        errorText = QStringLiteral("no archive ") + archivePath;
        return counts;
    }
    MonthlyArchive archive;
    if (!archive.open(archivePath, false, errorText))
        return counts;
    const auto entry
        = archive.find(QStringLiteral("20231124-") + site + QLatin1Char('-') + device + QStringLiteral(".xml"));
    if (!entry) {
        errorText = QStringLiteral("no day document in ") + archivePath;
        return counts;
    }
    QByteArray data;
    if (!archive.read(*entry, data, errorText))
        return counts;
    pugi::xml_document document;
    if (!document.load_buffer(data.constData(), size_t(data.size()))) {
        errorText = QStringLiteral("the day document does not parse");
        return counts;
    }
    // Counts at any depth, in document order; a missing attribute yields an empty string or 0.
    for (const pugi::xpath_node& node : document.select_nodes("//Count")) {
        const pugi::xml_node count = node.node();
        counts.push_back({ QString::fromUtf8(count.attribute("StartTime").value()),
            QString::fromUtf8(count.attribute("EndTime").value()), count.attribute("In").as_int(),
            count.attribute("Out").as_int() });
    }
    return counts;
}

} // namespace e2eupload
