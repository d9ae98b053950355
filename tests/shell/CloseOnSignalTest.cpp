/*
 * Tests that a CloseOnSignal object hides the window given to SetMainWindow when SIGTERM or SIGINT
 * is raised. A signal raised before any window is set is kept and acted on once SetMainWindow is
 * called.
 */
#include "shell/CloseOnSignal.h"
#include "support/TestSupport.h"

#include <QWidget>
#include <csignal>
#include <gtest/gtest.h>

TEST(CloseOnSignal, SigtermAndSigintCloseTheMainWindow)
{
    for (int signal : { SIGTERM, SIGINT }) {
        // A fresh closer and window for each signal, so each signal is checked on its own.
        CloseOnSignal closer;
        QWidget mainWindow;
        mainWindow.show();
        closer.SetMainWindow(&mainWindow);
        ASSERT_EQ(std::raise(signal), 0);
        EXPECT_TRUE(testsupport::waitFor([&] { return !mainWindow.isVisible(); }, 10000)) << signal;
    }
}

TEST(CloseOnSignal, SignalBeforeTheMainWindowExistsIsKept)
{
    CloseOnSignal closer;
    ASSERT_EQ(std::raise(SIGTERM), 0);
    testsupport::waitFor([] { return false; }, 300); // the signal is served while no window exists
    QWidget mainWindow;
    mainWindow.show();
    closer.SetMainWindow(&mainWindow);
    EXPECT_TRUE(testsupport::waitFor([&] { return !mainWindow.isVisible(); }, 10000));
}
