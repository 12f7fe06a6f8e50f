#include "widgets/textlistbox.h"

#include "text/caselessorder.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLayout>
#include <QMetaObject>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace widgets {

namespace {

class LineDelegate : public QStyledItemDelegate
{
public:
    explicit LineDelegate(TextListBox *box) : QStyledItemDelegate(box), m_box(box) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return m_box->rowSize();
    }

    void announceSizeChange() { emit sizeHintChanged(QModelIndex()); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        m_box->lineDrawn(index.row());
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideNone;
    }

private:
    TextListBox *m_box;
};

// What `of` gives for each of `rows` rows.
template <typename Value, typename Of> QList<Value> eachRow(qsizetype rows, const Of &of)
{
    QList<Value> values;
    values.reserve(rows);
    for (qsizetype row = 0; row < rows; ++row)
        values << of(row);
    return values;
}

bool lessNoCase(const QByteArray &a, const QByteArray &b)
{
    return qstricmp(a.constData(), b.constData()) < 0;
}

} // namespace

// Widths of characters in one font, for estimating line widths without laying
// out every line: the sum of the advances of a line's characters.
class CharWidths
{
public:
    explicit CharWidths(const QFont &font) : m_metrics(font), m_exact(font)
    {
        for (int c = 0; c < 256; ++c)
            m_latin1[size_t(c)] = m_metrics.horizontalAdvance(QChar(c));
    }

    qreal estimate(const QByteArray &line)
    {
        // One pass over the bytes: a line of a million-line log is looked at
        // once; only a line with a non-ASCII byte is decoded.
        qreal width = 0;
        int column = 0;
        for (char c : line) {
            if (uchar(c) >= 0x80)
                return textWidth(text::displayTextOf(line));
            if (c == '\t') {
                const int spaces = text::TextTabColumns - column % text::TextTabColumns;
                width += spaces * m_latin1[' '];
                column += spaces;
            } else {
                width += m_latin1[uchar(c)];
                ++column;
            }
        }
        return width;
    }

    // The most an ASCII byte other than a tab adds to a line: the bound for
    // lines that need no decoding and no tab stops.
    qreal widestPlainByte() const
    {
        qreal widest = 0;
        for (int c = 0; c < 0x80; ++c) {
            if (c != '\t')
                widest = std::max(widest, m_latin1[size_t(c)]);
        }
        return widest;
    }

    // Whether estimate() adds one table width per byte: no byte beyond ASCII,
    // no tab. Asked of every line of a large file: memchr finds a tab, and the
    // high bits are gathered eight bytes at a time.
    static bool isPlain(const QByteArray &line)
    {
        const char *at = line.constData();
        qsizetype left = line.size();
        if (std::memchr(at, '\t', size_t(left)))
            return false;
        quint64 bits = 0;
        for (; left >= 8; at += 8, left -= 8) {
            quint64 word = 0;
            std::memcpy(&word, at, 8);
            bits |= word;
        }
        for (; left > 0; ++at, --left)
            bits |= uchar(*at);
        return (bits & 0x8080808080808080ULL) == 0;
    }

    int exactWidth(const QByteArray &line) const
    {
        return m_exact.horizontalAdvance(text::displayTextOf(line));
    }

private:
    qreal textWidth(const QString &text)
    {
        qreal width = 0;
        for (QChar c : text) {
            if (c.unicode() < 256) {
                width += m_latin1[c.unicode()];
                continue;
            }
            auto it = m_other.constFind(c.unicode());
            if (it == m_other.constEnd())
                it = m_other.insert(c.unicode(), m_metrics.horizontalAdvance(c));
            width += *it;
        }
        return width;
    }

    QFontMetricsF m_metrics;
    QFontMetrics m_exact;
    std::array<qreal, 256> m_latin1{};
    QHash<char16_t, qreal> m_other;
};

void growToShowLines(QWidget &window, TextListBox &box)
{
    window.ensurePolished();
    if (window.layout())
        window.layout()->activate();
    const QSize chrome = window.size() - box.viewport()->size();
    const QSize row = box.rowSize();
    const int scrollBar = box.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &box);
    QSize wanted(row.width() + scrollBar, box.count() * row.height() + scrollBar);
    wanted += chrome;
    if (const QScreen *screen = window.screen()) {
        const QRect free = screen->availableGeometry();
        wanted = wanted.boundedTo(free.size() * 9 / 10);
    }
    window.resize(window.size().expandedTo(wanted));
}

int TextListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_source ? m_sourceRows : m_lines.size());
}

QVariant TextListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return text::displayTextOf(heldLine(index.row()));
    if (role == TagRole)
        return tag(index.row());
    return {};
}

QByteArray TextListModel::heldLine(int row) const
{
    if (!m_source)
        return m_lines.value(row);
    return row >= 0 && row < m_sourceRows ? m_source->lineAt(row) : QByteArray();
}

QByteArray TextListModel::line(int row) const
{
    const QByteArray line = heldLine(row);
    return m_text.isNull() ? line : QByteArray(line.constData(), line.size());
}

qint64 TextListModel::tag(int row) const
{
    if (!m_source)
        return m_tags.value(row);
    return row >= 0 && row < m_sourceRows ? m_source->tagAt(row) : 0;
}

QList<QByteArray> TextListModel::lines() const
{
    if (!m_source)
        return m_lines;
    return eachRow<QByteArray>(m_sourceRows,
                               [this](qsizetype row) { return m_source->lineAt(row); });
}

QList<qint64> TextListModel::tags() const
{
    if (!m_source)
        return m_tags;
    return eachRow<qint64>(m_sourceRows, [this](qsizetype row) { return m_source->tagAt(row); });
}

void TextListModel::setSource(LineSource *source)
{
    beginResetModel();
    m_lines.clear();
    m_text = QByteArray();
    m_tags.clear();
    m_source = source;
    m_sourceRows = source ? source->lineCount() : 0;
    if (m_source && m_sorted && m_sourceRows > 0)
        m_source->sortRowsFrom(0);
    endResetModel();
}

void TextListModel::sourceRowsAdded()
{
    if (!m_source)
        return;
    const qsizetype old = m_sourceRows;
    const qsizetype count = m_source->lineCount();
    if (count <= old)
        return;
    // As addLines: the rows arrive at the end, then a sorted list moves them.
    beginInsertRows(QModelIndex(), int(old), int(count - 1));
    m_sourceRows = count;
    endInsertRows();
    if (!m_sorted)
        return;
    emit layoutAboutToBeChanged();
    movePersistentRows(m_source->sortRowsFrom(old));
    emit layoutChanged();
}

void TextListModel::movePersistentRows(const std::vector<int> &newRow)
{
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &kept : from)
        to << index(newRow[size_t(kept.row())], kept.column());
    changePersistentIndexList(from, to);
}

void TextListModel::setSorted(bool sorted)
{
    if (sorted == m_sorted)
        return;
    m_sorted = sorted;
    if (m_sorted) {
        beginResetModel();
        if (m_source) {
            m_source->sortRowsFrom(0);
        } else {
            ownLines();
            sortLines();
        }
        endResetModel();
    }
}

void TextListModel::sortLines()
{
    const std::vector<qsizetype> order = text::caselessOrder(m_lines);
    QList<QByteArray> lines;
    QList<qint64> tags;
    lines.reserve(m_lines.size());
    tags.reserve(m_lines.size());
    for (qsizetype i : order) {
        lines << m_lines[i];
        tags << m_tags[i];
    }
    m_lines = std::move(lines);
    m_tags = std::move(tags);
}

// A sorted list places lines by comparing them as C strings (lessNoCase),
// which views into a text are not: they are copied, and the text goes.
void TextListModel::ownLines()
{
    if (m_text.isNull())
        return;
    for (QByteArray &line : m_lines)
        line = QByteArray(line.constData(), line.size());
    m_text = QByteArray();
}

void TextListModel::clear()
{
    setLines({});
}

void TextListModel::setText(QByteArray text)
{
    if (m_sorted) {
        setLines(text::splitTextLines(text));
        return;
    }
    QList<QByteArray> lines = text::textLineViews(text);
    beginResetModel();
    m_source = nullptr;
    m_sourceRows = 0;
    m_lines = std::move(lines);
    m_text = std::move(text); // after the lines: the old views go before their text
    m_tags = QList<qint64>(m_lines.size(), 0);
    endResetModel();
}

void TextListModel::setLines(QList<QByteArray> lines)
{
    QList<qint64> tags(lines.size(), 0);
    setLines(std::move(lines), std::move(tags));
}

void TextListModel::setLines(QList<QByteArray> lines, QList<qint64> tags)
{
    Q_ASSERT(tags.size() == lines.size());
    beginResetModel();
    m_source = nullptr;
    m_sourceRows = 0;
    m_lines = std::move(lines);
    m_text = QByteArray();
    m_tags = std::move(tags);
    m_tags.resize(m_lines.size());
    if (m_sorted)
        sortLines();
    endResetModel();
}

int TextListModel::addLine(const QByteArray &line, qint64 tag)
{
    Q_ASSERT(!m_source);
    qsizetype row = m_lines.size();
    if (m_sorted)
        row =
            std::upper_bound(m_lines.cbegin(), m_lines.cend(), line, lessNoCase) - m_lines.cbegin();
    beginInsertRows(QModelIndex(), int(row), int(row));
    m_lines.insert(row, line);
    m_tags.insert(row, tag);
    endInsertRows();
    return int(row);
}

void TextListModel::addLines(const QList<QByteArray> &lines, QList<qint64> tags)
{
    Q_ASSERT(!m_source);
    if (lines.isEmpty())
        return;
    tags.resize(lines.size());
    const qsizetype old = m_lines.size();
    beginInsertRows(QModelIndex(), int(old), int(old + lines.size() - 1));
    m_lines.append(lines);
    m_tags.append(tags);
    endInsertRows();
    if (!m_sorted)
        return;

    // The new lines in their order of arrival among equals, then merged
    // behind every old line that compares equal to them.
    std::vector<qsizetype> added = text::caselessOrder(lines);
    for (qsizetype &row : added)
        row += old;
    emit layoutAboutToBeChanged();
    std::vector<int> newRow(size_t(m_lines.size()));
    QList<QByteArray> merged;
    QList<qint64> mergedTags;
    merged.reserve(m_lines.size());
    mergedTags.reserve(m_lines.size());
    auto take = [&](qsizetype row) {
        newRow[size_t(row)] = int(merged.size());
        merged << std::move(m_lines[row]);
        mergedTags << m_tags[row];
    };
    qsizetype o = 0;
    for (qsizetype a : added) {
        while (o < old && !lessNoCase(m_lines[a], m_lines[o]))
            take(o++);
        take(a);
    }
    while (o < old)
        take(o++);
    m_lines = std::move(merged);
    m_tags = std::move(mergedTags);
    movePersistentRows(newRow);
    emit layoutChanged();
}

QString clipboardText(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n'));
}

void addCopyActions(QAbstractItemView &view, std::function<void()> copy)
{
    // The keys are the view's own (keyPressEvent): shown here, not bound twice.
    auto *copyAction = new QAction(TextListBox::tr("&Copy"), &view);
    copyAction->setObjectName(QStringLiteral("actCopyLines"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(copyAction, &QAction::triggered, &view, std::move(copy));
    auto *all = new QAction(TextListBox::tr("Select &all"), &view);
    all->setObjectName(QStringLiteral("actSelectAllLines"));
    all->setShortcut(QKeySequence::SelectAll);
    all->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(all, &QAction::triggered, &view, &QAbstractItemView::selectAll);
    view.addAction(copyAction);
    view.addAction(all);
    view.setContextMenuPolicy(Qt::ActionsContextMenu);
}

TextListBox::TextListBox(QWidget *parent) : QListView(parent), m_model(new TextListModel(this))
{
    setModel(m_model);
    setItemDelegate(new LineDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideNone);
    setWordWrap(false);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TextListBox::linesChanged);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TextListBox::linesChanged);
    // Rows that move are measured again where they are drawn next.
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] { m_measuredRows.clear(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { linesInserted(first, last); });

    addCopyActions(*this, [this] { copySelection(); });
}

TextListBox::~TextListBox() = default;

CharWidths &TextListBox::charWidths() const
{
    if (!m_charWidths)
        m_charWidths = std::make_unique<CharWidths>(font());
    return *m_charWidths;
}

void TextListBox::setItemHeight(int pixels)
{
    m_itemHeight = pixels;
    static_cast<LineDelegate *>(itemDelegate())->announceSizeChange();
}

QByteArray TextListBox::toText() const
{
    QByteArray text;
    for (const QByteArray &line : lines()) {
        text += line;
        text += "\r\n";
    }
    return text;
}

int TextListBox::currentRow() const
{
    const QModelIndex index = currentIndex();
    return index.isValid() ? index.row() : -1;
}

void TextListBox::setCurrentRow(int row)
{
    setCurrentIndex(m_model->index(row, 0));
}

QString TextListBox::selectedText() const
{
    QModelIndexList rows = selectionModel()->selectedRows();
    QStringList lines;
    if (rows.isEmpty()) {
        if (m_copyAllWhenNoneChosen) {
            for (int row = 0; row < count(); ++row)
                lines << text::displayTextOf(m_model->heldLine(row));
        }
        return clipboardText(lines);
    }
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    lines.reserve(rows.size());
    for (const QModelIndex &row : std::as_const(rows))
        lines << text::displayTextOf(m_model->heldLine(row.row()));
    return clipboardText(lines);
}

void TextListBox::copySelection() const
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void TextListBox::keyPressEvent(QKeyEvent *event)
{
    // The view would copy the current line only, and select all only where
    // several lines may be chosen.
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll) && selectionMode() != SingleSelection) {
        selectAll();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

int TextListBox::widestLineWidth() const
{
    if (m_widest >= 0)
        return m_widest;
    // Estimates pick the candidates; only the few widest are laid out whole, so
    // that kerning and rounding cannot cut the widest line short.
    CharWidths &widths = charWidths();
    // A row at a time: the lines of a source are made only when asked for,
    // those of a text are looked at where they lie.
    const qsizetype rows = count();
    const auto lineOf = [this](qsizetype row) { return m_model->heldLine(int(row)); };
    constexpr qreal Candidate = 0.98; // of the widest estimate
    // The longest line's estimate is a floor for the widest. A plain line
    // whose bytes, each as wide as the widest, stay below the candidates'
    // share of that floor can be no candidate and is not estimated: in a
    // fixed-pitch font that is every line but the longest few. One pass: the
    // floor is that of the longest line so far, so a line skipped against it
    // would have been skipped against the final one too.
    const qreal plainByte = widths.widestPlainByte() * 1.001; // rounding of the sums
    struct Estimate
    {
        qsizetype row;
        qreal width;
    };
    std::vector<Estimate> estimates;
    qsizetype longest = -1;
    qreal floor = 0;
    qreal widestEstimate = 0;
    for (qsizetype row = 0; row < rows; ++row) {
        const QByteArray line = lineOf(row);
        const bool isLongest = line.size() > longest;
        if (!isLongest && qreal(line.size()) * plainByte < floor * Candidate &&
            CharWidths::isPlain(line))
            continue;
        const qreal estimate = widths.estimate(line);
        if (isLongest) {
            longest = line.size();
            floor = estimate;
        }
        estimates.push_back({row, estimate});
        widestEstimate = std::max(widestEstimate, estimate);
    }
    // Of many near-equal candidates, those with the widest estimates are laid
    // out, not the first rows: a slightly wider line further down is found.
    constexpr qsizetype MaxMeasured = 64;
    std::vector<Estimate> candidates;
    std::copy_if(estimates.begin(), estimates.end(), std::back_inserter(candidates),
                 [&](const Estimate &e) { return e.width >= widestEstimate * Candidate; });
    if (qsizetype(candidates.size()) > MaxMeasured) {
        std::nth_element(candidates.begin(), candidates.begin() + MaxMeasured, candidates.end(),
                         [](const Estimate &a, const Estimate &b) { return a.width > b.width; });
        candidates.resize(size_t(MaxMeasured));
    }
    int widest = 0;
    for (const Estimate &candidate : candidates)
        widest = std::max(widest, widths.exactWidth(lineOf(candidate.row)));
    m_widest = widest;
    return m_widest;
}

QSize TextListBox::rowSize() const
{
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int height = std::max(m_itemHeight, fontMetrics().height());
    return QSize(widestLineWidth() + 2 * margin + 2, height);
}

void TextListBox::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_charWidths.reset();
        linesChanged();
    }
    QListView::changeEvent(event);
}

void TextListBox::linesChanged()
{
    m_widest = -1;
    m_measuredRows.clear();
    static_cast<LineDelegate *>(itemDelegate())->announceSizeChange();
}

void TextListBox::linesInserted(int first, int last)
{
    m_measuredRows.clear();
    if (m_widest < 0)
        return;
    // Lines added one batch after another (a search's matches) are only
    // estimated: laying out each of them whole took longer than finding them.
    // The rows drawn are laid out whole (lineDrawn).
    CharWidths &widths = charWidths();
    qreal widest = m_widest;
    for (int row = first; row <= last; ++row)
        widest = std::max(widest, widths.estimate(m_model->heldLine(row)));
    const int rounded = int(std::ceil(widest));
    if (rounded > m_widest) {
        m_widest = rounded;
        static_cast<LineDelegate *>(itemDelegate())->announceSizeChange();
    }
}

void TextListBox::lineDrawn(int row) const
{
    if (m_widest < 0 || m_measuredRows.contains(row))
        return;
    m_measuredRows.insert(row);
    const QByteArray text = m_model->heldLine(row);
    CharWidths &widths = charWidths();
    if (widths.estimate(text) < m_widest * 0.9)
        return;
    const int exact = widths.exactWidth(text);
    if (exact <= m_widest)
        return;
    m_widest = exact;
    // Not while the view paints: the new width takes effect right after.
    QMetaObject::invokeMethod(
        const_cast<TextListBox *>(this),
        [this] { static_cast<LineDelegate *>(itemDelegate())->announceSizeChange(); },
        Qt::QueuedConnection);
}

} // namespace widgets
