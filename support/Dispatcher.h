#pragma once

#include <QObject>

namespace Corvane {

class ThunkerIntf;

// Wakes the GUI thread: `send` is connected to `receive` through the event loop of the GUI
// thread, so an emit from any thread makes the GUI thread run the thunker's Execute.
class Dispatcher : public QObject
{
    Q_OBJECT

public:
    explicit Dispatcher(ThunkerIntf* thunker);
    ~Dispatcher() override;

    // Emits send with this dispatcher's id.
    void Emit();
    int Id() const { return m_id; }

signals:
    void send(int e);

public slots:
    void receive(int e);

private:
    ThunkerIntf* m_thunker;
    int m_id;
};

} // namespace Corvane
