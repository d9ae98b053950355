#include "shell/TMessagesForm.h"
#include "platform/Clock.h"

#include <QPlainTextEdit>
#include <QPushButton>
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
