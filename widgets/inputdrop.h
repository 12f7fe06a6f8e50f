#pragma once

// While it lives, the user's input to the application (keys, mouse, wheel,
// touch, context menus) is dropped instead of delivered. When it ends, it
// first takes the input that arrived meanwhile from the event queue and drops
// that too: a step that holds the event loop for a while (reading a long list
// from the server) takes no input, and nothing the user did during it runs
// after it.

#include <QObject>

namespace widgets {

class InputDrop : public QObject
{
public:
    InputDrop();
    ~InputDrop() override;
    InputDrop(const InputDrop &) = delete;
    InputDrop &operator=(const InputDrop &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace widgets
