#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// Edits a site's occupancy limit and amber limit and keeps them in the Reporting section of
// "PelmControl.xml". Created once at start-up and shown modally by the access-control page, which first
// hands it the site and the two figures it edits in place.
class TOccLimitForm : public QDialog {
    Q_OBJECT
public:
    explicit TOccLimitForm(QWidget* parent = nullptr);
    ~TOccLimitForm() override;

    // The targets must stay valid while the dialog is shown; OK writes them.
    void Setup(
        const QString& siteId, const QString& zoneId, const QString& caption, int32_t& limit, int32_t& amberLimit);
    // Takes both limits only when each is a whole number from 0 up (blanks around it are dropped) and the
    // file holds them; otherwise the operator is told why and the dialog stays open with what was typed.
    void OkButtonClick();
    void CancelButtonClick();
    void SpinButton1UpClick();
    void SpinButton1DownClick();
    void SpinButton2UpClick();
    void SpinButton2DownClick();

    QString SiteID;
    QString ZoneID;
    int32_t* LimitTarget = nullptr;
    int32_t* AmberTarget = nullptr;

    QFrame* Panel1 = nullptr;
    QLabel* SiteZoneLabel = nullptr;
    QLabel* OccLimitLabel = nullptr;
    QLineEdit* OccLimitEdit = nullptr;
    QWidget* SpinButton1 = nullptr;
    QLabel* AmberLimitLabel = nullptr;
    QLineEdit* OccAmberLimitEdit = nullptr;
    QWidget* SpinButton2 = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

    // The limit a typed text stands for: a whole number from 0 up, blanks around it dropped; none for any
    // other text.
    static std::optional<int32_t> LimitOf(const QString& text);

private:
    bool takeLimit(QLineEdit* edit, int32_t& value);
};

extern TOccLimitForm* OccLimitForm;
