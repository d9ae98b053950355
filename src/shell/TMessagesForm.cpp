#include "shell/TMessagesForm.h"

#include "platform/Clock.h"
#include "shell/TAIOViewForm.h"
#include "ui/MessageLog.h"
#include "ui/ShellLook.h"
#include "ui/ShellWindowSupport.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

TMessagesForm* MessagesForm = nullptr;

TMessagesForm::TMessagesForm(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("MessagesForm"));
    setWindowTitle(QStringLiteral("PelmView Messages"));
    setFont(pelm::windowFont(QStringLiteral("Calibri"), 15));
    resize(550, 411);

    MessagesMemo = new QPlainTextEdit(this);
    MessagesMemo->setObjectName(QStringLiteral("MessagesMemo"));
    MessagesMemo->setReadOnly(true);
    MessagesMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Lines wrap at the edge: a log that scrolled sideways would open on the end of its longest line and
    // cut off the start of every message.
    MessagesMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MessagesMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    connect(OkButton, &QPushButton::clicked, this, &TMessagesForm::OkButtonClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MessagesMemo, 1);
    layout->addLayout(buttons);

    MessagesForm = this;
    // What the windows below the shell must tell the operator comes here too.
    pelm::setMessageLogHandler([this](const QString& text) {
        AddMessage(text);
        show();
    });
}

TMessagesForm::~TMessagesForm()
{
    if (MessagesForm == this) {
        MessagesForm = nullptr;
        pelm::setMessageLogHandler({});
    }
}

void TMessagesForm::AddMessage(const QString& text)
{
    QString lines = pelm::now().format(QStringLiteral("yyyy-mm-dd hh:nn:ss ")) + text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    MessagesMemo->appendPlainText(lines);

    QTextDocument* document = MessagesMemo->document();
    if (document->blockCount() > MaximumLines) {
        QTextCursor cursor(document);
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, LinesDropped);
        cursor.removeSelectedText();
    }
}

void TMessagesForm::OkButtonClick() { hide(); }

void TMessagesForm::showEvent(QShowEvent* event)
{
    // The log opens by itself when something fails; it has to be seen whole, beside the main window.
    if (!event->spontaneous())
        shellwin::fitOnScreenOf(this, AIOViewForm);
    QWidget::showEvent(event);
}
