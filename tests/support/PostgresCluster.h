#pragma once

#include "support/ScopedEnvironment.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace testsupport {

// A throw-away PostgreSQL server for the tests that drive the ODBC back-end through a real driver: its own
// cluster in a temporary folder, listening on 127.0.0.1 on a free port, stopped and removed with the
// object. initdb refuses to run as root, so under root (CI) every server program runs as the "postgres"
// user through runuser.
class PostgresCluster {
public:
    PostgresCluster();
    ~PostgresCluster();

    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // Empty when the server is up, otherwise what went wrong.
    const QString& error() const { return m_error; }
    bool running() const { return m_running; }
    quint16 port() const { return m_port; }

    // A driver-form string for the psqlODBC Unicode driver; the password is a fixed test value that the
    // trust authentication ignores (so the tests can look for it in error texts).
    QString odbcConnectionString(const QString& applicationName = {}) const;
    static QString password() { return QStringLiteral("Pg-Test-Secret"); }

    // Runs SQL through psql; answers the output, or sets ok false with psql's errors.
    QString psql(const QString& sql, bool* ok = nullptr) const;

private:
    bool runServerTool(const QString& program, const QStringList& arguments, QString& output, int timeoutMs) const;
    void quietDriverLogs();

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_data;
    quint16 m_port = 0;
    bool m_running = false;
    QString m_error;
    ScopedEnvironment m_driverManager;
};

} // namespace testsupport
