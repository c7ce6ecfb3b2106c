#pragma once
// Where the program writes its own files (the settings file, the join list): beside the
// executable when that folder can be written, as for a program run from its build or unpacked
// folder; otherwise, for an installed program, the user's configuration folder
// (QStandardPaths::AppConfigLocation). Same file names and formats in either place.

#include <QString>
#include <functional>

namespace vidmaro {

// programFolder ends with a separator; so does the result. canWrite tells whether a folder can
// be written (empty: the file system is asked); configFolder is the user's configuration
// folder (empty: QStandardPaths::AppConfigLocation), created when it is taken.
QString writableProgramFolder(const QString &programFolder,
                              const std::function<bool(const QString &)> &canWrite = {},
                              const QString &configFolder = QString());

} // namespace vidmaro
