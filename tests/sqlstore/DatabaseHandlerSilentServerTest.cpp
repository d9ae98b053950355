#include "SqlStoreFixture.h"

#include "platform/DateTime.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelm;

namespace {

// A port on 127.0.0.1 whose connections are taken by the kernel and never read, like a hung server.
class SilentListener {
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 8) != 0)
            return;
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(m_fd); }
    quint16 port = 0;

private:
    int m_fd = -1;
};

class DatabaseHandlerSilentServerTest : public SqlStoreFixture { };

} // namespace

// A server that takes the connection and never answers must cost a count event its login time-out, not
// the GUI thread for good (the driver's own version probe would wait without end).
TEST_F(DatabaseHandlerSilentServerTest, IncrementGivesUpAtTheLoginTimeout)
{
    SilentListener server;
    ASSERT_NE(server.port, 0);
    writeGlobal(configPath(),
        QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,%1;Initial Catalog=Pelm;User ID=pelm;Password=x;"
                       "Connect Timeout=1")
            .arg(server.port),
        QString());
    DatabaseHandler handler(configPath(), 0, 0);
    QString error;
    EXPECT_FALSE(handler.IncrementRealTimeCounts(12, 1, 0, 45000.5, 45000.25, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(handler.MainConnection.isOpen());
}
