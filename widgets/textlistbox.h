#pragma once

// A list box of text lines whose horizontal scroll range follows its widest
// line. Lines are 8-bit text kept as bytes (saving a list writes them back
// unchanged); each line may carry a number (an article number, a group index).
// It stays quick with a million lines: a text is kept whole and its lines are
// views into it, the view asks only for the rows it shows, all rows have one
// height, and the widest line is found by measuring the longest lines only.
//
// Several lines may be chosen (Shift and Ctrl with clicks and arrows); Ctrl+C
// and "Copy" in the context menu put the chosen lines on the clipboard as the
// list shows them, one per line; Ctrl+A and "Select all" choose every line.
// A list whose handlers work on one chosen line sets SingleSelection.

#include "text/textlines.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QListView>
#include <QSet>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace widgets {

class CharWidths;
class TextListBox;

// Lines as one text for the clipboard: joined with the platform's line end,
// as every list copies its chosen lines.
QString clipboardText(const QStringList &lines);

// The first entries of a list's context menu: "Copy" runs `copy`, "Select
// all" chooses every row; a page adds its own entries after them. Ctrl+C and
// Ctrl+A are shown beside them; the view's keyPressEvent handles those keys.
void addCopyActions(QAbstractItemView &view, std::function<void()> copy);

// Grows `window` (never shrinks it) so that `box` shows all its lines without
// scrolling, within nine tenths of the screen's free area: a viewer or report
// window opens as large as its text wants.
void growToShowLines(QWidget &window, TextListBox &box);

// Rows that a list box shows without holding their lines: each line is made
// when it is drawn or asked for. For lists too long to keep a copy of every
// line beside the data they are made of.
class LineSource
{
public:
    virtual ~LineSource() = default;
    // Rows the source has, those the model was not told of yet included.
    virtual qsizetype lineCount() const = 0;
    virtual QByteArray lineAt(qsizetype row) const = 0;
    virtual qint64 tagAt(qsizetype row) const = 0;
    // Moves the rows from `first` on to their places in the list's order, each
    // behind the earlier rows that compare equal to it; returns the new row of
    // every row.
    virtual std::vector<int> sortRowsFrom(qsizetype first) = 0;
};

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

    // Shows the rows of `source` (which must outlive its use here), as many as
    // it has; setLines or clear ends that. Adding lines is not for a source.
    void setSource(LineSource *source);
    // The source has rows beyond those shown: they are added as addLines adds
    // lines, and a sorted list has the source sort them into place.
    void sourceRowsAdded();

    void clear();
    // Replaces the lines by those of `text` (see splitTextLines). An unsorted
    // list keeps `text` and its lines are views into it, not copies.
    void setText(QByteArray text);
    void setLines(QList<QByteArray> lines);
    // Replaces the lines by `lines`, line i carrying tags[i].
    void setLines(QList<QByteArray> lines, QList<qint64> tags);
    // Adds a line at the end (or at its sorted place) and returns its row.
    int addLine(const QByteArray &line, qint64 tag = 0);
    // Adds many lines at once, as addLine one after the other would, but in
    // one pass over the list: the rows arrive at the end, then a sorted list
    // merges them into place with one layout change.
    void addLines(const QList<QByteArray> &lines, QList<qint64> tags);

    // Every line: those of a source made one by one. After setText these are
    // views into the list's text: a copy that is to outlive the next change of
    // the lines copies their bytes (see line()).
    QList<QByteArray> lines() const;
    // A line of its own, valid whatever happens to the list.
    QByteArray line(int row) const;
    // A line as the list holds it, for reading many lines: after setText a
    // view into the list's text, valid until the lines change.
    QByteArray heldLine(int row) const;
    qint64 tag(int row) const;
    QList<qint64> tags() const;

private:
    void sortLines();
    void ownLines();
    // Moves the persistent indexes to the rows of a new order.
    void movePersistentRows(const std::vector<int> &newRow);

    QByteArray m_text; // the bytes that lines of setText view, else null
    QList<QByteArray> m_lines;
    QList<qint64> m_tags;
    LineSource *m_source = nullptr;
    qsizetype m_sourceRows = 0; // the rows of the source shown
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
    // Replaces the lines by those of `text` (see TextListModel::setText).
    void setText(QByteArray text) { m_model->setText(std::move(text)); }
    int addLine(const QByteArray &line, qint64 tag = 0) { return m_model->addLine(line, tag); }
    QList<QByteArray> lines() const { return m_model->lines(); }
    QByteArray line(int row) const { return m_model->line(row); }
    qint64 tag(int row) const { return m_model->tag(row); }
    // Every line followed by CR LF, as a list is saved to a file.
    QByteArray toText() const;

    // The selected row, -1 when none.
    int currentRow() const;
    void setCurrentRow(int row);

    // The chosen lines as shown, in list order, each ended by a line feed but
    // the last; with none chosen, every line when copyAllWhenNoneChosen.
    QString selectedText() const;
    void copySelection() const;
    // Copy with no line chosen copies the whole list (a viewer's article).
    void setCopyAllWhenNoneChosen(bool all) { m_copyAllWhenNoneChosen = all; }

    // The width in pixels of the widest line as drawn.
    int widestLineWidth() const;
    QSize rowSize() const;
    // A row was drawn: a line whose estimate comes near the widest is laid
    // out whole, once, and widens the list when it is wider.
    void lineDrawn(int row) const;

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void linesChanged();
    void linesInserted(int first, int last);
    CharWidths &charWidths() const;

    TextListModel *m_model;
    int m_itemHeight = 0;
    bool m_copyAllWhenNoneChosen = false;
    mutable int m_widest = -1;                        // -1: to be measured
    mutable QSet<int> m_measuredRows;                 // drawn since the lines changed
    mutable std::unique_ptr<CharWidths> m_charWidths; // of the current font
};

} // namespace widgets
