#pragma once

#include "shell/ShellCollaborators.h"

#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <memory>

class QFrame;
class QLabel;
class QTimer;

// The process's application type, read by every owner of a storage object when it builds it. The main
// window sets it to 14 ("PelmView") before any other window exists.
extern int ProcessApplicationType;

// The main window: four tiles, the language flags, the FTP server's status picture and the logo. It owns
// the FTP server thread, the MQTT broker and client wrappers, the registered counter directions and the
// queue of FTP server messages; its one-second IntervalTimer is the program's main loop.
class TAIOViewForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int PelmViewApplicationType = 14;
    static constexpr int TickIntervalMs = 1000;
    static constexpr int ImportWaitMs = 2 * 60 * 1000;
    // How often the import wait looks whether the pass has ended.
    static constexpr int ImportCheckMs = 5;
    static constexpr int ShutdownWaitMs = 2000;
    static constexpr int DizuruzCountFileKind = 30;

    // Status pictures of the FTP server.
    enum StatusPicture { StatusWorking = 0, StatusNotRunning = 1, StatusAddressInUse = 2 };

    // Arguments as the command line gave them, the program's own name first.
    TAIOViewForm(ShellCollaborators collaborators, const QStringList& arguments, QWidget* parent = nullptr);
    ~TAIOViewForm() override;

    // Writes the default contents of each of "PelmPull.xml", "PelmPush.xml" and "PelmGlobal.xml" of the
    // program folder that does not exist yet.
    void CreateDefaultSettings();
    void FormShow();
    void FormClose();
    // The main window's own captions, then the language of the other windows.
    void ApplyLanguage();

    // Navigation. A tile's picture and title label share its click handler; the Raw Data tile stays
    // disabled while the window it opens is not part of the program.
    void AIOUnitsLabelClick();
    void ReportsLabelClick();
    void RawDataLabelClick();
    void HelpLabelClick();
    void AIOUnitsImageMouseEnter() { tilePictureHover(AIOUnitsImage, AIOButtonImageList, true); }
    void AIOUnitsImageMouseLeave() { tilePictureHover(AIOUnitsImage, AIOButtonImageList, false); }
    void ReportsImageMouseEnter() { tilePictureHover(ReportsImage, ReportsImageList, true); }
    void ReportsImageMouseLeave() { tilePictureHover(ReportsImage, ReportsImageList, false); }
    void RawDataImageMouseEnter() { tilePictureHover(RawDataImage, RawDataImageList, true); }
    void RawDataImageMouseLeave() { tilePictureHover(RawDataImage, RawDataImageList, false); }
    void HelpImageMouseEnter() { tilePictureHover(HelpImage, HelpImageList, true); }
    void HelpImageMouseLeave() { tilePictureHover(HelpImage, HelpImageList, false); }
    // Shared by the four title labels.
    void AIOUnitsLabelMouseEnter(QLabel* sender);
    void AIOUnitsLabelMouseLeave(QLabel* sender);
    // Adds the program's version and the vendor's addresses to the message log and shows it.
    void LogoImageDblClick();
    void EnglishImageClick();
    void FrenchImageClick();
    // Colour of a title label under the mouse (a stored blue-green-red value).
    static constexpr int TitleHoverColour = 11833006;

    // Main loop.
    void IntervalTimerTimer();
    void FTPServerMessage(const FtpServerEvent& event);
    void ProcessServerMessages();
    static bool ParseDizuruzFileName(const QString& path, QString& siteId, QString& deviceId);
    // True for the server error text of an FTP server that could not be switched on.
    static bool IsFtpStartFailure(const QString& reason);
    bool FindDizuruzDevice(const QString& path, const QString& peer, DizuruzDirection& direction);
    bool RegisterDizuruzDevice(const QString& path, const QString& peer, DizuruzDirection& direction);
    void BackupPullSettings();

    // Switches the MQTT broker and client to "PelmPush.xml"; answers MQTTRunning afterwards.
    bool UpdateMQTTState(bool restart, QString& message);

    // True when the file is a settings document of the program: it parses and its root element is the
    // settings root. A truncated or empty file is not.
    static bool IsSettingsDocument(const QString& path);

    void SetStatusPicture(int index);
    // -1 until the first change.
    int StatusPictureIndex() const { return m_statusIndex; }

    // Controls.
    QLabel* BackgroundImage = nullptr;
    QLabel* AIOUnitsImage = nullptr;
    QLabel* AIOUnitsLabel = nullptr;
    QLabel* AIOUnitsDescLabel = nullptr;
    QLabel* ReportsImage = nullptr;
    QLabel* ReportsLabel = nullptr;
    QLabel* ReportsDescLabel = nullptr;
    QLabel* RawDataImage = nullptr;
    QLabel* RawDataLabel = nullptr;
    QLabel* RawDataDescLabel = nullptr;
    QLabel* HelpImage = nullptr;
    QLabel* HelpLabel = nullptr;
    QLabel* HelpDescLabel = nullptr;
    QList<QPixmap> AIOButtonImageList;
    QList<QPixmap> ReportsImageList;
    QList<QPixmap> RawDataImageList;
    QList<QPixmap> HelpImageList;
    QLabel* PelmCollectStatusImage = nullptr;
    QList<QPixmap> ServiceStatusImageList;
    QLabel* EnglishImage = nullptr;
    QLabel* FrenchImage = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* LogoImage = nullptr;
    QTimer* IntervalTimer = nullptr;

    // Fields.
    std::unique_ptr<FtpServerThreadSeam> FTPServer;
    std::unique_ptr<DizuruzDeviceSeam> DizuruzDevices;
    bool MQTTRunning = false;
    std::unique_ptr<MqttBrokerSeam> MQTTServer;
    std::unique_ptr<MqttClientSeam> MQTTClient;
    bool AccessMode = false;
    std::unique_ptr<QStringList> ServerMessages;
    qint32 TickCount = 0;

signals:
    // The window was closed: the program's message loop ends.
    void MainFormClosed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void writeDefaultPullSettings();
    QWidget* buildTile(const QString& prefix, const QString& picture, QList<QPixmap>& pictures, QLabel*& image,
        QLabel*& title, QLabel*& description, const QString& titleText, const QString& descriptionText);
    void runImportCheck(std::unique_ptr<ImportRunSeam>& importRun);
    void handleUploadNotice(const QString& message);
    void logAndShow(const QStringList& lines);
    // Start failures also go to standard error, for a program started without a display.
    static void tellStandardError(const QString& text);
    // Before MQTT stops: the broker holds sensors' publishes and the client receives what was acknowledged already.
    void takeAcknowledgedEvents();
    // Holds the broker's publishes unless the program's own client is subscribed and MQTT is neither being switched
    // nor ended.
    void holdUnlessSubscribed();
    void reportMqttFailure(const QString& message);
    void tilePictureHover(QLabel* image, const QList<QPixmap>& pictures, bool entered);
    void setTitleColour(QLabel* title, const QColor& colour);
    // Makes the language active and, when it is, stores its code for the next start.
    bool switchLanguage(const QString& code);

    ShellCollaborators m_collaborators;
    int m_statusIndex = -1;
    bool m_shown = false;
    bool m_closing = false;
    bool m_switchingMqtt = false;
    // The program's own MQTT client is subscribed: the broker has somewhere to route a sensor's count events.
    bool m_mqttClientSubscribed = false;
    QString m_lastMqttFailure;
    // Why "PelmPush.xml" could not be read at the last switching; empty when it was.
    QString m_mqttSettingsProblem;
};

// Set when the main window is created, cleared when it is destroyed.
extern TAIOViewForm* AIOViewForm;

// The main window's background picture, which the other windows show as their own; empty before the main
// window exists.
QPixmap mainWindowBackground();
// Shows the main window's background picture in the label; a label is left as it is while there is no
// main window.
void showMainWindowBackground(QLabel* label);
