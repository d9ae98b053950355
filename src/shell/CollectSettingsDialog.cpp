/*
 * Base of the collection settings dialogs. The constructor sets up the fixed-size modal window and
 * its background label. Subclasses build their controls, call addOkCancelRow after them, and have
 * their OK handler save through manager() and pass the outcome to acceptWhenSaved. Each
 * non-spontaneous show applies the language again, and each resize stretches the background label
 * over the whole window.
 */
#include "shell/CollectSettingsDialog.h"

#include "collection/PelmCollectConfigManagerClass.h"
#include "shell/TAIOViewForm.h"
#include "ui/SettingsSaveFailure.h"
#include "ui/ShellWindowSupport.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

CollectSettingsDialog::CollectSettingsDialog(QWidget* parent, const QString& objectName, const QString& title)
    : QDialog(parent)
{
    setObjectName(objectName);
    setWindowTitle(title);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    setModal(true);
    setFont(shellwin::windowFont());

    m_background = new QLabel(this);
    m_background->setObjectName(QStringLiteral("BackgroundImage"));
    m_background->setScaledContents(true);
}

CollectSettingsDialog::~CollectSettingsDialog() = default;

PelmCollectConfigManagerClass& CollectSettingsDialog::manager()
{
    // A manager set with SetConfigManager is used in place of the process-wide instance; the
    // dialog does not own it.
    return m_manager ? *m_manager : PelmCollectConfigManagerClass::GetInstance();
}

void CollectSettingsDialog::paintBackground(int colour)
{
    shellwin::setBackground(this, colour);
    showMainWindowBackground(m_background);
    // Lowered so the picture stays beneath every sibling control, whatever order they were made
    // in.
    m_background->lower();
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
}

void CollectSettingsDialog::paintEdit(QWidget* edit)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    edit->setPalette(palette);
}

void CollectSettingsDialog::addOkCancelRow(QBoxLayout* layout)
{
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("OkAdvGlassButton"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("CancelAdvGlassButton"));
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &CollectSettingsDialog::OkAdvGlassButtonClick);
    connect(m_cancel, &QPushButton::clicked, this, &CollectSettingsDialog::CancelAdvGlassButtonClick);
}

void CollectSettingsDialog::acceptWhenSaved(bool writeFailed, const QString& failureText)
{
    if (writeFailed) {
        // The dialog stays open; the settings file's path and the manager's last error are shown
        // with the caller's text.
        pelm::showSettingsSaveFailure(this, failureText, manager().Path(), manager().LastError().message);
        return;
    }
    accept();
}

void CollectSettingsDialog::CancelAdvGlassButtonClick() { reject(); }

void CollectSettingsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show, such as the window system restoring the window, keeps the texts; a show
    // through show() or exec() reloads them.
    if (!event->spontaneous())
        ApplyLanguage();
}

void CollectSettingsDialog::resizeEvent(QResizeEvent* event)
{
    m_background->setGeometry(rect());
    QDialog::resizeEvent(event);
}
