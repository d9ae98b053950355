#pragma once

#include "storage/FileDeviceClass.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class IDataHandler;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QToolButton;

// The flow-count viewer: the stored interval counts of one counter over a range of days with their
// total, the counter's day totals of today, and exports of what it shows as a CSV file or as the
// sensor count JSON document of the counter's database flows.
class TDeviceDataViewerForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int AlternateRowColour = 13744299;
    static constexpr int DesignWidth = 590;
    static constexpr int DesignHeight = 623;

    TDeviceDataViewerForm();
    ~TDeviceDataViewerForm() override;

    void FormCreate();
    void ApplyLanguage();
    void PrepareView();
    void RefreshDeviceList();
    void ClearGrid();
    void DeviceIDRadioButtonClick() { RefreshDeviceList(); }
    void DayMinusButtonClick();
    void TomorrowButtonClick();
    void EqualsDateSpeedButtonClick();
    void ReadAdvGlassButtonClick();
    bool SelectDeviceAndRead(const QString& siteID, const QString& deviceID);
    void ExcelAdvGlassButtonClick();
    void Button1Click();
    void OkAdvGlassButtonClick() { hide(); }

    // The grid's lines as the CSV export writes them.
    QStringList GridLines() const;
    // The file name an export of this selection gets, with the given extension (".csv" or ".txt").
    QString ExportFileName(const QString& extension) const;
    // The path of the last file an export wrote.
    QString LastExportPath;

    // Warning boxes with one OK button; a test puts its own here.
    std::function<void(const QString& text)> ShowWarning;

    int HandlerKind = 0;
    std::unique_ptr<IDataHandler> Storage;
    FileDeviceList DeviceList;

    QLabel* BackgroundImage = nullptr;
    QFrame* DateSelectPanel = nullptr;
    QLabel* DateRangeLabel = nullptr;
    QLabel* StartLabel = nullptr;
    QDateEdit* StartDatePicker = nullptr;
    QLabel* EndLabel = nullptr;
    QDateEdit* EndDatePicker = nullptr;
    QPushButton* DayMinusButton = nullptr;
    QPushButton* TomorrowButton = nullptr;
    QToolButton* EqualsDateSpeedButton = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* DeviceLabel = nullptr;
    QRadioButton* DeviceIDRadioButton = nullptr;
    QRadioButton* DeviceNameRadioButton = nullptr;
    QRadioButton* DeviceKeyRadioButton = nullptr;
    QCheckBox* AllDevicesCheckBox = nullptr;
    QComboBox* DeviceComboBox = nullptr;
    QPushButton* ReadAdvGlassButton = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QTableWidget* DataStringGrid = nullptr;
    QLabel* CumulativeInLabel = nullptr;
    QLabel* CumulativeOutLabel = nullptr;
    QLabel* CumulativeUpdateLabel = nullptr;
    QLabel* DayTotalInLabel = nullptr;
    QLabel* DayTotalOutLabel = nullptr;
    QLabel* DayTotalLastResetLabel = nullptr;
    QLabel* DayTotalLastUpdateLabel = nullptr;
    QLabel* DayTotalLastResetTimeLabel = nullptr;
    QLabel* SiteIDLabel = nullptr;
    QLabel* SiteNameLabel = nullptr;
    QLabel* ClientKeyLabel = nullptr;
    QLabel* ClientIDLabel = nullptr;
    QLabel* ClientTypeLabel = nullptr;
    QLabel* SerialLabel = nullptr;
    QLabel* ipLabel = nullptr;
    QLabel* VersionLabel = nullptr;
    QLabel* LastDataLabel = nullptr;
    QLabel* CreatedLabel = nullptr;
    QLabel* DetailsLabel = nullptr;
    QPushButton* OkAdvGlassButton = nullptr;
    QToolButton* ExcelAdvGlassButton = nullptr;
    QToolButton* Button1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const FileDeviceClass* selectedDevice() const;
    QList<QLabel*> valueLabels() const;
    void writeAndOpen(const QString& path, const QByteArray& bytes);
};

extern TDeviceDataViewerForm* DeviceDataViewerForm;
