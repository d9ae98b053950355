#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class BC11Class;
class BC11ItemClass;
class PelmCollectConfigManagerClass;
class TBC11AssignForm;
class TFtpConfigForm;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// Modal dialog that looks for Dizuruz count files in a folder, lists every counter direction the import
// engine then knows (registering counters it had not seen), and opens the direction assignment on one
// counter. It also shows whether the FTP server is switched on and opens the FTP server settings. Made
// once at start-up; the search path and the check box outlast its closing.
class TBC11ScanningForm : public QDialog {
    Q_OBJECT
public:
    // The collection device kind of Dizuruz count files.
    static constexpr int DizuruzCountFiles = 30;

    explicit TBC11ScanningForm(QWidget* parent = nullptr);
    ~TBC11ScanningForm() override;

    // Prepares the dialog before it is shown.
    void Init(int deviceKind);
    void SetDefaultSearchPath();
    QString GetFTPRootDirectory();
    // Sets the FTP button's picture; true when the FTP server is switched on in the settings.
    bool UpdateFTPServerStatus();
    void FillScanList();
    void ApplyLanguage();

    // The settings file manager used; none means the process-wide one.
    void SetConfigManager(PelmCollectConfigManagerClass* manager) { m_manager = manager; }
    // The dialogs opened from here; none means the ones made at start-up.
    void SetAssignForm(TBC11AssignForm* form) { m_assignForm = form; }
    void SetFtpConfigForm(TFtpConfigForm* form) { m_ftpForm = form; }

    // The dialog's own import engine, whose directions are the rows.
    BC11Class& Counters() { return *m_counters; }
    // The direction a row stands for, or none.
    BC11ItemClass* DirectionOfRow(int row) const;

    // Folder chooser starting in the given folder; an empty answer is a cancelled chooser. Information
    // boxes with one OK button. A test puts its own in both.
    std::function<QString(const QString& start)> ChooseFolder;
    std::function<void(const QString& text)> ShowInformation;

public slots:
    void DirectorySelectButtonClick();
    void SearchPathIsFtpRootCheckBoxClick();
    void ScanAdvGlassButtonClick();
    void ScanBEAAdvGlassButtonClick();
    void SelAllSpeedButtonClick();
    void SelNoneSpeedButtonClick();
    void OptexScanListViewDblClick();
    void FTPServerAdvGlassButtonClick();
    void AddSelButtonClick();
    void OkAdvGlassButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    PelmCollectConfigManagerClass& manager();
    void setAllChecks(bool checked);

    QLabel* m_background = nullptr;
    QLabel* m_header = nullptr;
    QPushButton* m_ftpButton = nullptr;
    QLabel* m_searchPathLabel = nullptr;
    QLineEdit* m_searchPath = nullptr;
    QToolButton* m_directorySelect = nullptr;
    QCheckBox* m_searchPathIsFtpRoot = nullptr;
    QPushButton* m_scan = nullptr;
    QPushButton* m_scanBea = nullptr;
    QToolButton* m_selAll = nullptr;
    QToolButton* m_selNone = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_addSel = nullptr;
    QPushButton* m_ok = nullptr;

    int m_deviceKind = 0;
    std::unique_ptr<BC11Class> m_counters;
    PelmCollectConfigManagerClass* m_manager = nullptr;
    TBC11AssignForm* m_assignForm = nullptr;
    TFtpConfigForm* m_ftpForm = nullptr;
};

// The window made at start-up; not owned here.
extern TBC11ScanningForm* BC11ScanningForm;
