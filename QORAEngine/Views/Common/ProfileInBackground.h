#pragma once

#include "QORAEngine/Model/SystemProfile.h"
#include "QORAEngine/Views/Environment/AppServices.h"

#include <QFuture>

#include <stop_token>

namespace qora {

/**
 * A fresh profile of the Mac from the services' process runner and file system, taken on a worker
 * thread. `co_await` the future (built first, then awaited: Background.h) to resume on the calling
 * thread. A stop request ends the profile's commands early and leaves a profile of empty values,
 * so a caller that stops it (a start task's `stopToken()`, or a screen's own stop source when it
 * goes) checks its token and its guard after awaiting and drops the result.
 */
QFuture<SystemProfile> profileInBackground(const AppServices &services, std::stop_token stop);

} // namespace qora
