#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class FtpServerThreadSeam;
class MqttBrokerSeam;
class MqttClientSeam;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

// Live view of what the FTP server, the MQTT broker and the program's own MQTT client are doing. While the
// viewer is open it is hooked into their text callbacks; closing it unhooks them and empties the boxes.
// It stores nothing.
//
// The texts arrive through the four plain append methods, so each source is wired with one line. A
// handler given to a source (FtpTextHandler and the others) holds only a guarded pointer to the viewer and
// drops every text while the viewer is closed or gone, so no text ever reaches a dead or hidden window,
// even from a source that kept a copy of the handler. Wiring a source is one setter, for example:
//   [&thread](const TextHandler& h) { thread.OnDebugText = h ? PelmFTPServerClass::DebugTextHandler(
//       [h](PelmFTPServerClass&, const QString& text) { h(text); }) : nullptr; }
class TDebugFTPMQTTForm : public QWidget {
    Q_OBJECT
public:
    // Each box keeps at most MaxLines lines; one step removes TrimLines of the oldest.
    static constexpr int MaxLines = 1000;
    static constexpr int TrimLines = 500;

    // The text callback a source calls; the sender is not looked at.
    using TextHandler = std::function<void(const QString& text)>;
    // Sets one callback of a source: to a handler, or to none when given an empty handler.
    using HandlerSetter = std::function<void(const TextHandler& handler)>;

    explicit TDebugFTPMQTTForm(QWidget* parent = nullptr);
    ~TDebugFTPMQTTForm() override;

    // Called just before the viewer is shown: holds the sources, empties the boxes and hooks each source
    // given (an empty setter is a source that was not given).
    void AttachSources(const HandlerSetter& ftpDebugText, const HandlerSetter& brokerLog,
        const HandlerSetter& clientLog, const HandlerSetter& clientMessage);
    // The same for the main window's FTP server thread and MQTT wrappers, as the data collection dialog
    // hands them over; each may be absent.
    void AttachSources(FtpServerThreadSeam* ftpServer, MqttBrokerSeam* broker, MqttClientSeam* client);
    // Unhooks the sources and lets them go for good: their owner is about to free them.
    void ReleaseSources();

    // Handlers to set on the sources. They call the append methods below while the viewer is open.
    TextHandler FtpTextHandler();
    TextHandler BrokerTextHandler();
    TextHandler ClientTextHandler();
    TextHandler ClientDataHandler();

    void ApplyLanguage();
    bool IsOpen() const { return m_open; }

public slots:
    // One message text of the FTP server thread: "yyyy-mm-dd hh:nn:ss " + text.
    void FTPServerLog(const QString& text);
    // One log text of the broker wrapper: "yy-mm-dd hh:nn:ss " + text.
    void MQTTServerLog(const QString& text);
    // One log text of the client wrapper: "yy-mm-dd hh:nn:ss " + text.
    void MQTTClientLog(const QString& text);
    // The payload of a message the client received, unchanged.
    void MQTTClientData(const QString& text);
    void OkButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormShow();
    void FormClose();
    // Sets every held source's callbacks back to none.
    void unhookSources();
    void clearBoxes();
    void appendLine(QPlainTextEdit* box, const QString& line);
    TextHandler guardedHandler(void (TDebugFTPMQTTForm::*method)(const QString&));

    QLabel* m_ftpLabel = nullptr;
    QPlainTextEdit* m_ftpMemo = nullptr;
    QLabel* m_serverLabel = nullptr;
    QPlainTextEdit* m_serverMemo = nullptr;
    QLabel* m_clientLabel = nullptr;
    QPlainTextEdit* m_clientMemo = nullptr;
    QLabel* m_countingLabel = nullptr;
    QPlainTextEdit* m_dataMemo = nullptr;
    QPushButton* m_okButton = nullptr;

    // The sources' callback setters; none of the sources is owned.
    HandlerSetter m_ftpDebugText;
    HandlerSetter m_brokerLog;
    HandlerSetter m_clientLog;
    HandlerSetter m_clientMessage;
    bool m_open = false;
};

// Set when the window is created, cleared when it is destroyed.
extern TDebugFTPMQTTForm* DebugFTPMQTTForm;
