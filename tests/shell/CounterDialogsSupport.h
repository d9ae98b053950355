#pragma once

#include "collection/BC11ItemClass.h"
#include "core/LanguageManagerClass.h"
#include "support/TestSupport.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

// What the assignment and scanning dialog tests share: a program folder of their own with the install's
// defaults file, a global settings file pointing the file store at a data folder elsewhere, the prompter
// seams caught, and the program's language files.
namespace counterdialogs {

class CounterDialogFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a registered direction to "PelmPull.xml".
    void addDirection(const QString& site, const QString& device, int inColumn, int outColumn,
        const QString& serial = QStringLiteral("SN100"), const QString& entrance = QString());
    // The directions the settings file holds now, in file order.
    BC11ItemList storedDirections() const;
    QByteArray pullBytes() const;

    testsupport::TempFolder program;
    testsupport::TempFolder data;
    QStringList errorBoxes;
    std::unique_ptr<LanguageManagerClass> languages;
};

// A deep copy of each direction, as a caller hands them to the assignment dialog.
BC11ItemList copies(const BC11ItemList& directions);

// Keeps an offscreen picture of a window when PELM_SCREENSHOT_DIR is set.
void keepScreenshot(QWidget* window, const QString& name);

} // namespace counterdialogs
