#pragma once

#include "support/TestSupport.h"

#include <QProcess>
#include <QString>
#include <memory>

// The real program, copied with its resources into a program folder of its own and started there
// offscreen, as a user starts it.
class ProgramUnderTest {
public:
    ProgramUnderTest();
    ~ProgramUnderTest();

    const testsupport::TempFolder& Folder() const { return m_folder; }
    QString File(const QString& name) const { return m_folder.file(name); }

    // Starts the program and waits until it serves its shut-down signals. The first start lays the program
    // out in the folder; a later one starts it again over what the earlier run left. Offscreen, or on the X
    // display named.
    bool Start(const QStringList& arguments = {}, const QString& display = QString());
    // Sends the signal and waits for the end; the exit code, or -1 when it did not end normally in time.
    int StopWith(int signal);
    bool Running() const;
    QByteArray Output() const;

private:
    bool LayOut();

    testsupport::TempFolder m_folder;
    std::unique_ptr<QProcess> m_process;
};
