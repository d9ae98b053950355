#pragma once

#include "shell/CollectSettingsDialog.h"

#include <QStringList>
#include <functional>

class QLabel;
class QPlainTextEdit;

// Modal editor of the FTP server's whitelist: the client addresses from which the server accepts
// connections, one entry per line (an address with "*" wildcards, or a range of two addresses).
class TFTPWhiteListForm : public CollectSettingsDialog {
    Q_OBJECT
public:
    explicit TFTPWhiteListForm(QWidget* parent = nullptr);
    ~TFTPWhiteListForm() override;

    // Fills the memo from the settings file; called before every showing.
    void LoadWhiteList();
    void ApplyLanguage() override;
    // The check of one cleaned line: only digits, ".", "-" and "*" are expected. An address may hold "*"
    // for any part; a range is two whole addresses, in either order, without "*".
    static bool IsValidEntry(const QString& entry);
    // True for a range that would be valid but for a wildcard in it (127.0.0.*-127.0.0.9): refused with a
    // reason of its own, since the server could match no address against it.
    static bool IsRangeWithWildcard(const QString& entry);
    // One memo line as it is stored: trimmed, every character other than digits, ".", "-" and "*"
    // removed. Empty, with joined set, when a removed character stood between two digits: the digits
    // would run together into another address ("192.168.0.1/24" into "192.168.0.124").
    static QString CleanLine(const QString& line, bool& joined);

    // Shows one warning about an invalid line; a test may replace it.
    std::function<void(const QString& text)> Warn;

public slots:
    void OkAdvGlassButtonClick() override;

private:
    QLabel* m_description = nullptr;
    QPlainTextEdit* m_memo = nullptr;
};

// The window made at start-up; not owned here.
extern TFTPWhiteListForm* FTPWhiteListForm;
