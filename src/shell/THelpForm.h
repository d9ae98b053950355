#pragma once

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTextBrowser;
class QWheelEvent;

// The help window: the program's HTML help page of the active language, and two annotated pictures of a
// counter's FTP and MQTT settings pages, on which a panel beside the setting under the mouse tells the
// installer what to enter.
class THelpForm : public QWidget {
    Q_OBJECT
public:
    // One annotated setting: the picture region (bounds included), where its panel goes, and its text.
    struct HoverRow {
        int left, right, top, bottom;
        int panelLeft, panelTop;
        const char* title;
        int textId;
        const char* englishText;
        bool scrollToTop;
    };

    explicit THelpForm(QWidget* parent = nullptr);
    ~THelpForm() override;

    // The fixed second line of the password row. The default password is never printed.
    static const char* const PasswordRowNote;
    static constexpr int PasswordRowNoteTextId = 14013;

    // Sets the translated texts and reloads the help page; runs at every showing.
    void ApplyLanguage();
    // The help file of the active language ("en" when none is active) under the program folder.
    static QString HelpFilePath(const QString& fileName);

    // Mouse moves over the pictures, in picture pixels.
    void Image1MouseMove(int x, int y);
    void Image2MouseMove(int x, int y);
    // Scrolls the FTP picture when the mouse (screen coordinates) is over its scroll box; answers handled.
    bool FormMouseWheel(int wheelDelta, const QPoint& screenPosition);

    // The two hover panels, for looking at them.
    QFrame* InfoPanel() const { return m_info.panel; }
    QFrame* MQTTInfoPanel() const { return m_mqttInfo.panel; }

public slots:
    void PDFButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct HoverPanel {
        QFrame* panel = nullptr;
        QLabel* caption = nullptr;
        QPlainTextEdit* memo = nullptr;
    };
    HoverPanel makeHoverPanel(
        QWidget* parent, const char* panelName, const char* memoName, int panelColour, int memoColour);
    void hover(int x, int y, const HoverRow* rows, int rowCount, const HoverPanel& panel, QScrollArea* scrollBox,
        bool ftpPicture);

    QTabWidget* m_pages = nullptr;
    QTextBrowser* m_browser = nullptr;
    QScrollArea* m_ftpScrollBox = nullptr;
    QLabel* m_image1 = nullptr;
    HoverPanel m_info;
    QScrollArea* m_scrollBox2 = nullptr;
    QLabel* m_image2 = nullptr;
    HoverPanel m_mqttInfo;
    QPushButton* m_pdfButton = nullptr;
    int m_image1X = 0;
    int m_image1Y = 0;
    int m_image2X = 0;
    int m_image2Y = 0;
};

// The window made at start-up; not owned here.
extern THelpForm* HelpForm;
