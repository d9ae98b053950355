#pragma once

#include <QDialog>
#include <cstdint>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the value a site's occupancy is reset to and hands it back; the caller performs the reset.
// Its edit keeps the last value from one showing to the next.
class TOccResetForm : public QDialog {
    Q_OBJECT
public:
    explicit TOccResetForm(QWidget* parent = nullptr);
    ~TOccResetForm() override;

    // The target must stay valid while the dialog is shown; OK writes it.
    void Setup(const QString& siteId, const QString& zoneId, const QString& caption, int32_t& resetValue);
    void OkButtonClick();
    void CancelButtonClick();
    void SpinButton1UpClick();
    void SpinButton1DownClick();

    QString SiteID;
    QString ZoneID;
    int32_t* ResetTarget = nullptr;

    QFrame* Panel1 = nullptr;
    QLabel* SiteZoneLabel = nullptr;
    QLabel* ResetOccLabel = nullptr;
    QLineEdit* OccLimitEdit = nullptr;
    QWidget* SpinButton1 = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
};

extern TOccResetForm* OccResetForm;
