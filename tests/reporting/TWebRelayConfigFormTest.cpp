/*
 * Tests TWebRelayConfigForm by driving its widgets and buttons directly, so no one has to click
 * anything. Edit takes a relay text of the form "address-letter" and an hours text of the form
 * "HH:mm-HH:mm" and loads them into the address field, the two radio buttons and the two time
 * pickers. OK writes the widgets back into the same two caller strings. Cancel or close leaves
 * those strings alone. The tests expect Edit to come before OK, because only Edit hands over the
 * strings that OK writes into.
 */
#include "reporting/TWebRelayConfigForm.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace {

class RelayDialog : public ::testing::Test {
protected:
    QString shown() const
    {
        return dialog.IPAddressEdit->text() + (dialog.NormallyClosedRadioButton->isChecked() ? " C " : " O ")
            + dialog.OperationsTimesStartDateTimePicker->time().toString("HH:mm") + " "
            + dialog.OperationsTimesEndDateTimePicker->time().toString("HH:mm");
    }

    // gtest builds a fresh fixture for each TEST_F, so each test starts from a newly built dialog
    // whose background picture is loaded from the source tree.
    TWebRelayConfigForm dialog { QPixmap(testsupport::sourceDir() + "/resources/Images/background.svg") };
};

} // namespace

// What the dialog shows for the page's two texts, and what OK gives back unchanged.
TEST_F(RelayDialog, EditShowsTheTextsAndOkWritesThemBack)
{
    // relay and hours are handed to Edit, shows is the expected shown() text, and relayAfter and
    // hoursAfter are what the strings hold after OK.
    struct Case {
        const char* relay;
        const char* hours;
        const char* shows;
        const char* relayAfter;
        const char* hoursAfter;
    };
    // Only a relay text ending exactly in "-C" or "-O" comes back unchanged. Every other row,
    // including a bare address, returns as "-O", because OK always appends a letter. The hours are
    // read from fixed positions 0–1, 3–4, 6–7 and 9–10, so "07x30+18/05" still gives 07:30 and
    // 18:05, while "24:00" becomes 00:00.
    const Case cases[] = {
        { "10.0.0.7-C", "07:30-18:00", "10.0.0.7 C 07:30 18:00", "10.0.0.7-C", "07:30-18:00" },
        { "10.0.0.7", "07:30-18:00", "10.0.0.7 O 07:30 18:00", "10.0.0.7-O", "07:30-18:00" },
        { "10.0.0.7-X", "00:00-00:00", "10.0.0.7 O 00:00 00:00", "10.0.0.7-O", "00:00-00:00" },
        // The letter is looked for as written: "-c" is neither "-O" nor "-C".
        { "10.0.0.7-c", "00:00-00:00", "10.0.0.7 O 00:00 00:00", "10.0.0.7-O", "00:00-00:00" },
        { "10.0.0.7-C-O", "00:00-00:00", "10.0.0.7 O 00:00 00:00", "10.0.0.7-O", "00:00-00:00" },
        { "000.000.000.000", "00:00-00:00", "000.000.000.000 O 00:00 00:00", "000.000.000.000-O", "00:00-00:00" },
        // Not 11 characters: midnight twice.
        { "10.0.0.7-C", "7:30-18:00", "10.0.0.7 C 00:00 00:00", "10.0.0.7-C", "00:00-00:00" },
        { "10.0.0.7-C", "", "10.0.0.7 C 00:00 00:00", "10.0.0.7-C", "00:00-00:00" },
        // The separators are not looked at; a pair that is no number counts as 0.
        { "1.2.3.4-O", "07x30+18/05", "1.2.3.4 O 07:30 18:05", "1.2.3.4-O", "07:30-18:05" },
        { "1.2.3.4-O", "ab:cd-18:00", "1.2.3.4 O 00:00 18:00", "1.2.3.4-O", "00:00-18:00" },
        { "1.2.3.4-O", "07:ab-18:00", "1.2.3.4 O 07:00 18:00", "1.2.3.4-O", "07:00-18:00" },
        // An hour or minute out of range makes that time midnight.
        { "1.2.3.4-O", "25:00-18:60", "1.2.3.4 O 00:00 00:00", "1.2.3.4-O", "00:00-00:00" },
        { "1.2.3.4-O", "23:59-24:00", "1.2.3.4 O 23:59 00:00", "1.2.3.4-O", "23:59-00:00" },
        // Nothing is validated.
        { "", "18:00-07:00", " O 18:00 07:00", "-O", "18:00-07:00" },
        { "relay box-C", "00:00-00:00", "relay box C 00:00 00:00", "relay box-C", "00:00-00:00" },
    };
    // One dialog serves every case in turn, so each Edit must fully replace the previous case's
    // widget values for these expectations to hold.
    for (const Case& c : cases) {
        QString relay = QString::fromUtf8(c.relay);
        QString hours = QString::fromUtf8(c.hours);
        dialog.Edit(relay, hours);
        EXPECT_EQ(shown(), c.shows) << c.relay << " " << c.hours;
        // Edit reads the relay text without changing it, and only OK writes it.
        EXPECT_EQ(relay, c.relay);
        // Clears the Accepted left by the previous case, so the check below proves that this OK
        // set it.
        dialog.setResult(0);
        // Called without showing the dialog, this still writes into the strings passed to Edit,
        // which are checked through the local variables.
        dialog.OKAdvGlassButtonClick();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(relay, c.relayAfter) << c.relay;
        EXPECT_EQ(hours, c.hoursAfter) << c.hours;
    }
}

TEST_F(RelayDialog, OkWritesWhatWasEdited)
{
    QString relay = QStringLiteral("10.0.0.7-O");
    QString hours = QStringLiteral("00:00-00:00");
    dialog.Edit(relay, hours);
    dialog.IPAddressEdit->setText("192.168.1.20");
    dialog.NormallyClosedRadioButton->setChecked(true);
    EXPECT_FALSE(dialog.NormallyOpenRadioButton->isChecked());
    // The seconds are dropped on the way out, so 06:05:59 is written as "06:05".
    dialog.OperationsTimesStartDateTimePicker->setTime(QTime(6, 5, 59));
    dialog.OperationsTimesEndDateTimePicker->setTime(QTime(23, 59));
    dialog.OKAdvGlassButtonClick();
    EXPECT_EQ(relay, "192.168.1.20-C");
    EXPECT_EQ(hours, "06:05-23:59");
}

// Cancel and the system menu's close leave the caller's texts as they were.
TEST_F(RelayDialog, CancelAndCloseLeaveTheTexts)
{
    // The cancel button path and QWidget::close path are run in turn.
    for (bool systemMenu : { false, true }) {
        QString relay = QStringLiteral("10.0.0.7-C");
        QString hours = QStringLiteral("07:30-18:00");
        dialog.Edit(relay, hours);
        dialog.IPAddressEdit->setText("changed");
        dialog.NormallyOpenRadioButton->setChecked(true);
        dialog.OperationsTimesStartDateTimePicker->setTime(QTime(1, 2));
        // The dialog is shown first so that the isVisible check afterwards proves it was hidden.
        dialog.show();
        if (systemMenu)
            dialog.close();
        else
            dialog.CloseButtonClick();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(relay, "10.0.0.7-C");
        EXPECT_EQ(hours, "07:30-18:00");
        // Once closed, the dialog holds no texts of the caller's any more.
        dialog.OKAdvGlassButtonClick();
        EXPECT_EQ(relay, "10.0.0.7-C");
    }
}

// The window as designed, drawn offscreen. With PELM_SCREENSHOT_DIR set the picture is kept for a look.
TEST_F(RelayDialog, Window)
{
    EXPECT_EQ(dialog.windowTitle(), "WebRelay Configuration");
    EXPECT_EQ(dialog.objectName(), "WebRelayConfigForm");
    // The global WebRelayConfigForm pointer is expected to point at the dialog just built.
    EXPECT_EQ(WebRelayConfigForm, &dialog);
    EXPECT_GE(dialog.width(), TWebRelayConfigForm::DesignWidth);
    EXPECT_GE(dialog.height(), TWebRelayConfigForm::DesignHeight);
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_FALSE(dialog.BackgroundImage->pixmap().isNull());
    EXPECT_EQ(dialog.MainPanel->palette().color(QPalette::Window), QColor(0xE9, 0xE9, 0xE9));
    EXPECT_TRUE(dialog.NormallyOpenRadioButton->isChecked());
    EXPECT_EQ(dialog.OKAdvGlassButton->text(), "OK");
    EXPECT_EQ(dialog.CloseButton->text(), "Cancel");
    EXPECT_EQ(dialog.Label4->text(), "Use 00:00:00 - 00:00:00 for permanent operation.");

    QString relay = QStringLiteral("10.0.0.7-C");
    QString hours = QStringLiteral("07:30-18:00");
    dialog.Edit(relay, hours);
    dialog.show();
    // Lets the shown window lay itself out before any geometry is measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.BackgroundImage->geometry(), dialog.rect());
    // Each visible label or button must be at least its minimum size hint, so no text is clipped.
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
        // The background is stretched over the window, whatever its picture's size.
        if (!widget->isVisible() || widget == dialog.BackgroundImage
            || !(qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget)))
            continue;
        EXPECT_GE(widget->width(), widget->minimumSizeHint().width()) << widget->objectName().toStdString();
        EXPECT_GE(widget->height(), widget->minimumSizeHint().height()) << widget->objectName().toStdString();
    }
    // The picture is saved only when the variable is set and not empty. The folder is created
    // first, if needed.
    const QString keep = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
    if (!keep.isEmpty()) {
        QDir().mkpath(keep);
        dialog.grab().save(keep + QStringLiteral("/WebRelayConfigForm.png"));
    }
    // Closes the dialog so that the test does not leave a window shown.
    dialog.CloseButtonClick();
}
