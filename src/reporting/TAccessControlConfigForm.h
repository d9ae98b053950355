#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QTextEdit;

// The settings of the access-control page: the two web relays that follow the light, the colours, texts,
// pictures, welcome message and logo. Everything lives in the Reporting section of "PelmControl.xml".
// Created once at start-up; the page calls LoadSettings before every showing, so what was cancelled is
// forgotten.
class TAccessControlConfigForm : public QDialog {
    Q_OBJECT
public:
    explicit TAccessControlConfigForm(QWidget* parent = nullptr);
    ~TAccessControlConfigForm() override;

    void LoadSettings();
    void ApplyLanguage();
    // Refuses a ticked relay whose address no box can be reached at, and stays open when the file cannot
    // be written, saying why in both cases.
    void OkButtonClick();
    void CancelButtonClick();
    void UseWebRelay1CheckBoxClick();
    void UseWebRelay2CheckBoxClick();
    // Any of the four colour shapes.
    void BackPanelColourShapeMouseDown(QFrame* shape);
    void CompanyLogoImageButtonClick();
    void StopImageSelectButtonClick();
    void GoImageSelectButtonClick();
    void LimitImageSelectButtonClick();
    void OccupancyImageSelectButtonClick();
    void PersonImageSelectButtonClick();
    void ClockImageSelectButtonClick();
    void FormShow();

    // The colour held by a shape, as a stored colour value (00BBGGRR).
    static int ShapeColour(const QFrame* shape);
    static void SetShapeColour(QFrame* shape, int colour);

    // The colour and picture choosers; tests answer in their place. The colour chooser starts from the
    // given colour and answers false when cancelled; the picture chooser answers an empty path then.
    std::function<bool(QWidget* parent, int& colour)> ChooseColour;
    std::function<QString(QWidget* parent)> ChoosePicture;

    // Relay 1 and 2.
    QCheckBox* UseWebRelay1CheckBox = nullptr;
    QLabel* IPAddress1Label = nullptr;
    QLineEdit* WebRelay1IPEdit = nullptr;
    QLabel* RelayNumber1Label = nullptr;
    QComboBox* WebRelay1RelayNumberComboBox = nullptr;
    QGroupBox* WebRelay1TypeRadioGroup = nullptr;
    QRadioButton* WebRelay1TypeOpen = nullptr;
    QRadioButton* WebRelay1TypeClosed = nullptr;
    QLabel* WebRelay1TriggerLabel = nullptr;
    QRadioButton* WebRelay1TriggerRedRadioButton = nullptr;
    QRadioButton* WebRelay1TriggerAmberRadioButton = nullptr;
    QCheckBox* UseWebRelay2CheckBox = nullptr;
    QLabel* IPAddress2Label = nullptr;
    QLineEdit* WebRelay2IPEdit = nullptr;
    QLabel* RelayNumber2Label = nullptr;
    QComboBox* WebRelay2RelayNumberComboBox = nullptr;
    QGroupBox* WebRelay2TypeRadioGroup = nullptr;
    QRadioButton* WebRelay2TypeOpen = nullptr;
    QRadioButton* WebRelay2TypeClosed = nullptr;
    QLabel* WebRelay2TriggerLabel = nullptr;
    QRadioButton* WebRelay2TriggerRedRadioButton = nullptr;
    QRadioButton* WebRelay2TriggerAmberRadioButton = nullptr;

    // Colours.
    QLabel* BackPanelColourLabel = nullptr;
    QFrame* BackPanelColourShape = nullptr;
    QLabel* TextColourLabel = nullptr;
    QFrame* TextColourShape = nullptr;
    QLabel* TextHighlightColourLabel = nullptr;
    QFrame* TextHighlightColourShape = nullptr;
    QLabel* MessageTextColourLabel = nullptr;
    QFrame* FontColourShape = nullptr;

    // Message.
    QCheckBox* ShowTextPanelCheckBox = nullptr;
    QLabel* MessageLabel = nullptr;
    QTextEdit* MessageRichEdit = nullptr;
    QLabel* FontSizeLabel = nullptr;
    QSpinBox* MessageFontSizeSpinEdit = nullptr;

    // Pictures.
    QLabel* CompanyLogoImageLabel = nullptr;
    QLineEdit* CompanyLogoImageEdit = nullptr;
    QPushButton* CompanyLogoImageButton = nullptr;
    QLabel* StopImageLabel = nullptr;
    QLineEdit* StopImageEdit = nullptr;
    QPushButton* StopImageSelectButton = nullptr;
    QLabel* GoImageLabel = nullptr;
    QLineEdit* GoImageEdit = nullptr;
    QPushButton* GoImageSelectButton = nullptr;
    QLabel* LimitImageLabel = nullptr;
    QLineEdit* LimitImageEdit = nullptr;
    QPushButton* LimitImageSelectButton = nullptr;
    QLabel* OccupancyImageLabel = nullptr;
    QLineEdit* OccupancyImageEdit = nullptr;
    QPushButton* OccupancyImageSelectButton = nullptr;
    QLabel* PersonImageLabel = nullptr;
    QLineEdit* PersonImageEdit = nullptr;
    QPushButton* PersonImageSelectButton = nullptr;
    QLabel* ClockImageLabel = nullptr;
    QLineEdit* ClockImageEdit = nullptr;
    QPushButton* ClockImageSelectButton = nullptr;

    // Texts.
    QLabel* AvailableLabel = nullptr;
    QLineEdit* AccessControlAvailableEdit = nullptr;
    QLabel* LimitLabelLabel = nullptr;
    QLineEdit* LimitEdit = nullptr;
    QLabel* OccupancyLabel = nullptr;
    QLineEdit* OccEdit = nullptr;
    QLabel* EntryLabel = nullptr;
    QLineEdit* EntryEdit = nullptr;
    QLabel* ExitLabel = nullptr;
    QLineEdit* ExitEdit = nullptr;
    QLabel* LastUpdateLabel = nullptr;
    QLineEdit* AccessLastUpdatedEdit = nullptr;
    QLabel* OccupancyLimitLabel = nullptr;
    QLineEdit* OccLimitEdit = nullptr;
    QLabel* ResetOccupancyLabel = nullptr;
    QLineEdit* ResetOccEdit = nullptr;
    QLabel* OkButtonTextLabel = nullptr;
    QLineEdit* OkButtonEdit = nullptr;
    QLabel* CancelButtonTextLabel = nullptr;
    QLineEdit* CancelButtonEdit = nullptr;

    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    // Shown over the fields when the settings file cannot be read.
    QLabel* SettingsProblemLabel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct RelayControls {
        QCheckBox* use;
        QLineEdit* address;
        QComboBox* number;
        QGroupBox* type;
        QRadioButton* open;
        QRadioButton* closed;
        QRadioButton* red;
        QRadioButton* amber;
    };
    RelayControls relay(int which) const;
    void enableRelay(int which);
    void choosePictureInto(QLineEdit* edit);
    // Each ticked relay's address, blanks around it dropped, must be one the relay manager can use; the
    // first that is not is said and focused.
    bool relayAddressesUsable();
};

extern TAccessControlConfigForm* AccessControlConfigForm;

// The nine-line greeting the access-control page shows until a message of the site's own is set.
QString defaultAccessControlMessage();
