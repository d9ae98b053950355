#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

// The message log window: what the main window must show the operator, one time-stamped line per
// message, kept in memory only. Closing it hides it; its lines stay.
class TMessagesForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int MaximumLines = 1000;
    static constexpr int LinesDropped = 500;

    explicit TMessagesForm(QWidget* parent = nullptr);
    ~TMessagesForm() override;

    // Appends the local time ("yyyy-mm-dd hh:nn:ss ") and the text; a text with line breaks spans
    // several lines. Beyond 1000 lines the 500 oldest go at once. Callers show the window themselves.
    void AddMessage(const QString& text);
    void OkButtonClick();

    QPlainTextEdit* MessagesMemo = nullptr;
    QPushButton* OkButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

// Set when the window is created, cleared when it is destroyed.
extern TMessagesForm* MessagesForm;
