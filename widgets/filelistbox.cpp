#include "widgets/filelistbox.h"

#include "platform/filelist.h"

#include <QListWidget>

namespace widgets {

FileListBox::FileListBox(QListWidget *view) : QObject(view), m_view(view)
{
    m_view->setUniformItemSizes(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
}

void FileListBox::setDirectory(const QString &directory)
{
    if (directory == m_directory)
        return;
    fill(directory);
}

void FileListBox::update()
{
    if (!m_directory.isEmpty())
        fill(m_directory);
}

void FileListBox::fill(const QString &directory)
{
    const QStringList names = platform::listFiles(directory); // raises before anything changes
    m_directory = directory;
    m_view->clear();
    m_view->addItems(names);
}

int FileListBox::count() const
{
    return m_view->count();
}

QString FileListBox::fileName() const
{
    const QListWidgetItem *item = m_view->currentItem();
    if (!item || !item->isSelected())
        return {};
    return m_directory.endsWith(QLatin1Char('/')) ? m_directory + item->text()
                                                  : m_directory + QLatin1Char('/') + item->text();
}

} // namespace widgets
