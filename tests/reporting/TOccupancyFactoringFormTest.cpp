/*
 * Tests the occupancy factor dialog, and how the live reporting window reads the same stored
 * factors. The FactorDialog fixture builds the dialog after the base fixture's SetUp and sends its
 * messages into a list, so no box opens and the texts can be compared. It also gives a scripted
 * site model two devices for site MALL. Setup fills the edits from the stored Reporting keys and
 * the totals from the model. OK checks both edits and writes them only when both pass, and "." is
 * the decimal mark for the dialog and the window alike.
 */
#include "LiveWindowFixture.h"

#include "reporting/TOccupancyFactoringForm.h"

#include "core/LanguageManagerClass.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

class FactorDialog : public LiveWindowFixture {
protected:
    void SetUp() override
    {
        LiveWindowFixture::SetUp();
        dialog = std::make_unique<TOccupancyFactoringForm>();
        dialog->ShowMessage = [this](QWidget*, const QString& text) { messages.append(text); };
        site.SiteKey = 7;
        site.SiteID = "MALL";
        // In each device entry, the last two numbers are the in and out totals. 120 + 30 = 150 in
        // and 95 + 28 = 123 out, the figures that Setup shows.
        model.devices["MALL"] = { { 1, 120, 95 }, { 2, 30, 28 } };
    }
    void TearDown() override
    {
        // The dialog is released before the base TearDown runs, while everything that fixture set
        // up still exists.
        dialog.reset();
        LiveWindowFixture::TearDown();
    }

    std::unique_ptr<TOccupancyFactoringForm> dialog;
    ScriptedSiteModel model;
    DBSitesClass site;
    QStringList messages;
};

} // namespace

TEST_F(FactorDialog, SetupShowsTheStoredFactorsAndTheSiteTotals)
{
    // With no stored keys, both factors show as 1.0.
    dialog->Setup(site, model);
    EXPECT_EQ(dialog->InDirectionFactorEdit->text(), "1.0");
    EXPECT_EQ(dialog->OutDirectionFactorEdit->text(), "1.0");
    EXPECT_EQ(dialog->TotalINLabel->text(), "150");
    EXPECT_EQ(dialog->TotalOUTLabel->text(), "123");

    writeReporting("InOccupancyAdjustmentFactor", "0.75");
    // failReads makes the model's reads fail. Setup then shows "-" for both totals while still
    // loading the stored factor.
    model.failReads = true;
    dialog->Setup(site, model);
    EXPECT_EQ(dialog->InDirectionFactorEdit->text(), "0.75");
    EXPECT_EQ(dialog->TotalINLabel->text(), "-");
    EXPECT_EQ(dialog->TotalOUTLabel->text(), "-");
}

// Over a damaged file the notice stands above the fields, and the dialog grows to show it whole in either
// language: a notice cut short would hide why OK saves nothing. With PELM_SCREENSHOT_DIR set the dialog is
// kept there.
TEST_F(FactorDialog, TheNoticeOfADamagedFileIsReadWhole)
{
    writeReporting("InOccupancyAdjustmentFactor", "0.75");
    const QByteArray whole = testsupport::readFile(folder.file("PelmControl.xml"));
    // Cutting the settings file to half its size damages it, so the dialog must show its problem
    // notice.
    ASSERT_TRUE(testsupport::writeFile(folder.file("PelmControl.xml"), whole.left(whole.size() / 2)));
    const QString keep = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
    // A fresh dialog is built for each language, so its layout is worked out for that language's
    // notice text.
    for (const char* code : { "en", "fr" }) {
        ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QString::fromLatin1(code)));
        TOccupancyFactoringForm fresh;
        fresh.Setup(site, model);
        fresh.show();
        QCoreApplication::processEvents();
        const QLabel* notice = fresh.SettingsProblemLabel;
        ASSERT_FALSE(notice->isHidden()) << code;
        // heightForWidth gives the height the wrapped notice needs at its current width. A smaller
        // actual height would cut the text.
        EXPECT_GE(notice->height(), notice->heightForWidth(notice->width())) << code;
        // The last field keeps its whole height above the buttons.
        const QWidget* out = fresh.OutDirectionFactorEdit;
        // The bottom edge of the out field in dialog coordinates, compared below with the top of
        // the OK button.
        const int outBottom = out->mapTo(&fresh, QPoint(0, out->height())).y();
        EXPECT_GE(out->height(), out->sizeHint().height()) << code;
        EXPECT_LE(outBottom, fresh.OKAdvGlassButton->mapTo(&fresh, QPoint(0, 0)).y()) << code;
        if (!keep.isEmpty())
            fresh.grab().save(keep + QStringLiteral("/OccupancyFactoringForm-damaged-%1.png").arg(code));
    }
    // Restores English, so later tests compare English captions.
    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
}

TEST_F(FactorDialog, OkChecksAndStoresTheFactorsAsTyped)
{
    struct Case {
        const char* in;
        const char* out;
        const char* message; // empty: accepted and stored
    };
    // Accepted text is stored exactly as typed, spaces included (" 1.5 "). 10.0 and 0 are the
    // accepted bounds, while 10.01 and -0.5 lie outside them. A comma, an exponent, empty text or
    // letters are reported as invalid instead.
    const Case cases[] = {
        { "10.0", "0", "" },
        { "2", " 1.5 ", "" },
        { ".5", "3.", "" },
        { "10.01", "1", "The factors must be between 0.0 and 10.0" },
        { "1", "-0.5", "The factors must be between 0.0 and 10.0" },
        { "", "1", "Invalid factor" },
        { "1,5", "1", "Invalid factor" },
        { "1", "1e1", "Invalid factor" },
        { "abc", "1", "Invalid factor" },
    };
    for (const Case& c : cases) {
        messages.clear();
        // The In key is reset to "untouched" each round, so a rejected case can show that nothing
        // was written.
        writeReporting("InOccupancyAdjustmentFactor", "untouched");
        // A result of 0 before the click tells a rejected case apart from an accepted one.
        dialog->setResult(0);
        dialog->InDirectionFactorEdit->setText(c.in);
        dialog->OutDirectionFactorEdit->setText(c.out);
        dialog->OKAdvGlassButtonClick();
        if (QLatin1String(c.message).isEmpty()) {
            EXPECT_TRUE(messages.isEmpty()) << c.in << " " << c.out;
            EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.in;
            EXPECT_EQ(readReporting("InOccupancyAdjustmentFactor"), c.in);
            EXPECT_EQ(readReporting("OutOccupancyAdjustmentFactor"), c.out);
        } else {
            EXPECT_EQ(messages, QStringList({ c.message })) << c.in << " " << c.out;
            EXPECT_EQ(dialog->result(), 0) << c.in;
            EXPECT_EQ(readReporting("InOccupancyAdjustmentFactor"), "untouched");
        }
    }
    // Close leaves the dialog with the Rejected result.
    dialog->CloseButtonClick();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

// The window reads the factors with the same rule: "." is the decimal mark on every system.
TEST_F(FactorDialog, WindowReadsTheFactorsWithThePoint)
{
    writeReporting("InOccupancyAdjustmentFactor", "2.5");
    // "2.5" reads as 2.5. "0,5" is no number under the point rule, so OutFactor keeps its default
    // of 1.0.
    writeReporting("OutOccupancyAdjustmentFactor", "0,5");
    auto& window = makeForm();
    QString error;
    window.OpenReporting(3, "CTL", error);
    EXPECT_FLOAT_EQ(window.InFactor, 2.5f);
    EXPECT_FLOAT_EQ(window.OutFactor, 1.0f);
}
