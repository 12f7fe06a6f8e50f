#include "app/scalableicons.h"

#include <QApplication>
#include <QIcon>

#include <utility>

namespace app {

namespace {

// Each standard icon the window shows and the file that draws it. The
// buttons name a standard icon for what they do (Save, Stop, Reload); the
// files are the Tango icons of the same meaning.
constexpr std::pair<QStyle::StandardPixmap, const char *> IconFiles[] = {
    {QStyle::SP_MessageBoxInformation, "dialog-information"},
    {QStyle::SP_MessageBoxWarning, "dialog-warning"},
    {QStyle::SP_MessageBoxCritical, "dialog-error"},
    {QStyle::SP_MessageBoxQuestion, "help-browser"},
    {QStyle::SP_DialogCloseButton, "system-log-out"},
    {QStyle::SP_DialogSaveButton, "document-save"},
    {QStyle::SP_DriveHDIcon, "drive-harddisk"},
    {QStyle::SP_FileDialogContentsView, "document-print-preview"},
    {QStyle::SP_FileDialogDetailedView, "x-office-spreadsheet"},
    {QStyle::SP_FileDialogListView, "utilities-system-monitor"},
    {QStyle::SP_FileDialogInfoView, "document-properties"},
    {QStyle::SP_TrashIcon, "user-trash"},
    {QStyle::SP_BrowserReload, "view-refresh"},
    {QStyle::SP_BrowserStop, "process-stop"},
    {QStyle::SP_DialogApplyButton, "edit-select-all"},
    {QStyle::SP_DialogResetButton, "edit-clear"},
    {QStyle::SP_MediaPlay, "media-playback-start"},
    {QStyle::SP_ArrowUp, "go-up"},
    {QStyle::SP_ArrowDown, "go-down"},
    {QStyle::SP_ComputerIcon, "computer"},
};

} // namespace

QString ScalableIconStyle::iconFile(StandardPixmap icon)
{
    for (const auto &[pixmap, name] : IconFiles) {
        if (pixmap == icon)
            return QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name));
    }
    return {};
}

QIcon ScalableIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                      const QWidget *widget) const
{
    const QString file = iconFile(standardIcon);
    return file.isEmpty() ? QProxyStyle::standardIcon(standardIcon, option, widget) : QIcon(file);
}

QString programIconFile()
{
    return QStringLiteral(":/icons/zedora.svg");
}

void useScalableIcons()
{
    // Over the style the application chose (the platform's, or one asked for
    // with -style or QT_STYLE_OVERRIDE); the application owns the new one.
    QApplication::setStyle(new ScalableIconStyle(QApplication::style()->name()));
    QApplication::setWindowIcon(QIcon(programIconFile()));
}

} // namespace app
