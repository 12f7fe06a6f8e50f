/*
 * Connects through a temporary wrapper around the server object, because TCorvane::Create swallows
 * the errors of its first calls. The wrapper copies each error's message into the result and
 * rethrows it; once connected, it is taken out again.
 */
#include "ServerConnect.h"

namespace {

// Passes every call on and notes the message of the last failure.
class FailureRecorder : public platform::Dispatch
{
public:
    FailureRecorder(std::unique_ptr<platform::Dispatch> inner, QString &reason)
        : m_inner(std::move(inner)), m_reason(reason)
    {
    }

    platform::Variant invoke(const QString &method, platform::Arguments &args) override
    {
        try {
            return m_inner->invoke(method, args);
        } catch (const std::exception &error) {
            m_reason = QString::fromUtf8(error.what());
            throw;
        }
    }

    void invokeSeries(const QString &method, int count,
                      const std::function<platform::Arguments(int)> &makeArgs,
                      const std::function<bool(int, const platform::Variant &)> &onResult,
                      int window) override
    {
        try {
            m_inner->invokeSeries(method, count, makeArgs, onResult, window);
        } catch (const std::exception &error) {
            m_reason = QString::fromUtf8(error.what());
            throw;
        }
    }

    std::unique_ptr<platform::Dispatch> release() { return std::move(m_inner); }

private:
    std::unique_ptr<platform::Dispatch> m_inner;
    QString &m_reason;
};

} // namespace

TConnectResult ConnectToServer(const platform::DispatchFactory &factory)
{
    TConnectResult result;
    FailureRecorder *recorder = nullptr;
    const platform::DispatchFactory recording = [&]() -> std::unique_ptr<platform::Dispatch> {
        std::unique_ptr<platform::Dispatch> server;
        try {
            server = factory();
        } catch (const std::exception &error) {
            // A factory that throws does so before any wrapper exists, so its message is noted
            // here; the rethrow lets Create fail as usual.
            result.Reason = QString::fromUtf8(error.what());
            throw;
        }
        if (!server)
            return nullptr;
        auto wrapper = std::make_unique<FailureRecorder>(std::move(server), result.Reason);
        // Create takes ownership of the wrapper, and a failed connection destroys it, so this
        // pointer is used only when a connection came back.
        recorder = wrapper.get();
        return wrapper;
    };
    result.Corvane = TCorvane::Create(recording);
    // release() empties the wrapper and the assignment then destroys it. It must go before the
    // return, since it refers to the local result.Reason.
    if (result.Corvane && recorder) {
        // Connected: the connection talks to the server directly from now on.
        result.Corvane->Server = recorder->release();
        result.Reason.clear();
    } else if (!result.Corvane && result.Reason.isEmpty()) {
        result.Reason = QStringLiteral("the server did not answer");
    }
    return result;
}
