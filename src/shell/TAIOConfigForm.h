#pragma once

#include "collection/BC11ItemClass.h"
#include "shell/CounterListEntries.h"

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <functional>
#include <memory>
#include <vector>

class BC11Class;
class FtpServerThreadSeam;
class MqttBrokerSeam;
class MqttClientSeam;
class PelmCollectConfigManagerClass;
class QAction;
class QActionGroup;
class QFrame;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;

// The operator's view of data collection: whether the built-in FTP server and MQTT are switched on and
// running, the registered Dizuruz counters, and the door to every collection dialog. It saves nothing
// itself but the deletion of a counter; every other change is saved by the dialog that makes it.
// Shown without waiting; created once at start-up and kept until the process ends.
class TAIOConfigForm : public QDialog {
    Q_OBJECT
public:
    // Pictures of CrossTickImageList.
    enum Picture {
        PictureCross = 0,
        PictureTick = 1,
        PictureEmpty = 2,
        PictureRefresh = 3,
        PictureGear = 4,
        PictureInsect = 5
    };
    static constexpr int ItemHeight = 50;
    // The kind of collection device the folder scanner looks for: Dizuruz count files.
    static constexpr int DizuruzCountFileKind = 30;

    explicit TAIOConfigForm(QWidget* parent = nullptr);
    ~TAIOConfigForm() override;

    // Keeps the main window's FTP server thread, MQTT broker and client (none of them owned) and brings
    // the whole window up to date.
    void Init(FtpServerThreadSeam* ftpServer, MqttBrokerSeam* mqttServer, MqttClientSeam* mqttClient);
    // True only when the FTP server is switched on in the settings and its thread runs.
    bool UpdateFTPServerStatus();
    void UpdateMQTTStatus();
    // Reloads the counters and refills the list.
    void FillDeviceList();
    void ApplyLanguage();

    // The settings file manager used; none means the process-wide one.
    void SetConfigManager(PelmCollectConfigManagerClass* manager) { m_manager = manager; }

    // The direction assignment dialog: loads the directions and shows the dialog modally; answers its
    // result (QDialog::Accepted when it saved). The one made at start-up unless a test puts its own here;
    // empty: a double click does nothing.
    std::function<int(BC11ItemList& directions)> AssignDirections;
    // The folder scanner: prepares it for the kind of device and shows it modally. The one made at start-up
    // unless a test puts its own here; empty: "Advanced" does nothing.
    std::function<void(int deviceKind)> OpenScanner;

    // The picture each status button shows now.
    int FTPStatusPicture() const { return m_ftpPicture; }
    int MQTTStatusPicture() const { return m_mqttPicture; }
    // The counter's first direction of each list entry, in list order.
    std::vector<BC11ItemClass*> ListedDirections() const;
    // The ticked sort entry.
    CounterListEntries::SortKind SortKind() const;

    // Event handlers.
    void FTPServerAdvGlassButton1Click();
    void MQTTButtonClick();
    void DebugFTPMQTTButtonClick();
    void AdvancedButtonClick();
    void RefreshButtonClick();
    void OkButtonClick();
    void CancelButtonClick();
    void AIOListBoxDrawItem(QPainter* painter, const QRect& rect, int index, bool selected);
    void AIOListBoxMouseDown(Qt::MouseButton button, const QPoint& position);
    void AIOListBoxDblClick();
    void ConfigureAIO1Click();
    void Delete1Click();
    void SiteNameDeviceName1Click();
    void ViewCounts1Click();
    void FormResize();
    void MilkButtonClick();
    void AddPlaceholderButtonClick();
    // Opens the authorised counters window with a fresh list.
    void AuthorisedCountersButtonClick();

    // Controls.
    QPushButton* FTPServerAdvGlassButton1 = nullptr;
    QPushButton* MQTTButton = nullptr;
    QToolButton* DebugFTPMQTTButton = nullptr;
    QToolButton* AdvancedButton = nullptr;
    QToolButton* RefreshButton = nullptr;
    QListWidget* AIOListBox = nullptr;
    QMenu* DevicePopupMenu = nullptr;
    QAction* ConfigureAIO1 = nullptr;
    QAction* Delete1 = nullptr;
    QMenu* Sort1 = nullptr;
    QAction* SiteNameDeviceName1 = nullptr;
    QAction* SiteIDDeviceID1 = nullptr;
    QAction* IPAddress1 = nullptr;
    QAction* DateAdded1 = nullptr;
    QAction* UniqueID1 = nullptr;
    QAction* ViewCounts2 = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* MilkButton = nullptr;
    QPushButton* AuthorisedCountersButton = nullptr;
    QFrame* Panel1 = nullptr;
    QList<QPixmap> CrossTickImageList;
    QList<QPixmap> TreeViewImageList;

    // Fields: the kept objects (not owned) and the dialog's own import engine.
    FtpServerThreadSeam* FTPServer = nullptr;
    MqttBrokerSeam* MQTTServer = nullptr;
    MqttClientSeam* MQTTClient = nullptr;
    std::unique_ptr<BC11Class> Counters;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    void buildMenu();
    QPushButton* makeStatusButton(const char* name, const QString& caption, int width);
    QToolButton* makePictureButton(const char* name, int picture, const QString& hint);
    void setStatusPicture(QPushButton* button, int picture, int& kept);
    // The counter's first direction of the selected entry, or none.
    BC11ItemClass* selectedDirection() const;
    PelmCollectConfigManagerClass& manager();

    PelmCollectConfigManagerClass* m_manager = nullptr;
    QActionGroup* m_sortGroup = nullptr;
    int m_ftpPicture = -1;
    int m_mqttPicture = -1;
};

// The window made at start-up.
extern TAIOConfigForm* AIOConfigForm;
