/*
 * Fills a list widget with the file names of one directory. Both setDirectory and update go
 * through fill, which reads the names before it replaces the rows; fileName joins the remembered
 * directory with the name stored in the selected row.
 */
#include "widgets/filelistbox.h"

#include "platform/filelist.h"
#include "widgets/sidetextdelegate.h"

#include <QListWidget>

namespace widgets {

FileListBox::FileListBox(QListWidget *view) : QObject(view), m_view(view)
{
    m_view->setUniformItemSizes(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view does not take ownership of a delegate, so it is made the parent to have it deleted.
    m_view->setItemDelegate(new SideTextDelegate(SideTextRole, m_view));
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
    // Shown readably; the real name, whatever its bytes, opens the file.
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(platform::readableFileName(name), m_view);
        item->setData(NameRole, name);
    }
}

int FileListBox::count() const
{
    return m_view->count();
}

QString FileListBox::fileName() const
{
    const QListWidgetItem *item = m_view->currentItem();
    // The current item can be unselected, and then no file counts as chosen.
    if (!item || !item->isSelected())
        return {};
    const QString name = item->data(NameRole).toString();
    // The root already ends in a slash: "/" and "a.txt" give "/a.txt".
    return m_directory.endsWith(QLatin1Char('/')) ? m_directory + name
                                                  : m_directory + QLatin1Char('/') + name;
}

} // namespace widgets
