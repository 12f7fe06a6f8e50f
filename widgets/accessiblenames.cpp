#include "widgets/accessiblenames.h"

#include "widgets/clicklabel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSizeGrip>
#include <QSplitter>
#include <QToolButton>

namespace widgets {

namespace {

QString readable(QString caption)
{
    // Drops a lone ampersand but leaves one of a doubled pair, so "Save && E&xit:" ends as "Save &
    // Exit".
    caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    caption = caption.trimmed();
    if (caption.endsWith(QLatin1Char(':')))
        caption.chop(1);
    return caption.trimmed();
}

void nameIfUnnamed(QWidget *widget, const QString &caption)
{
    // A caption that is empty once cleaned, such as ":", sets nothing, so a later source can still
    // name the widget.
    if (widget->accessibleName().isEmpty() && !readable(caption).isEmpty())
        widget->setAccessibleName(readable(caption));
}

const QGroupBox *enclosingGroupBox(const QWidget *widget)
{
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (const auto *box = qobject_cast<const QGroupBox *>(up))
            return box;
    }
    return nullptr;
}

bool showsOnlyIcon(const QAbstractButton *button)
{
    const auto *tool = qobject_cast<const QToolButton *>(button);
    return button->text().isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly);
}

// A widget's interface with a role of our choice and, where the widget has
// no accessible name, a fixed one.
class RoledWidget : public QAccessibleWidget
{
public:
    RoledWidget(QWidget *widget, QAccessible::Role role, QString fallbackName = {})
        : QAccessibleWidget(widget, role), m_fallbackName(std::move(fallbackName))
    {
    }

    QString text(QAccessible::Text t) const override
    {
        QString value = QAccessibleWidget::text(t);
        if (t != QAccessible::Name || !value.isEmpty())
            return value;
        // A link's name is what it shows.
        if (const auto *label = qobject_cast<const QLabel *>(widget()))
            return readable(label->text());
        return m_fallbackName;
    }

private:
    QString m_fallbackName;
};

QAccessibleInterface *roleFactory(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    // Asked once per class of the object, from its own up: only the most
    // derived answers, so that Qt's own interfaces serve every other class.
    if (className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (qobject_cast<QSplitterHandle *>(widget))
        return new RoledWidget(widget, QAccessible::Separator, QStringLiteral("Splitter"));
    // Qt's "grip" is of no role a screen reader knows: the corner is a picture.
    if (qobject_cast<QSizeGrip *>(widget))
        return new RoledWidget(widget, QAccessible::Graphic, QStringLiteral("Size grip"));
    if (auto *label = qobject_cast<ClickLabel *>(widget); label && label->hotTrack())
        return new RoledWidget(widget, QAccessible::Link);
    // A plain widget of ours that is a window: what Qt makes of it is a
    // client area.
    const QMetaObject *type = widget->metaObject();
    if (widget->isWindow() &&
        (type == &QWidget::staticMetaObject || type->superClass() == &QWidget::staticMetaObject))
        return new RoledWidget(widget, QAccessible::Window, widget->windowTitle());
    return nullptr;
}

} // namespace

void installAccessibleRoles()
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void nameByCaptions(QWidget &root)
{
    // Labels first: a label names its field more closely than a group box.
    for (QLabel *label : root.findChildren<QLabel *>()) {
        if (QWidget *buddy = label->buddy())
            nameIfUnnamed(buddy, label->text());
    }
    for (QWidget *widget : root.findChildren<QWidget *>()) {
        const bool field = qobject_cast<QAbstractItemView *>(widget) ||
                           qobject_cast<QComboBox *>(widget) ||
                           (qobject_cast<QLineEdit *>(widget) &&
                            !qobject_cast<QComboBox *>(widget->parentWidget()));
        if (field) {
            if (const QGroupBox *box = enclosingGroupBox(widget))
                nameIfUnnamed(widget, box->title());
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            if (showsOnlyIcon(button))
                nameIfUnnamed(button, button->toolTip());
        }
    }
    // The field of an editable combo box is named as the box.
    for (QComboBox *box : root.findChildren<QComboBox *>()) {
        if (box->lineEdit())
            nameIfUnnamed(box->lineEdit(), box->accessibleName());
    }
}

void setTabChain(std::initializer_list<QWidget *> chain)
{
    QWidget *before = nullptr;
    for (QWidget *widget : chain) {
        // For a, b, c this links a to b, then b to c; a single widget links nothing.
        if (before)
            QWidget::setTabOrder(before, widget);
        before = widget;
    }
}

} // namespace widgets
