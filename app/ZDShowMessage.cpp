#include "ZDShowMessage.h"

#include "Shell.h"
#include "findbar.h"
#include "ui_ZDShowMessage.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QShowEvent>

TMsgShowForm::TMsgShowForm(const TShellServices &services, QWidget *parent)
    : QDialog(parent), Storage(*this, *services.Dialogs, ApplicationTitle()),
      ui(std::make_unique<Ui::TMsgShowForm>())
{
    ui->setupUi(this);
    m_findBar = new platform::FindBar(ui->lbMessage, this, this);
    ui->MsgShowFormLayout->insertWidget(1, m_findBar);
    FormCreate(services);
}

TMsgShowForm::~TMsgShowForm()
{
    // A viewer that was never shown saves its placement when the program ends.
    Storage.SaveOnDestroy();
}

platform::TextListBox *TMsgShowForm::lbMessage() const
{
    return ui->lbMessage;
}

void TMsgShowForm::FormCreate(const TShellServices &services)
{
    setWindowTitle(ApplicationTitle() + QStringLiteral(" - View message"));
    Storage.IniFileName = services.SettingsFile;
    Storage.Screen = services.Screen;
    Storage.IniSection = QStringLiteral("ShowMessage");
    Storage.RestoreFormPlacement();
}

void TMsgShowForm::FormClose()
{
    ui->lbMessage->clear();
    m_findBar->hide();
    Storage.SaveFormPlacement();
}

void TMsgShowForm::SetMessage(const QByteArray &Text)
{
    // One model reset: the list is drawn once, with all its lines.
    ui->lbMessage->setText(Text);
}

void TMsgShowForm::ShowTextMessage(const QByteArray &Text)
{
    SetMessage(Text);
    exec();
    // Closed once more, now hidden: the close work runs a second time, so the
    // list is surely empty and the placement written. (Qt sends no close event
    // to a dialog that has just been hidden, so the work is called here.)
    CloseRequested();
}

void TMsgShowForm::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        Storage.RestoreFormPlacement();
    QDialog::showEvent(event);
}

void TMsgShowForm::CloseRequested()
{
    // The close request is accepted: the store saves, then the window's own
    // close work runs.
    Storage.SaveFormPlacement();
    FormClose();
}

void TMsgShowForm::closeEvent(QCloseEvent *event)
{
    CloseRequested();
    QDialog::closeEvent(event);
}

void TMsgShowForm::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the window like its close box, so that the close work runs;
    // a dialog would otherwise only hide.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}
