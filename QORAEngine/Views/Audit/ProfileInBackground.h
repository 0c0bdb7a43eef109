#pragma once

#include "QORAEngine/Model/SystemProfile.h"
#include "QORAEngine/Views/Shell/AppServices.h"

#include <QCoroTask>

namespace qora {

/// A fresh profile of the Mac from the services' process runner and file system, taken on a
/// worker thread; the awaiting coroutine resumes on its own thread. Callers check their guard
/// after awaiting it.
QCoro::Task<SystemProfile> profileInBackground(AppServices services);

} // namespace qora
