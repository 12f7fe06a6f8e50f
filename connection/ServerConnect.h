#pragma once

// Making the connection object while keeping the reason of a failure: the
// connection object fails quietly (no object, no error), but the user is told
// why the server could not be reached.

#include "automation.h"
#include "zbCorvane.h"

#include <QString>

#include <memory>

struct TConnectResult
{
    std::unique_ptr<TCorvane> Corvane; // null when the connection failed
    QString Reason;                    // why, when it failed
};

TConnectResult ConnectToServer(const platform::DispatchFactory &factory);
