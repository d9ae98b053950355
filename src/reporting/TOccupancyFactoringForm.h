#pragma once

#include "storage/DBSitesClass.h"

#include <QDialog>
#include <QPixmap>
#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class ReportingSiteModel;

// Edits the IN and OUT adjustment factors of the entry-control page and shows a site's totals since the
// last reset. Created once at start-up with a copy of the main window's background picture.
class TOccupancyFactoringForm : public QDialog {
    Q_OBJECT
public:
    explicit TOccupancyFactoringForm(const QPixmap& background = QPixmap(), QWidget* parent = nullptr);
    ~TOccupancyFactoringForm() override;

    void Setup(const DBSitesClass& site, ReportingSiteModel& siteModel);
    void OKAdvGlassButtonClick();
    void CloseButtonClick();

    // Information boxes; tests catch them here.
    std::function<void(QWidget* parent, const QString& text)> ShowMessage;

    QLabel* BackgroundImage = nullptr;
    QFrame* MainPanel = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* TotalINLabel = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* TotalOUTLabel = nullptr;
    QLabel* ScheduledEventsLabel = nullptr;
    QLineEdit* InDirectionFactorEdit = nullptr;
    QLabel* Label1 = nullptr;
    // Shown above the fields when the settings file cannot be read.
    QLabel* SettingsProblemLabel = nullptr;
    QLineEdit* OutDirectionFactorEdit = nullptr;
    QPushButton* OKAdvGlassButton = nullptr;
    QPushButton* CloseButton = nullptr;
};

extern TOccupancyFactoringForm* OccupancyFactoringForm;

// A factor as the dialog and the live window read it: a number written with "." as the decimal mark,
// whatever the system's locale says, so a file written on one machine reads the same on another.
bool parseOccupancyFactor(const QString& text, double& value);
// A stored factor as the live window takes it: 1.0 when the text is no number.
float occupancyFactorOrOne(const QString& text);
