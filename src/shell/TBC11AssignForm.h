#pragma once

#include "collection/BC11ItemClass.h"

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <vector>

class BC11Class;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

// Modal dialog in which the operator maps the up to four directions of one Dizuruz counter to the system's
// site, device and zone ids and names, with their count columns and the counter's data interval. OK checks
// every active page, saves the directions in "PelmPull.xml" and sends one placeholder count per direction
// so that the store learns the counter and its devices. Its texts stay in English.
class TBC11AssignForm : public QDialog {
    Q_OBJECT
public:
    explicit TBC11AssignForm(QWidget* parent = nullptr);
    ~TBC11AssignForm() override;

    // Fills the pages from the first four directions of one counter. The list stays the caller's and must
    // outlive the showing: after OK its directions have been replaced by the new, saved ones (the old ones
    // freed); after Cancel, or an OK that the check refused, it is as it was given.
    void LoadDirections(BC11ItemList& directions);
    // Resets every page and the common fields.
    void ClearDirections();

    // Warning boxes with one OK button; a test puts its own here.
    std::function<void(const QString& text)> ShowWarning;

    // Seconds of an entry of the interval list (no entry: 60), and the entry of a number of seconds (an
    // unknown number: the first).
    static int IntervalSeconds(int index);
    static int IntervalIndex(int seconds);

public slots:
    void PelmSiteIDDirection1EditExit();
    void PelmSiteNameDirection1EditExit();
    void OkAdvGlassButtonClick();
    void CancelAdvGlassButtonClick();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct DirectionPage {
        QCheckBox* Active = nullptr;
        QLineEdit* SiteID = nullptr;
        QLineEdit* DeviceID = nullptr;
        QLineEdit* FromZone = nullptr;
        QLineEdit* ToZone = nullptr;
        QLineEdit* SiteName = nullptr;
        QLineEdit* EntranceName = nullptr;
        QSpinBox* InCol = nullptr;
        QSpinBox* OutCol = nullptr;
    };

    void FormCreate();
    QWidget* buildPage(int number, DirectionPage& page);
    // Enter in an id or zone edit runs OK; answers whether the key was taken.
    bool PelmSiteIDDirection1EditKeyPress(QObject* edit, int key);
    bool pagePasses(const DirectionPage& page) const;
    // Writes the new directions to the settings file; those filled from loaded directions are found by
    // the entries they were loaded from.
    // Rewrites the loaded directions and appends the new ones in "PelmPull.xml"; false with the system's
    // reason when the file could not take them.
    bool saveDirections(BC11ItemList& fresh, const std::vector<int>& loadedIndex, QString& failure);
    // One placeholder count per direction makes the store learn the counter and its devices.
    void sendPlaceholders(BC11Class& engine, BC11ItemList& fresh);

    QLabel* m_background = nullptr;
    QTabWidget* m_pageControl = nullptr;
    std::array<DirectionPage, 4> m_pages;
    QComboBox* m_interval = nullptr;
    QLineEdit* m_bc11SiteId = nullptr;
    QLineEdit* m_bc11DeviceId = nullptr;
    QLineEdit* m_serialNumber = nullptr;
    QLineEdit* m_fileName = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;

    // The caller's directions, or an empty list of the dialog's own until LoadDirections.
    BC11ItemList m_noDirections;
    BC11ItemList* m_directions = &m_noDirections;
};

// The window made at start-up; not owned here.
extern TBC11AssignForm* BC11AssignForm;
