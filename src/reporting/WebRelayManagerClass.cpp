/*
 * Talks HTTP to web relay boxes: it reads a box's /state.xml into State and switches a relay with
 * a query on the same path. The constructor loads the web relay counters through the collect
 * settings, opens the storage handler and makes a fresh identifier. SetIPAddress and SetPort must
 * come before ReadState or SetRelayState. Both of those reset State, rebuild the URL through
 * requestUrl and wait in get, which keeps the event loop running and sorts the failures.
 * ParseState fills State from the status document through a table of element names.
 */
#include "reporting/WebRelayManagerClass.h"

#include "collection/PelmCollectConfigManagerClass.h"
#include "core/FileUtils.h"
#include "core/NameTables.h"
#include "platform/AnsiText.h"
#include "platform/ConvertError.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "storagefactory/StorageFactory.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUuid>
#include <array>
#include <functional>
#include <pugixml.hpp>

namespace {

// These are transfer timeouts: a request is abandoned after this long with no data moving, not
// after this long in total. Reading waits 30 seconds and switching waits 2.
constexpr int ReadInactivityMs = 30000;
constexpr int SwitchInactivityMs = 2000;

const QString ExceptionText = QStringLiteral("HTTP Get exception: ");

// The ConvertError is caught in ParseState, where a bad value fails the whole parse and its
// message becomes the failure text.
int32_t toInteger(const QString& text)
{
    const std::optional<int> value = pelm::tryParseInt(text);
    if (!value)
        throw pelm::ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return *value;
}

float toFloat(const QString& text)
{
    bool ok = false;
    // Surrounding whitespace is allowed, so " 1.5 " reads as 1.5.
    const float value = text.trimmed().toFloat(&ok);
    if (!ok)
        throw pelm::ConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

// Errors below the HTTP level: a broken connection, no answer in time, a garbled answer. An error status
// of the box (401 and 407 included, which the network layer reports as errors of their own) is judged by
// its code instead.
bool isTransportError(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return false;
    // This relies on the order of the NetworkError enum. Connection-level codes below the proxy
    // range count, and so do protocol codes from ProtocolUnknownError up to the server range.
    // Content errors do not count; a 404, for example, gives ContentNotFoundError and is reported
    // by get as "answered 404".
    return error < QNetworkReply::ProxyConnectionRefusedError
        || (error >= QNetworkReply::ProtocolUnknownError && error < QNetworkReply::InternalServerError);
}

}

WebRelayManagerClass::WebRelayManagerClass()
    : WebRelayManagerClass(PelmCollectConfigManagerClass::GetInstance())
{
}

WebRelayManagerClass::WebRelayManagerClass(PelmCollectConfigManagerClass& collectSettings)
    : m_collectSettings(collectSettings)
{
    // State is reset so that its reads give the reset values until the first successful read.
    State.Reset();
    ProgramFolder = pelm::programFolder();
    LoadCountingDevices();
    // NoStorage is the kind used when none can be read. The error text from Create is discarded.
    StorageKind = StorageFactory::ReadHandler(ProgramFolder, StorageFactory::NoStorage);
    QString ignored;
    Storage = StorageFactory::Create(StorageKind, ProgramFolder, ApplicationType::PelmView, ignored);
    // Each manager gets its own braced, upper-case GUID.
    Identifier = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

WebRelayManagerClass::~WebRelayManagerClass() { ClearCountingDevices(); }

void WebRelayManagerClass::SetIPAddress(const QString& address) { m_address = address; }

void WebRelayManagerClass::SetPort(quint16 port) { m_port = port; }

bool WebRelayManagerClass::LoadCountingDevices()
{
    // Clearing first stops a reload from adding to the old list. The result is true only if at
    // least one counter was read.
    ClearCountingDevices();
    return m_collectSettings.ReadWebRelayCounters(CountingDevices) > 0;
}

void WebRelayManagerClass::ClearCountingDevices()
{
    for (const auto& device : CountingDevices) {
        device->ClearIPSchedule();
        device->ClearCounts();
    }
    CountingDevices.clear();
}

bool WebRelayManagerClass::IsUsableAddress(const QString& address)
{
    const QStringList pieces = address.split(QLatin1Char('.'));
    if (pieces.size() != 4)
        return false;
    bool anyHost = true;
    for (const QString& piece : pieces) {
        if (piece.isEmpty() || piece.size() > 3)
            return false;
        for (const QChar c : piece) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        const int number = piece.toInt();
        if (number > 255)
            return false;
        anyHost = anyHost && number == 0;
    }
    return !anyHost;
}

bool WebRelayManagerClass::requestUrl(const QString& pathAndQuery, QString& url) const
{
    // The address comes from a settings file that a user edits by hand. Pasted into the URL as it stands,
    // a line break or an odd number would change what is asked of whom, and 0.0.0.0 reaches this very
    // machine on Linux; so only four numbers of 0 to 255 are written into the URL, anew.
    std::array<int, 4> numbers {};
    bool usable = ReadIPAddressNumbers(m_address, numbers);
    bool anyHost = true;
    for (const int number : numbers) {
        usable = usable && number <= 255;
        anyHost = anyHost && number == 0;
    }
    // An address of all zeros is refused like an out-of-range one.
    usable = usable && !anyHost;
    // A refused address is shown as the caller gave it, so the out text says what was wrong.
    const QString host = usable
        ? QStringLiteral("%1.%2.%3.%4").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]).arg(numbers[3])
        : m_address;
    const QString port = m_port != 0 ? QStringLiteral(":%1").arg(m_port) : QString();
    url = QStringLiteral("http://") + host + port + pathAndQuery;
    return usable;
}

WebRelayManagerClass::Answer WebRelayManagerClass::get(const QString& url, int inactivityMs)
{
    Answer answer;
    QNetworkAccessManager network;
    // The boxes sit on the local network: no proxy, and a redirect is reported rather than followed.
    network.setProxy(QNetworkProxy::NoProxy);
    network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // In strict mode QUrl treats characters it cannot accept as an invalid URL rather than
    // repairing them.
    QNetworkRequest request { QUrl(url, QUrl::StrictMode) };
    request.setRawHeader("Pragma", "no-cache");
    // The no-cache header and AlwaysNetwork make every read fetch the box's current state rather
    // than a stored copy.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(inactivityMs);

    // The reply is declared after the manager, so it is deleted first, before the manager it
    // belongs to.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    if (!reply->isFinished()) {
        // The window goes on serving its timers, sockets and clicks while the box answers.
        QEventLoop wait;
        QObject::connect(reply.get(), &QNetworkReply::finished, &wait, &QEventLoop::quit);
        // Other events, this object's included, can be handled during this wait, so callers must
        // allow for that.
        wait.exec();
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status is 0 when there was no HTTP answer at all.
    answer.status = status.isValid() ? status.toInt() : 0;
    answer.reason = QString::fromLatin1(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    if (reply->isOpen())
        answer.body = reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    // 401 and 407 are not client errors here. ReadState then fails on the status code, because it
    // is not 200.
    if (!status.isValid() || isTransportError(error)) {
        answer.clientError = true;
        if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
            answer.message = QStringLiteral("No answer from the relay box within %1 seconds").arg(inactivityMs / 1000);
        else
            answer.message = reply->errorString();
    } else if (answer.status >= 400 && answer.status != 401 && answer.status != 407) {
        answer.clientError = true;
        answer.message = QStringLiteral("The relay box answered %1 %2").arg(answer.status).arg(answer.reason);
    }
    return answer;
}

bool WebRelayManagerClass::ReadState(QString& errorText)
{
    // Resetting first means a failed read leaves no values from an earlier read.
    State.Reset();
    QString url;
    if (!requestUrl(QStringLiteral("/state.xml"), url)) {
        errorText = ExceptionText + QStringLiteral("No usable relay box address");
        return false;
    }
    const Answer answer = get(url, ReadInactivityMs);
    if (answer.clientError) {
        errorText = ExceptionText + answer.message;
        return false;
    }
    // This catches answers without a client error that are still not usable, such as 401 or an
    // unfollowed redirect, and a 200 with an empty body.
    if (answer.status != 200 || answer.body.isEmpty()) {
        errorText = QStringLiteral("HTTP Get failed. Status code is %1. %2").arg(answer.status).arg(answer.reason);
        return false;
    }
    QString failure;
    const bool parsed = ParseState(pelm::decodeTextWithBom(answer.body), &failure);
    // A document whose root is not datavalues fails with no failure text, so errorText keeps
    // whatever the caller passed in.
    if (!failure.isEmpty())
        errorText = ExceptionText + failure;
    return parsed;
}

bool WebRelayManagerClass::SetRelayState(int32_t relayNumber, int32_t state, int32_t pulseLength, QString& outText)
{
    State.Reset();
    // A pulse is sent as state 2 with its length in seconds. Relay 3 with a 1500 ms pulse gives
    // "/state.xml?relay3State=2&pulseTime3=1.500". Relay 0, state 1 and no pulse give
    // "/state.xml?relayState=1".
    const int32_t sent = pulseLength > 0 ? 2 : state;
    QString query = relayNumber != 0 ? QStringLiteral("/state.xml?relay%1State=%2").arg(relayNumber).arg(sent)
                                     : QStringLiteral("/state.xml?relayState=%1").arg(sent);
    if (pulseLength > 0) {
        const float seconds = float(pulseLength) / 1000.0f;
        const QString length = QString::number(double(seconds), 'f', 3);
        query += relayNumber != 0 ? QStringLiteral("&pulseTime%1=%2").arg(relayNumber).arg(length)
                                  : QStringLiteral("&pulseTime=%1").arg(length);
    }
    QString url;
    const bool usable = requestUrl(query, url);
    // On success the out text is the URL that was sent. On failure the reason follows the URL.
    outText = url;
    if (!usable) {
        outText = url + QStringLiteral(" ") + ExceptionText + QStringLiteral("No usable relay box address");
        return false;
    }
    const Answer answer = get(url, SwitchInactivityMs);
    if (answer.clientError) {
        outText = url + QStringLiteral(" ") + ExceptionText + answer.message;
        return false;
    }
    return true;
}

bool WebRelayManagerClass::ParseState(const QString& document, QString* failure)
{
    pugi::xml_document xml;
    // The text is re-encoded as UTF-8 and the parser is told so, so it does not guess the
    // encoding.
    const QByteArray bytes = document.toUtf8();
    const pugi::xml_parse_result result
        = xml.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        if (failure)
            *failure = QStringLiteral("The status document is no XML: %1 at offset %2")
                           .arg(QString::fromUtf8(result.description()))
                           .arg(result.offset);
        return false;
    }
    const pugi::xml_node root = xml.document_element();
    if (std::string_view(root.name()) != "datavalues")
        return false;

    using Store = std::function<void(const QString&)>;
    // Each Store writes through a reference to a member of State, which lives as long as the
    // manager.
    const auto integer = [](int32_t& field) { return Store([&field](const QString& v) { field = toInteger(v); }); };
    const auto real = [](float& field) { return Store([&field](const QString& v) { field = toFloat(v); }); };
    const auto text = [](QString& field) { return Store([&field](const QString& v) { field = v; }); };
    // Later names win over earlier ones that feed the same value: the newer boxes' names come last.
    const std::pair<const char*, Store> values[] = {
        { "inputstate", integer(State.Input1State) },
        { "input1state", integer(State.Input1State) },
        { "input2state", integer(State.Input2State) },
        { "digitalInput1", integer(State.Input1State) },
        { "digitalInput2", integer(State.Input2State) },
        { "digitalInput3", integer(State.Input3State) },
        { "digitalInput4", integer(State.Input4State) },
        { "relaystate", integer(State.Relay1State) },
        { "relay1state", integer(State.Relay1State) },
        { "relay2state", integer(State.Relay2State) },
        { "relay1", integer(State.Relay1State) },
        { "relay2", integer(State.Relay2State) },
        { "relay3", integer(State.Relay3State) },
        { "relay4", integer(State.Relay4State) },
        { "hightime1", real(State.HighTime1) },
        { "hightime2", real(State.HighTime2) },
        { "count1", integer(State.Count1) },
        { "count2", integer(State.Count2) },
        { "count3", integer(State.Count3) },
        { "count4", integer(State.Count4) },
        { "extvar0", text(State.ExtVar0) },
        { "extvar1", text(State.ExtVar1) },
        { "extvar2", text(State.ExtVar2) },
        { "extvar3", text(State.ExtVar3) },
        { "extvar4", text(State.ExtVar4) },
        { "serialNumber", text(State.SerialNumber) },
        { "time", integer(State.Time) },
    };
    // The first value that fails to convert stops the parse. Fields stored before it keep their
    // new values, and the rest keep their reset values.
    try {
        for (const auto& [name, store] : values) {
            const pugi::xml_node element = root.child(name);
            if (element)
                store(QString::fromUtf8(element.text().get()));
        }
    } catch (const pelm::ConvertError& e) {
        if (failure)
            *failure = e.message();
        return false;
    }
    return true;
}
