#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class PelmCollectConfigManagerClass;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// Modal editor of the FTP server's whitelist: the client addresses from which the server accepts
// connections, one entry per line (an address with "*" wildcards, or a range of two addresses).
class TFTPWhiteListForm : public QDialog {
    Q_OBJECT
public:
    explicit TFTPWhiteListForm(QWidget* parent = nullptr);
    ~TFTPWhiteListForm() override;

    // The settings file manager used; none means the process-wide one.
    void SetConfigManager(PelmCollectConfigManagerClass* manager) { m_manager = manager; }

    // Fills the memo from the settings file; called before every showing.
    void LoadWhiteList();
    void ApplyLanguage();
    // The check of one cleaned line: only digits, ".", "-" and "*" are expected.
    static bool IsValidEntry(const QString& entry);
    // One memo line as it is stored: trimmed, every character other than digits, ".", "-" and "*"
    // removed. Empty, with joined set, when a removed character stood between two digits: the digits
    // would run together into another address ("192.168.0.1/24" into "192.168.0.124").
    static QString CleanLine(const QString& line, bool& joined);

    // Shows one warning about an invalid line; a test may replace it.
    std::function<void(const QString& text)> Warn;

public slots:
    void OkAdvGlassButtonClick();
    void CancelAdvGlassButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PelmCollectConfigManagerClass& manager();

    QLabel* m_background = nullptr;
    QLabel* m_description = nullptr;
    QPlainTextEdit* m_memo = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    PelmCollectConfigManagerClass* m_manager = nullptr;
};

// The window made at start-up; not owned here.
extern TFTPWhiteListForm* FTPWhiteListForm;
