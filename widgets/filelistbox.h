#pragma once

// A file list box: the files of one directory (see listFiles) shown by a list
// widget without icons. The list changes only when a directory is set anew or
// re-read; setting the directory already shown does not re-read it. A row's
// SideTextRole text (a queue file's age) is shown in a column at its end.

#include <QObject>
#include <QString>

class QListWidget;

namespace widgets {

class FileListBox : public QObject
{
    Q_OBJECT
public:
    // Each row's file name, as it is on disk (the text shows it readably).
    static constexpr int NameRole = Qt::UserRole;
    static constexpr int SideTextRole = Qt::UserRole + 1;

    // Fills `view`, which must outlive this object.
    explicit FileListBox(QListWidget *view);

    QListWidget *view() const { return m_view; }
    QString directory() const { return m_directory; }

    // Shows the files of `directory`. Raises FileError when the directory does
    // not exist or cannot be read; the list then stays as it was.
    void setDirectory(const QString &directory);
    // Reads the shown directory again.
    void update();
    // The number of listed files.
    int count() const;
    // The shown directory, "/" and the selected name; empty when no file is
    // selected.
    QString fileName() const;

private:
    void fill(const QString &directory);

    QListWidget *m_view;
    QString m_directory;
};

} // namespace widgets
