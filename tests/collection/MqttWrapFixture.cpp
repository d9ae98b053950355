/*
 * Prepares the world the MQTT count tests run in: SetUp makes the program and data folders under
 * the fixture's temporary folder and points the program folder and clock at them, and TearDown
 * clears both. The write helpers put hand-built settings XML into the program folder.
 * registerCounter stores a counter through a real FileHandler so a handler can load it later,
 * recordRealTime swaps a handler's writer for one that appends to m_realTime, and event builds a
 * count payload. Settings are read from these files, so tests write them before starting or
 * refreshing whatever reads them.
 */
#include "MqttWrapFixture.h"

#include "collection/MQTTServerClass.h"
#include "core/NameTables.h"
#include "platform/Paths.h"
#include "storage/FileHandler.h"

#include <QDir>

void MqttWrapFixture::SetUp()
{
    QDir().mkpath(programPath());
    QDir().mkpath(dataPath());
    pelm::setProgramFolder(programPath());
    // The clock is the fixture's own; TearDown sets it back to null so no later test reads a
    // destroyed clock.
    pelm::setClock(&m_clock);
}

void MqttWrapFixture::startOnFreePort(MQTTServerClass& server, quint16& port)
{
    QString errorText;
    // At most five tries, each on a newly found port, since another test may take a port between
    // freePort and Start; the last error text goes into the failure message.
    for (int attempt = 0; attempt < 5 && !server.Enabled; ++attempt) {
        port = testsupport::freePort();
        server.Start(port, errorText);
    }
    ASSERT_TRUE(server.Enabled) << errorText.toStdString();
}

void MqttWrapFixture::TearDown()
{
    pelm::setClock(nullptr);
    pelm::setProgramFolder(QString());
}

namespace {

void writeSettings(const QString& path, const QString& section, const QList<QPair<QString, QString>>& keys)
{
    QByteArray xml = "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                     "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n";
    QByteArray body;
    // Values are escaped for XML, but keys and the section name are not, so those must be plain
    // element names.
    for (const auto& [key, value] : keys) {
        body += "    <Brindlecot:" + key.toUtf8() + " Encryption=\"0\">" + value.toHtmlEscaped().toUtf8()
            + "</Brindlecot:" + key.toUtf8() + ">\n";
    }
    xml += "  <Brindlecot:" + section.toUtf8() + ">\n" + body + "  </Brindlecot:" + section.toUtf8() + ">\n";
    xml += "</Brindlecot:PelmConfig>\n";
    // An ASSERT failure inside a helper returns only from the helper; the calling test goes on.
    ASSERT_TRUE(testsupport::writeFile(path, xml));
}

} // namespace

void MqttWrapFixture::writeGlobal(int handler)
{
    QByteArray xml = "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                     "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n"
                     "  <Brindlecot:General>\n"
                     "    <Brindlecot:Handler Encryption=\"0\">"
        + QByteArray::number(handler)
        + "</Brindlecot:Handler>\n"
          "    <Brindlecot:MinimumLogLevel Encryption=\"0\">0</Brindlecot:MinimumLogLevel>\n"
          "  </Brindlecot:General>\n"
          "  <Brindlecot:File>\n"
          "    <Brindlecot:Path Encryption=\"0\">"
        + dataPath().toHtmlEscaped().toUtf8()
        + "</Brindlecot:Path>\n"
          "  </Brindlecot:File>\n"
          "</Brindlecot:PelmConfig>\n";
    // writeDatabaseGlobal writes the same file, so whichever of the two is called last wins.
    ASSERT_TRUE(testsupport::writeFile(programPath() + "PelmGlobal.xml", xml));
}

void MqttWrapFixture::writeDatabaseGlobal(const QString& connectionString)
{
    const QByteArray xml = "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                           "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n"
                           "  <Brindlecot:General>\n"
                           "    <Brindlecot:Handler Encryption=\"0\">2</Brindlecot:Handler>\n"
                           "  </Brindlecot:General>\n"
                           "  <Brindlecot:Database>\n"
                           "    <Brindlecot:ConnectionString Encryption=\"0\">"
        + connectionString.toHtmlEscaped().toUtf8()
        + "</Brindlecot:ConnectionString>\n"
          "  </Brindlecot:Database>\n"
          "</Brindlecot:PelmConfig>\n";
    ASSERT_TRUE(testsupport::writeFile(programPath() + "PelmGlobal.xml", xml));
}

void MqttWrapFixture::writePush(const QString& userName, const QString& password)
{
    writeSettings(
        programPath() + "PelmPush.xml", "Server", { { "MQTTUserName", userName }, { "MQTTPassword", password } });
}

void MqttWrapFixture::registerCounter(const QString& clientId, const QString& serial, const FileDeviceList& devices)
{
    FileHandler store(programPath(), 0, ApplicationType::Push);
    bool authorised = false;
    bool blacklisted = false;
    QString errorText;
    // authorised and blacklisted are outputs this helper ignores; SetDevices then attaches the
    // devices to the client id just registered.
    ASSERT_TRUE(store.RegisterMessageClient(ClientType::OptexAIO, "1.0", clientId, serial, "127.0.0.1", "", 0, 0, true,
        0.0, authorised, blacklisted, errorText))
        << errorText.toStdString();
    ASSERT_TRUE(store.SetDevices(clientId, devices));
}

FileDeviceClass MqttWrapFixture::device(const QString& siteId, const QString& deviceId, int inColumn, int outColumn)
{
    FileDeviceClass record;
    record.SiteID = siteId;
    record.DeviceID = deviceId;
    record.InColumn = inColumn;
    record.OutColumn = outColumn;
    return record;
}

void MqttWrapFixture::recordRealTime(OptexAioMqttHandlerClass& handler)
{
    // Returning true reports the write as done; the handler test shows that a false return fails
    // the event.
    handler.SetRealTimeWriter([this](const QString& siteId, const QString& deviceId, int in, int out, double time) {
        m_realTime.push_back({ siteId, deviceId, in, out, time });
        return true;
    });
}

QString MqttWrapFixture::event(const QString& serial, const QString& direction, const QString& inside,
    const QString& outside, const QString& areaType, const QString& time)
{
    // The multi-argument arg fills %1 to %6 in one pass, so a % inside a value is not read again;
    // values go in unescaped, so quotes in them would break the JSON.
    return QStringLiteral("{\"serialid\":\"%1\",\"time\":\"%2\",\"direction\":\"%3\",\"inside\":\"%4\","
                          "\"outside\":\"%5\",\"areatype\":\"%6\",\"productid\":\"AIO-1\",\"manufacturer\":\"Dz\"}")
        .arg(serial, time, direction, inside, outside, areaType);
}
