#pragma once

#include "collection/WebRelayCountingDeviceClass.h"
#include "reporting/WebRelayStateClass.h"
#include "storage/IDataHandler.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class PelmCollectConfigManagerClass;

// The HTTP client of one web relay box, which publishes its status as "/state.xml" and switches a relay
// when that path is asked for with a query. Callers make one manager per action: set the address, read or
// switch, read the state, destroy. The requests are synchronous, but the GUI keeps running while they wait.
class WebRelayManagerClass {
public:
    // Reads the web relay counters of the process-wide collection settings and builds the storage named by
    // General/Handler.
    WebRelayManagerClass();
    // The same over the given collection settings.
    explicit WebRelayManagerClass(PelmCollectConfigManagerClass& collectSettings);
    ~WebRelayManagerClass();

    WebRelayManagerClass(const WebRelayManagerClass&) = delete;
    WebRelayManagerClass& operator=(const WebRelayManagerClass&) = delete;

    void SetIPAddress(const QString& address);
    // Whether an address typed by an operator is one a box can be reached at: four numbers from 0 to 255,
    // digits only, separated by dots, and not 0.0.0.0 (which reaches this very machine). The requests
    // themselves read a hand-edited file's address more leniently.
    static bool IsUsableAddress(const QString& address);
    // The boxes answer on the standard HTTP port; a test points the manager at a box of its own. 0 means
    // the standard port.
    void SetPort(quint16 port);

    // Reads the status document into State. On false errorText holds the reason, except for a document
    // whose root is not "datavalues": then errorText is left as given. On true it is left as given.
    bool ReadState(QString& errorText);
    // Sends one switch request. A pulse length above 0 (milliseconds) makes the state 2, a pulse.
    // outText receives the URL, followed by the reason when the request failed.
    bool SetRelayState(int32_t relayNumber, int32_t state, int32_t pulseLength, QString& outText);

    // Fills State from a status document. False for a document whose root is not "datavalues", and false
    // with the reason in failure for a document that is no XML or holds a value that is no number; the
    // values stored before such a value keep their new contents.
    bool ParseState(const QString& document, QString* failure = nullptr);

    bool LoadCountingDevices();
    void ClearCountingDevices();

    WebRelayStateClass State;

    QString ProgramFolder;
    WebRelayCountingDeviceList CountingDevices;
    std::unique_ptr<IDataHandler> Storage;
    int32_t StorageKind = 0;
    QString Identifier;

private:
    struct Answer {
        bool clientError = false; // the request failed, or the box answered with an error status
        QString message;
        int status = 0;
        QString reason;
        QByteArray body;
    };
    Answer get(const QString& url, int inactivityMs);
    // "http://" + the address + the path and query. The address is the four numbers the caller's text
    // holds, written anew; false when it holds none, or a number above 255, or names no host (0.0.0.0).
    bool requestUrl(const QString& pathAndQuery, QString& url) const;

    PelmCollectConfigManagerClass& m_collectSettings;
    QString m_address;
    quint16 m_port = 0;
};
