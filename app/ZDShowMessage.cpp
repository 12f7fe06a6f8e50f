#include "app/ZDShowMessage.h"

#include "app/appinfo.h"
#include "ui_ZDShowMessage.h"
#include "widgets/accessiblenames.h"
#include "widgets/findbar.h"
#include "widgets/textlistbox.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

#include <algorithm>

// Marks the hits of a search behind the text of the viewer's lines. It paints
// on the list's viewport before the list draws its rows, whose background is
// clear, so the text stays on top.
class HitMarker : public QObject
{
public:
    explicit HitMarker(widgets::TextListBox *box) : QObject(box), m_box(box)
    {
        box->viewport()->installEventFilter(this);
    }

    // Row, first byte within the line, length in bytes.
    QList<std::tuple<int, int, int>> Marks;

    void Clear()
    {
        Marks.clear();
        m_box->viewport()->update();
    }

    // The place of a mark within its row, in viewport coordinates.
    QRect RectOf(const std::tuple<int, int, int> &mark) const
    {
        const auto [row, start, length] = mark;
        const QRect item = m_box->visualRect(m_box->lineModel()->index(row));
        const QByteArray line = m_box->line(row);
        const QFontMetrics metrics(m_box->font());
        const int margin =
            m_box->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_box) + 1;
        const int x =
            item.x() + margin + metrics.horizontalAdvance(text::displayTextOf(line.left(start)));
        const int width = metrics.horizontalAdvance(text::displayTextOf(line.mid(start, length)));
        return QRect(x, item.y(), std::max(width, 2), item.height());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !Marks.isEmpty()) {
            QPainter painter(m_box->viewport());
            const QRect visible = m_box->viewport()->rect();
            for (const auto &mark : std::as_const(Marks)) {
                const QRect rect = RectOf(mark);
                if (rect.intersects(visible))
                    painter.fillRect(rect, QColor(255, 225, 60));
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    widgets::TextListBox *m_box;
};

TMsgShowForm::TMsgShowForm(const ShellServices &services, QWidget *parent)
    : QDialog(parent), Storage(*this, *services.Dialogs, ApplicationTitle()),
      ui(std::make_unique<Ui::TMsgShowForm>())
{
    ui->setupUi(this);
    ui->lbMessage->setAccessibleName(QStringLiteral("Message"));
    // Articles are written for fixed-pitch screens: quotes, tables, signatures.
    ui->lbMessage->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_hitMarks = new HitMarker(ui->lbMessage);
    m_findBar = new widgets::FindBar(ui->lbMessage, this, this);
    ui->MsgShowFormLayout->insertWidget(1, m_findBar);
    widgets::nameByCaptions(*this);
    FormCreate(services);
}

TMsgShowForm::~TMsgShowForm()
{
    // A viewer that was never shown saves its placement when the program ends.
    Storage.saveOnDestroy();
}

widgets::TextListBox *TMsgShowForm::lbMessage() const
{
    return ui->lbMessage;
}

void TMsgShowForm::FormCreate(const ShellServices &services)
{
    setWindowTitle(ApplicationTitle() + QStringLiteral(" - View message"));
    Storage.iniFileName = services.SettingsFile;
    Storage.screen = services.Screen;
    Storage.iniSection = QStringLiteral("ShowMessage");
    Storage.restoreFormPlacement();
}

void TMsgShowForm::FormClose()
{
    m_hitMarks->Clear();
    ui->lbMessage->clear();
    m_findBar->hide();
    Storage.saveFormPlacement();
}

void TMsgShowForm::SetMessage(const QByteArray &Text)
{
    // One model reset: the list is drawn once, with all its lines.
    m_hitMarks->Clear();
    ui->lbMessage->setText(Text);
}

void TMsgShowForm::SetHits(const QByteArray &Text, const QList<text::TextHit> &Hits)
{
    m_hitMarks->Clear();
    // The lines as SetMessage splits them.
    const auto lines = text::textLineSpans(Text);

    // A hit over several lines is marked on each of them.
    for (const text::TextHit &hit : Hits) {
        const qsizetype hitEnd = hit.start + hit.length;
        auto line = std::upper_bound(lines.cbegin(), lines.cend(), hit.start,
                                     [](qsizetype pos, const auto &l) { return pos < l.second; });
        for (; line != lines.cend() && line->first < hitEnd; ++line) {
            const qsizetype from = std::max(hit.start, line->first);
            const qsizetype to = std::min(hitEnd, line->second);
            if (to > from)
                m_hitMarks->Marks.append(
                    {int(line - lines.cbegin()), int(from - line->first), int(to - from)});
        }
    }
    ui->lbMessage->viewport()->update();
}

QList<std::tuple<int, int, int>> TMsgShowForm::HitMarks() const
{
    return m_hitMarks->Marks;
}

void TMsgShowForm::ShowFirstHit()
{
    if (m_hitMarks->Marks.isEmpty())
        return;
    widgets::TextListBox *box = ui->lbMessage;
    const auto &first = m_hitMarks->Marks.first();
    box->scrollTo(box->lineModel()->index(std::get<0>(first)), QAbstractItemView::PositionAtCenter);
    const QRect rect = m_hitMarks->RectOf(first);
    QScrollBar *bar = box->horizontalScrollBar();
    if (rect.right() > box->viewport()->width() || rect.left() < 0)
        bar->setValue(bar->value() + rect.left() - box->viewport()->width() / 4);
}

void TMsgShowForm::ShowTextMessage(const QByteArray &Text, const QList<text::TextHit> &Hits)
{
    SetMessage(Text);
    SetHits(Text, Hits);
    // Scrolled once the window is shown and the list laid out.
    if (!Hits.isEmpty())
        QTimer::singleShot(0, this, &TMsgShowForm::ShowFirstHit);
    exec();
    // Closed once more, now hidden: the close work runs a second time, so the
    // list is surely empty and the placement written. (Qt sends no close event
    // to a dialog that has just been hidden, so the work is called here.)
    CloseRequested();
}

void TMsgShowForm::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        Storage.restoreFormPlacement();
    QDialog::showEvent(event);
}

void TMsgShowForm::CloseRequested()
{
    // The close request is accepted: the store saves, then the window's own
    // close work runs.
    Storage.saveFormPlacement();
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
