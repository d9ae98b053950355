#include "shell/TMessagesForm.h"
#include "platform/Clock.h"
#include "ui/ShellWindowSupport.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <gtest/gtest.h>

namespace {
QStringList memoLines(const TMessagesForm& form) { return form.MessagesMemo->toPlainText().split(QLatin1Char('\n')); }
}

TEST(TMessagesForm, LineCarriesTheLocalTime)
{
    pelm::ManualClock clock(pelm::DateTime::encodeDateTime(2026, 12, 13, 8, 9, 10));
    pelm::setClock(&clock);
    TMessagesForm form;
    form.AddMessage(QStringLiteral("hello"));
    form.AddMessage(QStringLiteral("two\nlines"));
    pelm::setClock(nullptr);
    EXPECT_EQ(memoLines(form), QStringList({ "2026-12-13 08:09:10 hello", "2026-12-13 08:09:10 two", "lines" }));
    EXPECT_FALSE(form.isVisible()); // callers show it
}

TEST(TMessagesForm, The1001stLineKeepsTheNewest501)
{
    TMessagesForm form;
    for (int i = 1; i <= 1000; ++i)
        form.AddMessage(QString::number(i));
    EXPECT_EQ(memoLines(form).size(), 1000);
    form.AddMessage(QStringLiteral("1001"));
    const QStringList lines = memoLines(form);
    ASSERT_EQ(lines.size(), 501);
    EXPECT_TRUE(lines.first().endsWith(" 501"));
    EXPECT_TRUE(lines.last().endsWith(" 1001"));
}

TEST(TMessagesForm, MultiLineTextsCountEveryLine)
{
    TMessagesForm form;
    for (int i = 0; i < 333; ++i)
        form.AddMessage(QStringLiteral("a\nb\nc")); // 999 lines
    form.AddMessage(QStringLiteral("x\ny")); // 1001 lines: the 500 oldest go
    EXPECT_EQ(memoLines(form).size(), 501);
    EXPECT_EQ(memoLines(form).last(), "y");
}

TEST(TMessagesForm, ClosingKeepsTheLines)
{
    TMessagesForm form;
    EXPECT_EQ(MessagesForm, &form);
    form.AddMessage(QStringLiteral("kept"));
    form.show();
    form.OkButton->click();
    EXPECT_FALSE(form.isVisible());
    form.show();
    EXPECT_TRUE(form.MessagesMemo->toPlainText().endsWith(" kept"));
}

// The log opens by itself when something fails: it opens whole on the screen of the main window, however
// large it was left or wherever it was moved.
TEST(TMessagesForm, OpensWholeOnTheScreenOfTheMainWindow)
{
    QWidget anchor;
    anchor.resize(300, 200);
    anchor.show();
    const QRect free = anchor.screen()->availableGeometry();
    TMessagesForm form;
    struct Case {
        const char* name;
        QRect geometry;
    };
    const Case cases[] = {
        { "below the screen", QRect(free.left() + 10, free.bottom() - 50, 550, 411) },
        { "beside the screen", QRect(free.right() + 400, free.top() + 40, 550, 411) },
        { "larger than the screen", QRect(free.left(), free.top(), free.width() + 300, free.height() + 300) },
    };
    for (const auto& c : cases) {
        form.hide();
        form.setGeometry(c.geometry);
        // As the main window opens it: the anchor is the global main window, here a stand-in.
        shellwin::fitOnScreenOf(&form, &anchor);
        form.show();
        EXPECT_TRUE(free.contains(form.frameGeometry())) << c.name;
        EXPECT_TRUE(free.contains(form.geometry())) << c.name;
    }
    // A window already wholly on the screen stays where it is.
    form.hide();
    const QRect inside(free.left() + 40, free.top() + 60, 400, 300);
    form.setGeometry(inside);
    form.show();
    EXPECT_EQ(form.geometry(), inside);
}

// A taken FTP port writes lines longer than the window is wide; the log opens on them with every line
// read from its start, wrapped at the window's edge rather than scrolled sideways to the last line's end.
TEST(TMessagesForm, LongLinesWrapAndShowTheirStart)
{
    TMessagesForm form;
    form.show();
    const QString longest
        = QStringLiteral("There is another process listening on the same port as specified for the FTP "
                         "Server contained within this application.");
    form.AddMessage(longest + QStringLiteral("\n\nCannot listen on 127.0.0.1:2121: Address already in use"));
    QCoreApplication::processEvents();
    QScrollBar* sideways = form.MessagesMemo->horizontalScrollBar();
    EXPECT_EQ(sideways->value(), 0);
    EXPECT_EQ(sideways->maximum(), 0);
    // The first line's start is in view: its first character lies inside the box.
    const QTextCursor first(form.MessagesMemo->document()->firstBlock());
    const QRect start = form.MessagesMemo->cursorRect(first);
    EXPECT_TRUE(form.MessagesMemo->viewport()->rect().contains(start.topLeft())) << start.x() << "," << start.y();
    EXPECT_TRUE(form.MessagesMemo->toPlainText().contains(longest));
}
