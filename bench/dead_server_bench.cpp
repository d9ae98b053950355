// What one try of an MQTT count event costs in database mode when the SQL Server has gone away after the counters
// were loaded: the event tries to reopen the store's connection, and when none opens it waits at the head of the
// queue to be tried again. The GUI thread only hands the event to the handler's worker ("hand-off"); the worker's
// try ("first try", from the hand-off to the log's notice that the database cannot be reached, back on the GUI
// thread) is what the server's absence costs each try. Two ways for a server to be gone are timed through
// the ODBC driver the program uses (FreeTDS):
//   refused  - nothing listens on the port any more (host up, service stopped);
//   silent   - the port takes the connection but nothing ever answers (host hung, or a firewall that
//              lets the handshake through): the attempt lasts until the login time-out.
// Prints the median and spread of each over a few events.
#include "collection/OptexAioMqttHandlerClass.h"
#include "platform/Paths.h"
#include "sqlstore/DatabaseHandler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A socket on 127.0.0.1 that listens (the kernel completes handshakes) but is never read.
int silentListener(quint16& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0)
        return -1;
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// A port nothing listens on: bound once, then closed.
quint16 closedPort()
{
    quint16 port = 0;
    const int fd = silentListener(port);
    ::close(fd);
    return port;
}

void writeGlobal(const QString& folder, quint16 port, int connectTimeout)
{
    QString connection = QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,%1;Initial Catalog=Pelm;"
                                        "User ID=pelm;Password=bench")
                             .arg(port);
    if (connectTimeout > 0)
        connection += QStringLiteral(";Connect Timeout=%1").arg(connectTimeout);
    QFile file(folder + QStringLiteral("PelmGlobal.xml"));
    file.open(QIODevice::WriteOnly);
    file.write(
        "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
        "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n"
        "  <Brindlecot:General><Brindlecot:Handler Encryption=\"0\">2</Brindlecot:Handler></Brindlecot:General>\n"
        "  <Brindlecot:Database><Brindlecot:ConnectionString Encryption=\"0\">"
        + connection.toHtmlEscaped().toUtf8()
        + "</Brindlecot:ConnectionString></Brindlecot:Database>\n</Brindlecot:PelmConfig>\n");
}

// One authorised counter with one device, as a load from the database would have left it.
void loadCounter(OptexAioMqttHandlerClass& handler)
{
    auto client = std::make_unique<DBPhysicalDevicesAuthorisedClass>();
    client->ClientType = 13;
    client->ClientAuthorised = true;
    client->ClientSerialNumber = QStringLiteral("1001");
    auto device = std::make_unique<DBPhysicalClientAssociatedDeviceClass>();
    device->DeviceKey = 12;
    client->Devices.push_back(std::move(device));
    handler.AuthorisedDevices.push_back(std::move(client));
}

void measure(const char* label, const QString& folder, quint16 port, int connectTimeout, int events)
{
    writeGlobal(folder, port, connectTimeout);
    const QString event = QStringLiteral("{\"serialid\":\"1001\",\"time\":\"2024-03-15T10:30:00\",\"direction\":\"IN\","
                                         "\"inside\":\"A\",\"outside\":\"B\",\"areatype\":\"N\"}");
    std::vector<double> handOff;
    std::vector<double> answer;
    QString error;
    for (int i = 0; i < events; ++i) {
        // A handler of its own each round: the log hears of a database away only once per handler.
        DatabaseHandler store(folder, 0, 0);
        OptexAioMqttHandlerClass handler(OptexAioMqttHandlerClass::DatabaseMode, &store);
        loadCounter(handler);
        bool answered = false;
        handler.OnStored = [&](OptexAioMqttHandlerClass*, bool stored, const QString& text) {
            answered = true;
            error = text;
            std::printf("  unexpected: the event was %s\n", stored ? "counted" : "dropped");
        };
        handler.OnNotice = [&](OptexAioMqttHandlerClass*, const QString& text) {
            answered = true;
            error = text;
        };
        QElapsedTimer timer;
        timer.start();
        if (!handler.ProcessMessage(event, error)) {
            std::printf("  unexpected: the event was refused: %s\n", qPrintable(error));
            return;
        }
        handOff.push_back(double(timer.nsecsElapsed()) / 1e6);
        while (!answered && timer.elapsed() < 300000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
        answer.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The event waits to be tried again; the stop drops it.
        handler.StopDatabaseWork();
    }
    std::sort(handOff.begin(), handOff.end());
    std::sort(answer.begin(), answer.end());
    std::printf("%-8s connect timeout %-8s events %d\n  hand-off median %.3f ms  max %.3f ms\n"
                "  first try median %.1f ms  min %.1f ms  max %.1f ms\n  last error: %s\n",
        label, connectTimeout > 0 ? qPrintable(QString::number(connectTimeout) + " s") : "default", events,
        handOff[handOff.size() / 2], handOff.back(), answer[answer.size() / 2], answer.front(), answer.back(),
        qPrintable(error.left(160)));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString folder = temp.path() + QLatin1Char('/');
    pelm::setProgramFolder(folder);
    const bool quick = argc > 1 && QByteArray(argv[1]) == "--quick";

    measure("refused", folder, closedPort(), 0, 5);
    quint16 port = 0;
    const int listener = silentListener(port);
    measure("silent", folder, port, 2, 3);
    if (!quick)
        measure("silent", folder, port, 0, 3);
    ::close(listener);
    return 0;
}
