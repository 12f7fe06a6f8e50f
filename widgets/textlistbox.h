#pragma once

// A list box of text lines whose horizontal scroll range follows its widest
// line. Lines are 8-bit text kept as bytes (saving a list writes them back
// unchanged); each line may carry a number (an article number, a group index).
// It stays quick with a million lines: the view asks only for the rows it
// shows, all rows have one height, and the widest line is found by measuring
// the longest lines only.

#include "platform/textlines.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QListView>

#include <memory>
#include <utility>

namespace widgets {

class CharWidths;

class TextListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int TagRole = Qt::UserRole;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Kept sorted by text without regard to letter case: addLine puts a line
    // after every line that compares equal to it.
    bool isSorted() const { return m_sorted; }
    void setSorted(bool sorted);

    void clear();
    void setLines(QList<QByteArray> lines);
    // Replaces the lines by `lines`, line i carrying tags[i].
    void setLines(QList<QByteArray> lines, QList<qint64> tags);
    // Adds a line at the end (or at its sorted place) and returns its row.
    int addLine(const QByteArray &line, qint64 tag = 0);
    // Adds many lines at once, as addLine one after the other would, but in
    // one pass over the list: the rows arrive at the end, then a sorted list
    // merges them into place with one layout change.
    void addLines(QList<QByteArray> lines, QList<qint64> tags);

    const QList<QByteArray> &lines() const { return m_lines; }
    QByteArray line(int row) const { return m_lines.value(row); }
    qint64 tag(int row) const { return m_tags.value(row); }
    const QList<qint64> &tags() const { return m_tags; }

private:
    void sortLines();

    QList<QByteArray> m_lines;
    QList<qint64> m_tags;
    bool m_sorted = false;
};

class TextListBox : public QListView
{
    Q_OBJECT
    Q_PROPERTY(int itemHeight READ itemHeight WRITE setItemHeight)
    Q_PROPERTY(bool sorted READ isSorted WRITE setSorted)
public:
    explicit TextListBox(QWidget *parent = nullptr);
    ~TextListBox() override;

    TextListModel *lineModel() const { return m_model; }

    // The height of a row in pixels; a font taller than that gets its own
    // height so that no line is cut.
    int itemHeight() const { return m_itemHeight; }
    void setItemHeight(int pixels);
    bool isSorted() const { return m_model->isSorted(); }
    void setSorted(bool sorted) { m_model->setSorted(sorted); }

    int count() const { return m_model->rowCount(); }
    void clear() { m_model->clear(); }
    void setLines(QList<QByteArray> lines) { m_model->setLines(std::move(lines)); }
    void setLines(QList<QByteArray> lines, QList<qint64> tags)
    {
        m_model->setLines(std::move(lines), std::move(tags));
    }
    // Replaces the lines by those of `text` (see splitTextLines).
    void setText(const QByteArray &text) { setLines(platform::splitTextLines(text)); }
    int addLine(const QByteArray &line, qint64 tag = 0) { return m_model->addLine(line, tag); }
    const QList<QByteArray> &lines() const { return m_model->lines(); }
    QByteArray line(int row) const { return m_model->line(row); }
    qint64 tag(int row) const { return m_model->tag(row); }
    // Every line followed by CR LF, as a list is saved to a file.
    QByteArray toText() const;

    // The selected row, -1 when none.
    int currentRow() const;
    void setCurrentRow(int row);

    // The width in pixels of the widest line as drawn.
    int widestLineWidth() const;
    QSize rowSize() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void linesChanged();
    void linesInserted(int first, int last);
    CharWidths &charWidths() const;

    TextListModel *m_model;
    int m_itemHeight = 0;
    mutable int m_widest = -1;                        // -1: to be measured
    mutable std::unique_ptr<CharWidths> m_charWidths; // of the current font
};

} // namespace widgets
