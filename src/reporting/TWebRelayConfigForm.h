#pragma once

#include <QDialog>
#include <QPixmap>
#include <QTime>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;

// Edits one traffic-light relay of the entry-control page: the address of its web relay box, whether the
// relay is normally open or normally closed, and its operating hours. The page keeps a relay as two
// texts, "address-O" or "address-C" and "hh:nn-hh:nn"; Edit fills the dialog from them and OK writes them
// back. Created once at start-up with a copy of the main window's background; its texts are English only.
class TWebRelayConfigForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 314;
    static constexpr int DesignHeight = 247;

    explicit TWebRelayConfigForm(const QPixmap& background = QPixmap(), QWidget* parent = nullptr);
    ~TWebRelayConfigForm() override;

    // Keeps both texts for OK; they must stay valid while the dialog is shown. Does not show the dialog.
    void Edit(QString& relayText, QString& hoursText);
    void OKAdvGlassButtonClick();
    void CloseButtonClick();

    // A time of an hours text: hour and minute from two characters each, a pair that is no number
    // counting as 0; an hour or minute out of range gives midnight.
    static QTime TimeFromPairs(const QString& hour, const QString& minute);

    QLabel* BackgroundImage = nullptr;
    QFrame* MainPanel = nullptr;
    QLabel* ScheduledEventsLabel = nullptr;
    QLineEdit* IPAddressEdit = nullptr;
    QLabel* Label1 = nullptr;
    QRadioButton* NormallyOpenRadioButton = nullptr;
    QRadioButton* NormallyClosedRadioButton = nullptr;
    QLabel* Label2 = nullptr;
    QTimeEdit* OperationsTimesStartDateTimePicker = nullptr;
    QLabel* Label3 = nullptr;
    QTimeEdit* OperationsTimesEndDateTimePicker = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* OKAdvGlassButton = nullptr;
    QPushButton* CloseButton = nullptr;

    // Every way of closing forgets the caller's texts, which live only as long as the caller's modal call.
    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString* m_relayText = nullptr;
    QString* m_hoursText = nullptr;
};

extern TWebRelayConfigForm* WebRelayConfigForm;
