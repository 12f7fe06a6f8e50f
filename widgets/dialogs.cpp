/*
 * Runs Qt's modal dialogs for the Dialogs interface. A call builds its dialog on the stack from
 * the given settings, blocks in exec until the user has answered, and hands back a plain value, so
 * callers handle no Qt dialog objects.
 */
#include "widgets/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace widgets {

namespace {

QMessageBox::Icon messageIcon(Dialogs::Icon icon)
{
    switch (icon) {
    case Dialogs::Icon::Information:
        return QMessageBox::Information;
    case Dialogs::Icon::Warning:
        return QMessageBox::Warning;
    case Dialogs::Icon::Critical:
        return QMessageBox::Critical;
    case Dialogs::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QStringList nameFiltersOf(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Steps through whole pairs, so a last description without a pattern is dropped. Semicolons
    // become the blanks Qt expects: "Logs|*.log;*.txt" gives "Logs (*.log *.txt)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters;
}

void QtDialogs::showMessage(QWidget *parent, const QString &title, const QString &text, Icon icon)
{
    QMessageBox box(messageIcon(icon), title, text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtDialogs::askYesNo(QWidget *parent, const QString &title, const QString &text, Icon icon,
                         bool yesIsDefault)
{
    QMessageBox box(messageIcon(icon), title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(yesIsDefault ? QMessageBox::Yes : QMessageBox::No);
    // Closing the box counts as pressing the escape button, so it answers No even when Yes is the
    // default.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString QtDialogs::getSaveFileName(QWidget *parent, const SaveDialogOptions &options)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = nameFiltersOf(options.filter);
    dialog.setNameFilters(filters);
    // The index counts from 1, so 2 picks filters[1]; one out of range leaves the dialog's own
    // choice.
    if (options.filterIndex >= 1 && options.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[options.filterIndex - 1]);
    QString suffix = options.defaultExt;
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.overwritePrompt);
    // The folder comes before the name, so that a bare file name is taken relative to it.
    if (!options.folder.isEmpty())
        dialog.setDirectory(options.folder);
    if (!options.fileName.isEmpty())
        dialog.selectFile(options.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace widgets
